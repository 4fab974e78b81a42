/* The portable vertical pass (SSE2 where the target has it, plain C
 * otherwise) and the portable variant of the filter.
 *
 * The SSE2 loops here and the AVX2 loops of max_filter_avx2.c mirror each
 * other step for step (two columns per register here, four there), except
 * that the AVX2 pass interleaves its blocks. */
#include "greyDilate/max_filter_fold.h"

/* Vertical pass over four columns at once.  x[k] points at the strip's first
 * input row of column k; v[k][q], q < t, becomes the first maximum of rows
 * q .. q+s-1 of that column, clamped.  Blocks of s rows start at row 0.
 *
 * rows holds the clamped rows transposed, four doubles per row (row q of
 * columns 0..3 at rows[4q .. 4q+3], two SSE2 registers), 4 (t + s - 1)
 * doubles; pb holds, in the same layout, the prefix g[q + s - 1] that ends
 * window q (4 t doubles), so v[q] = h[q] (+) pb[q]. */
#ifdef MAX_FILTER_SSE2
static void column_quad_pass_sse2(const double *const x[4], double *const v[4], double *rows,
                                  double *pb, int t, int s)
{
    const int len = t + s - 1;
    /* _mm_max_pd(b, a) is b > a ? b : a in each lane: first_max(a, b). */
    const __m128d floor_v = _mm_set1_pd(MX_MAX_START);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    __m128d lo, hi;
    int q;

    /* Transpose and clamp the rows, running the forward prefixes as the rows
     * arrive.  Each block's prefix starts from the floor, which (+) leaves
     * every clamped value as it is (floor (+) c = c, bit for bit).  Rows of
     * the first block only feed pb[0]; row q of a later block gives
     * pb[q - s + 1]. */
    for (int b = 0; b < len; b += s) {
        const int e = b + s < len ? b + s : len;
        double *g = b > 0 ? pb + 4 * (b - s + 1) : pb;
        const int step = b > 0 ? 4 : 0;
        lo = floor_v;
        hi = floor_v;
        for (q = b; q + 1 < e; q += 2) {
            const __m128d a0 = _mm_loadu_pd(x0 + q), a1 = _mm_loadu_pd(x1 + q);
            const __m128d a2 = _mm_loadu_pd(x2 + q), a3 = _mm_loadu_pd(x3 + q);
            const __m128d r0 = _mm_max_pd(_mm_unpacklo_pd(a0, a1), floor_v);
            const __m128d r1 = _mm_max_pd(_mm_unpacklo_pd(a2, a3), floor_v);
            const __m128d r2 = _mm_max_pd(_mm_unpackhi_pd(a0, a1), floor_v);
            const __m128d r3 = _mm_max_pd(_mm_unpackhi_pd(a2, a3), floor_v);
            double *r = rows + 4 * q;
            _mm_storeu_pd(r, r0);
            _mm_storeu_pd(r + 2, r1);
            _mm_storeu_pd(r + 4, r2);
            _mm_storeu_pd(r + 6, r3);
            lo = _mm_max_pd(r0, lo);
            hi = _mm_max_pd(r1, hi);
            _mm_storeu_pd(g, lo);
            _mm_storeu_pd(g + 2, hi);
            g += step;
            lo = _mm_max_pd(r2, lo);
            hi = _mm_max_pd(r3, hi);
            _mm_storeu_pd(g, lo);
            _mm_storeu_pd(g + 2, hi);
            g += step;
        }
        if (q < e) {
            const __m128d r0 = _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x0 + q), x1 + q), floor_v);
            const __m128d r1 = _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x2 + q), x3 + q), floor_v);
            _mm_storeu_pd(rows + 4 * q, r0);
            _mm_storeu_pd(rows + 4 * q + 2, r1);
            lo = _mm_max_pd(r0, lo);
            hi = _mm_max_pd(r1, hi);
            _mm_storeu_pd(g, lo);
            _mm_storeu_pd(g + 2, hi);
        }
    }

    /* Backward suffixes, combined with the prefixes, again from the floor.
     * Every block that starts below t ends at b + s - 1 <= len - 1; rows of
     * it at t or beyond only feed the suffix. */
    double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
    for (int b = 0; b < t; b += s) {
        const int e = b + s - 1;
        const int stop = e < t ? e : t - 1;
        lo = floor_v;
        hi = floor_v;
        for (q = e; q > stop; q--) {
            lo = _mm_max_pd(lo, _mm_loadu_pd(rows + 4 * q));
            hi = _mm_max_pd(hi, _mm_loadu_pd(rows + 4 * q + 2));
        }
        for (; q >= b; q--) {
            lo = _mm_max_pd(lo, _mm_loadu_pd(rows + 4 * q));
            hi = _mm_max_pd(hi, _mm_loadu_pd(rows + 4 * q + 2));
            const __m128d rl = _mm_max_pd(_mm_loadu_pd(pb + 4 * q), lo);
            const __m128d rh = _mm_max_pd(_mm_loadu_pd(pb + 4 * q + 2), hi);
            _mm_storel_pd(v0 + q, rl);
            _mm_storeh_pd(v1 + q, rl);
            _mm_storel_pd(v2 + q, rh);
            _mm_storeh_pd(v3 + q, rh);
        }
    }
}
#else
/* The same steps one column after the other, where there is no SSE2. */
static void column_quad_pass_scalar(const double *const x[4], double *const v[4], double *rows,
                                    double *pb, int t, int s)
{
    const int len = t + s - 1;
    for (int k = 0; k < 4; k++) {
        const double *xk = x[k];
        double *f = rows, *g = pb, *vk = v[k];
        for (int q = 0; q < len; q++)
            f[q] = clamp_start(xk[q]);
        double acc = f[0];
        for (int q = 1; q < s; q++)
            acc = first_max(acc, f[q]);
        g[0] = acc;
        for (int b = s; b < len; b += s) {
            const int e = b + s < len ? b + s : len;
            acc = f[b];
            g[b - s + 1] = acc;
            for (int q = b + 1; q < e; q++) {
                acc = first_max(acc, f[q]);
                g[q - s + 1] = acc;
            }
        }
        for (int b = 0; b < t; b += s) {
            const int e = b + s - 1;
            acc = f[e];
            for (int q = e; q >= b; q--) {
                acc = first_max(f[q], acc);
                if (q < t)
                    vk[q] = first_max(acc, g[q]);
            }
        }
    }
}
#endif

/* Direct folds for sides 2 .. 4, prefixes and suffixes beyond. */
static void vertical_pass(const double *const x[4], double *const v[4], double *rows, double *pb,
                          int t, int s)
{
#ifdef MAX_FILTER_SSE2
    if (!fold_sides_2_to_4(x, v, t, s))
        column_quad_pass_sse2(x, v, rows, pb, t, s);
#else
    column_quad_pass_scalar(x, v, rows, pb, t, s);
#endif
}

rt_status max_filter_strips_portable(const matx *input, matx *output, matx *scratch, int s,
                                     const rt_stop *stop)
{
    return filter_strips(input, output, scratch, s, vertical_pass, stop);
}
