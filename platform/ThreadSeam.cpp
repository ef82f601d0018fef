// SPDX-License-Identifier: MIT
#include "ThreadSeam.h"

// Keeps one shared table, made on the first call, starting with pthread_create.
ThreadSeam& ThreadCreation() {
    static ThreadSeam seam{::pthread_create};
    return seam;
}
