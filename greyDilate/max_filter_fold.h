/* The direct folds of the vertical pass for sides 2 .. 4 (SSE2), where
 * folding each window directly (at most three comparisons per element)
 * beats prefixes and suffixes.  Inlined into both variants' vertical
 * passes, each compiled for its own target. */
#ifndef MAX_FILTER_FOLD_H
#define MAX_FILTER_FOLD_H

#include "greyDilate/max_filter_strips.h"

#ifdef MAX_FILTER_SSE2
/* Running state of the direct fold for sides 2 .. 4, for one register (two
 * of the four columns): the previous row a, and for side 3 the pair
 * p = row n-2 (+) row n-1, for side 4 the pairs p1 = rows n-3, n-2 and
 * p2 = rows n-2, n-1. */
typedef struct {
    __m128d a, p1, p2;
} fold_state;

/* Takes row n (clamped) into the fold and returns the window that ends at
 * it, rows n-s+1 .. n folded in order (meaningful once n >= s - 1).  Every
 * step keeps the earlier operand second: _mm_max_pd(later, earlier). */
static inline __m128d fold_row(fold_state *f, __m128d r, const int s)
{
    __m128d w;
    const __m128d pair = _mm_max_pd(r, f->a); /* rows n-1, n */
    if (s == 2) {
        w = pair;
    } else if (s == 3) {
        w = _mm_max_pd(r, f->p1); /* (rows n-2, n-1) then n */
        f->p1 = pair;
    } else {
        w = _mm_max_pd(pair, f->p1); /* (rows n-3, n-2) then (n-1, n) */
        f->p1 = f->p2;
        f->p2 = pair;
    }
    f->a = r;
    return w;
}

/* Vertical pass over four columns for sides 2 .. 4, where folding each
 * window directly (at most three comparisons per element) beats prefixes
 * and suffixes: the rows are transposed and clamped as in column_quad_pass_sse2
 * and folded as they arrive, so nothing goes through a buffer.  s is a
 * constant where this is inlined. */
static inline void column_quad_direct(const double *const x[4], double *const v[4], int t,
                                      const int s)
{
    const int len = t + s - 1;
    const __m128d floor_v = _mm_set1_pd(MX_MAX_START);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
    /* Starting from the floor (which (+) leaves every clamped value as it
     * is), the state is right from row 0 on. */
    fold_state lo = {floor_v, floor_v, floor_v}, hi = lo;
    int q = 0;
    for (; q + 1 < len; q += 2) {
        const __m128d a0 = _mm_loadu_pd(x0 + q), a1 = _mm_loadu_pd(x1 + q);
        const __m128d a2 = _mm_loadu_pd(x2 + q), a3 = _mm_loadu_pd(x3 + q);
        const __m128d l0 = fold_row(&lo, _mm_max_pd(_mm_unpacklo_pd(a0, a1), floor_v), s);
        const __m128d h0 = fold_row(&hi, _mm_max_pd(_mm_unpacklo_pd(a2, a3), floor_v), s);
        const int w0 = q - s + 1; /* the window ending at row q */
        if (w0 >= 0) {
            _mm_storel_pd(v0 + w0, l0);
            _mm_storeh_pd(v1 + w0, l0);
            _mm_storel_pd(v2 + w0, h0);
            _mm_storeh_pd(v3 + w0, h0);
        }
        const __m128d l1 = fold_row(&lo, _mm_max_pd(_mm_unpackhi_pd(a0, a1), floor_v), s);
        const __m128d h1 = fold_row(&hi, _mm_max_pd(_mm_unpackhi_pd(a2, a3), floor_v), s);
        if (w0 + 1 >= 0) {
            _mm_storel_pd(v0 + w0 + 1, l1);
            _mm_storeh_pd(v1 + w0 + 1, l1);
            _mm_storel_pd(v2 + w0 + 1, h1);
            _mm_storeh_pd(v3 + w0 + 1, h1);
        }
    }
    if (q < len) {
        const int w0 = q - s + 1; /* >= 0: len - 1 - s + 1 = t - 1 */
        const __m128d l0 = fold_row(
            &lo, _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x0 + q), x1 + q), floor_v), s);
        const __m128d h0 = fold_row(
            &hi, _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x2 + q), x3 + q), floor_v), s);
        _mm_storel_pd(v0 + w0, l0);
        _mm_storeh_pd(v1 + w0, l0);
        _mm_storel_pd(v2 + w0, h0);
        _mm_storeh_pd(v3 + w0, h0);
    }
}

/* column_quad_direct for side s of 2 .. 4 as a constant; 0 for other sides. */
HOT_INLINE int fold_sides_2_to_4(const double *const x[4], double *const v[4], int t, int s)
{
    switch (s) {
    case 2:
        column_quad_direct(x, v, t, 2);
        return 1;
    case 3:
        column_quad_direct(x, v, t, 3);
        return 1;
    case 4:
        column_quad_direct(x, v, t, 4);
        return 1;
    default:
        return 0;
    }
}
#endif

#endif
