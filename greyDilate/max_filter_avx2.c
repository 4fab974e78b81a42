/* The AVX2 vertical pass for sides above 4 and the AVX2 variant of the
 * filter (its strip driver and horizontal loops compiled for AVX2).  The
 * loops mirror the SSE2 ones of max_filter_vertical.c step for step, four
 * columns per register instead of two; the blocks are interleaved. */
#include "greyDilate/max_filter_fold.h"
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX2

#include <immintrin.h>

#define AVX2_TARGET RT_TARGET_AVX2

/* In place, rows r0..r3 of four doubles become their transpose: with
 * r0 = a b c d, r1 = e f g h, r2 = i j k l, r3 = m n o p, afterwards
 * r0 = a e i m, r1 = b f j n, r2 = c g k o, r3 = d h l p.  Four
 * consecutive doubles of four columns turn into four rows of the four
 * columns, and back. */
AVX2_TARGET static inline void transpose4(__m256d *r0, __m256d *r1, __m256d *r2, __m256d *r3)
{
    const __m256d t0 = _mm256_unpacklo_pd(*r0, *r1); /* a e c g */
    const __m256d t1 = _mm256_unpackhi_pd(*r0, *r1); /* b f d h */
    const __m256d t2 = _mm256_unpacklo_pd(*r2, *r3); /* i m k o */
    const __m256d t3 = _mm256_unpackhi_pd(*r2, *r3); /* j n l p */
    *r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    *r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    *r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    *r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

/* Forward prefixes of the block of rows b .. e-1 into pb, four columns per
 * register, as in column_quad_pass_sse2: the rows are transposed four at a time
 * (transpose4), clamped and kept in rows; the block's first row gives
 * pb[b - s + 1] (all of them pb[0] for the first block). */
AVX2_TARGET static inline void quad_prefix_block(const double *const x[4], double *rows,
                                                 double *pb, int b, int e, int s)
{
    /* _mm256_max_pd(b, a) is b > a ? b : a in each lane: first_max(a, b). */
    const __m256d floor_v = _mm256_set1_pd(MX_MAX_START);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    double *g = b > 0 ? pb + 4 * (b - s + 1) : pb;
    const int step = b > 0 ? 4 : 0;
    __m256d acc = floor_v;
    int q = b;
    for (; q + 3 < e; q += 4) {
        __m256d r0 = _mm256_loadu_pd(x0 + q), r1 = _mm256_loadu_pd(x1 + q);
        __m256d r2 = _mm256_loadu_pd(x2 + q), r3 = _mm256_loadu_pd(x3 + q);
        transpose4(&r0, &r1, &r2, &r3);
        r0 = _mm256_max_pd(r0, floor_v);
        r1 = _mm256_max_pd(r1, floor_v);
        r2 = _mm256_max_pd(r2, floor_v);
        r3 = _mm256_max_pd(r3, floor_v);
        double *r = rows + 4 * q;
        _mm256_storeu_pd(r, r0);
        _mm256_storeu_pd(r + 4, r1);
        _mm256_storeu_pd(r + 8, r2);
        _mm256_storeu_pd(r + 12, r3);
        acc = _mm256_max_pd(r0, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
        acc = _mm256_max_pd(r1, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
        acc = _mm256_max_pd(r2, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
        acc = _mm256_max_pd(r3, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
    }
    for (; q < e; q++) {
        const __m256d r = _mm256_max_pd(_mm256_set_pd(x3[q], x2[q], x1[q], x0[q]), floor_v);
        _mm256_storeu_pd(rows + 4 * q, r);
        acc = _mm256_max_pd(r, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
    }
}

/* column_quad_pass_sse2 with row q of all four columns in one 256-bit register,
 * same layout of rows and pb, same results bit for bit.  The blocks are
 * interleaved so that what a block writes is read again while it is still
 * in the first-level cache: the prefixes of block k + 1 (which complete
 * pb for the windows starting in block k), then the suffixes of block k,
 * combined into pb in place so that pb[q] becomes window q, then the rows
 * of pb now final transposed back into the four columns, four at a time,
 * instead of storing every lane on its own. */
AVX2_TARGET static void column_quad_pass_avx2(const double *const x[4], double *const v[4],
                                              double *rows, double *pb, int t, int s)
{
    const int len = t + s - 1;
    const __m256d floor_v = _mm256_set1_pd(MX_MAX_START);
    double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
    int out = 0; /* rows of v written */

    quad_prefix_block(x, rows, pb, 0, s < len ? s : len, s);
    for (int b = 0; b < t; b += s) {
        /* Every block that starts below t ends at b + s - 1 <= len - 1, so
         * the next block starts below len. */
        const int nb = b + s;
        quad_prefix_block(x, rows, pb, nb, nb + s < len ? nb + s : len, s);

        /* Suffixes of block b from its end; rows at t or beyond only feed
         * them. */
        const int e = b + s - 1;
        const int stop = e < t ? e : t - 1;
        __m256d acc = floor_v;
        int q = e;
        for (; q > stop; q--)
            acc = _mm256_max_pd(acc, _mm256_loadu_pd(rows + 4 * q));
        for (; q >= b; q--) {
            acc = _mm256_max_pd(acc, _mm256_loadu_pd(rows + 4 * q));
            _mm256_storeu_pd(pb + 4 * q, _mm256_max_pd(_mm256_loadu_pd(pb + 4 * q), acc));
        }

        /* Windows out .. stop are final. */
        for (; out + 3 <= stop; out += 4) {
            const double *p = pb + 4 * out;
            __m256d r0 = _mm256_loadu_pd(p), r1 = _mm256_loadu_pd(p + 4);
            __m256d r2 = _mm256_loadu_pd(p + 8), r3 = _mm256_loadu_pd(p + 12);
            transpose4(&r0, &r1, &r2, &r3);
            _mm256_storeu_pd(v0 + out, r0);
            _mm256_storeu_pd(v1 + out, r1);
            _mm256_storeu_pd(v2 + out, r2);
            _mm256_storeu_pd(v3 + out, r3);
        }
    }
    for (; out < t; out++) {
        v0[out] = pb[4 * out];
        v1[out] = pb[4 * out + 1];
        v2[out] = pb[4 * out + 2];
        v3[out] = pb[4 * out + 3];
    }
}

/* Direct folds for sides 2 .. 4 (compiled for AVX2 here), the AVX2 pass
 * beyond. */
AVX2_TARGET static void vertical_pass(const double *const x[4], double *const v[4], double *rows,
                                      double *pb, int t, int s)
{
    if (!fold_sides_2_to_4(x, v, t, s))
        column_quad_pass_avx2(x, v, rows, pb, t, s);
}

AVX2_TARGET rt_status max_filter_strips_avx2(const matx *input, matx *output, matx *scratch, int s,
                                             const rt_stop *stop)
{
    return filter_strips(input, output, scratch, s, vertical_pass, stop);
}

#endif
