/* Helpers the checks share (check_util.h). */
#include "fuzz/check_util.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "fuzz/fuzz_bytes.h"

double fz_sentinel(void)
{
    const uint64_t bits = 0x7ffcdead5e471e17ull;
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

int fz_same_bits(const char *label, const double *expected, const double *got,
                 size_t rows, size_t cols)
{
    size_t n = rows * cols;
    if (n == 0 || memcmp(expected, got, n * sizeof(double)) == 0)
        return 0;
    for (size_t i = 0; i < n; i++) {
        uint64_t e = fz_bits(expected[i]), g = fz_bits(got[i]);
        if (e != g) {
            fprintf(stderr,
                    "%s: element (%zu, %zu) of %zu x %zu: expected %.17g (0x%016" PRIx64
                    "), got %.17g (0x%016" PRIx64 ")\n",
                    label, i % rows, i / rows, rows, cols, expected[i], e, got[i], g);
            break;
        }
    }
    return 1;
}
