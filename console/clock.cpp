// The monotonic clock.

#include "console/clock.h"

namespace console {

Nanos Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanos{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

timespec ToTimespec(Nanos t) {
    timespec time;
    time.tv_sec = static_cast<time_t>(t / kNanosPerSecond);
    time.tv_nsec = static_cast<long>(t % kNanosPerSecond);
    return time;
}

} // namespace console
