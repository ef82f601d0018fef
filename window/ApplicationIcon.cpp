// SPDX-License-Identifier: MIT
#include "ApplicationIcon.h"

// Registers the embedded resource first, because the path resolves only after that.
QIcon ApplicationIcon() {
    Q_INIT_RESOURCE(orvanta);
    return QIcon(":/orvanta.png");
}
