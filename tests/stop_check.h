// The unit tests' stop check (runtime/rt_stop.h).
#ifndef STOP_CHECK_H
#define STOP_CHECK_H

#include <limits>

// A stop check for the kernels' rt_stop that counts its calls and says stop
// from call `at` on (counting from 0): never_stop() only counts.
struct stop_after {
    long calls, at;
};

inline int stop_from_nth(void *ctx)
{
    stop_after *s = static_cast<stop_after *>(ctx);
    return s->calls++ >= s->at;
}

inline stop_after never_stop()
{
    return stop_after{0, std::numeric_limits<long>::max()};
}

#endif
