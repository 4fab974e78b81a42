/* One command's results over a fixed table of calls, one line per call with
 * a digest of A's bytes (64-bit FNV-1a), for comparing two builds of the
 * same sources: tests/windows/run runs it built for Linux and built for
 * Windows (under Wine) and the two outputs must match line for line, so
 * both platforms give the same bits, not merely each its own reference's.
 *
 * Linked with one command's MEX entry point and the test host.  The images
 * come from a generator of its own (no library's random numbers, whose
 * sequences may differ between platforms): values with voids and every
 * special value, and whole millimetres with voids, which the fill sums
 * exactly. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "mex.h"

static uint64_t next(uint64_t *s)
{
    *s ^= *s << 13;
    *s ^= *s >> 7;
    *s ^= *s << 17;
    return *s;
}

static void fill_image(double *p, size_t n, int whole_mm, uint64_t seed)
{
    const double special[] = {0.0,      -0.0,  INFINITY, -INFINITY, NAN, 5e-324,
                              2.2e-308, 1e308, -1e6,     -2e6,      0.1, 7.0};
    const size_t specials = sizeof special / sizeof special[0];
    uint64_t s = seed * 0x9E3779B97F4A7C15u + 1;
    for (size_t i = 0; i < n; i++) {
        uint64_t r = next(&s);
        if (whole_mm)
            p[i] = r % 5 == 0 ? 0.0 : (double)(400 + r % 4000);
        else if (r % 7 == 0)
            p[i] = special[(r >> 8) % specials];
        else
            p[i] = (double)(int64_t)(r >> 11) / 4503599627370496.0 - 0.5; /* [-0.5, 1.5) */
    }
}

static uint64_t digest(const double *p, size_t n)
{
    const unsigned char *b = (const unsigned char *)p;
    uint64_t h = 14695981039346656037u;
    for (size_t i = 0; i < n * sizeof *p; i++)
        h = (h ^ b[i]) * 1099511628211u;
    return h;
}

int main(void)
{
    static const mwSize shapes[][3] = {{1, 1, 1},   {7, 1, 1},     {1, 9, 1},
                                       {40, 30, 1}, {33, 17, 1},   {12, 11, 3},
                                       {3, 500, 1}, {200, 150, 1}, {480, 640, 1}};
    static const double sizes[] = {0, 1, 2.5, 3, 5, 9.4, 15, 31, 61};
    int failures = 0;
    uint64_t seed = 1;
    for (size_t k = 0; k < sizeof shapes / sizeof shapes[0]; k++) {
        for (size_t z = 0; z < sizeof sizes / sizeof sizes[0]; z++) {
            for (int whole_mm = 0; whole_mm < 2; whole_mm++) {
                const mwSize *d = shapes[k];
                mxArray *image = th_make(mxDOUBLE_CLASS, mxREAL, 3, d);
                mxArray *size = th_scalar(sizes[z]);
                size_t n = mxGetNumberOfElements(image);
                fill_image(mxGetPr(image), n, whole_mm, seed++);
                const mxArray *prhs[2] = {image, size};
                mxArray *plhs[1] = {NULL};
                printf("%u x %u x %u, size %g, %s: ", (unsigned)d[0], (unsigned)d[1],
                       (unsigned)d[2], sizes[z], whole_mm ? "whole mm" : "special");
                if (th_call(mexFunction, 1, plhs, 2, prhs) != 0) {
                    printf("error %s\n", th_error_id());
                    failures++;
                } else {
                    uint64_t h = digest(mxGetPr(plhs[0]), n);
                    printf("%08x%08x\n", (unsigned)(h >> 32), (unsigned)h);
                }
                mxDestroyArray(plhs[0]);
                mxDestroyArray(size);
                mxDestroyArray(image);
            }
        }
    }
    return failures != 0;
}
