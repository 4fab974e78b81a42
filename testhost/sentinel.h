/* The one sentinel of the tests and the fuzzers: written into every output
 * element before a kernel or an entry point runs, so that an element that
 * must not be written is seen to keep it.  A quiet NaN whose payload no
 * computation produces. */
#ifndef TESTHOST_SENTINEL_H
#define TESTHOST_SENTINEL_H

#include <stdint.h>
#include <string.h>

static inline double th_sentinel(void)
{
    const uint64_t bits = 0x7ffcdead5e471e17ull;
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

#endif
