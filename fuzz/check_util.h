/* Helpers the checks share. */
#ifndef FUZZ_CHECK_UTIL_H
#define FUZZ_CHECK_UTIL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Written into every output element before a kernel runs, so that an
 * element the kernel must not write is seen to keep it: a NaN whose payload
 * no computation produces. */
double fz_sentinel(void);

/* 0 when the rows x cols column-major blocks hold the same bits (so that
 * -0 differs from +0 and NaN payloads count); otherwise writes the first
 * differing element, labelled, to stderr and returns 1. */
int fz_same_bits(const char *label, const double *expected, const double *got,
                 size_t rows, size_t cols);

#ifdef __cplusplus
}
#endif

#endif
