// SPDX-License-Identifier: MIT
#include "RunHost.h"

#include <sched.h>

#include <algorithm>
#include <thread>

// The processors this process may run on (a container or `taskset` may allow fewer than the
// machine has). Beyond eight counting threads the disk, not the processors, sets the pace.
int RunHost::OneFewerThanProcessors() {
    int processors = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) processors = CPU_COUNT(&allowed);
    if (processors <= 0) processors = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors - 1, 0, 7);
}
