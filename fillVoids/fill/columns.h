/* The small column kernels several rooms of the fill share, inlined where
 * they are used: what a column becomes before it is added (its positive
 * part, its positive finite part, their indicators), the unit statistics
 * of a column, the quotient stores, and the fetch of the columns ahead.
 * Each is kept to one select per value and plain arithmetic, the shape in
 * which the compiler makes vector code of it without changing a bit. */
#ifndef FILL_COLUMNS_H
#define FILL_COLUMNS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fillVoids/fill/tunables.h"

/* The unit statistics per row of a strip, one lane each (fill_scan_rows
 * adds to them; unit_stats.c folds them). */
typedef struct fill_row_stats {
    double *sum, *low, *ninf;
} fill_row_stats;

/* The input columns the streamed path pads next (x[0..FILL_AHEAD_COLS-1],
 * NULL from the first there is none on: as many as a group has columns),
 * rows 0..n-1 from x: fetched towards the cache meanwhile, spread over the
 * blocks of one group of output columns, so that the pads find them there
 * instead of waiting for memory. */
#define FILL_AHEAD_COLS 8
typedef struct fill_ahead {
    const double *x[FILL_AHEAD_COLS];
    ptrdiff_t n;
} fill_ahead;

/* The 64-byte lines of each column of ahead that each of nb blocks fetches
 * (fill_fetch_per, once per group), and the fetch of lines l..l+per-1 of
 * each (past the end: nothing). */
RT_INLINE ptrdiff_t fill_fetch_per(fill_ahead ahead, ptrdiff_t nb)
{
    return ((ahead.n + 7) / 8 + nb - 1) / nb;
}

RT_INLINE void fill_fetch_lines(fill_ahead ahead, ptrdiff_t l, ptrdiff_t per)
{
    const ptrdiff_t lines = (ahead.n + 7) / 8, end = l + per < lines ? l + per : lines;
    for (int c = 0; c < FILL_AHEAD_COLS && ahead.x[c]; c++)
        for (ptrdiff_t k = l; k < end; k++)
            RT_PREFETCH(ahead.x[c] + 8 * k);
}

/* Rows of one input column as the exact sums add them: p the positive finite
 * part, c 1 for each positive finite value (+Inf is counted apart). */
RT_INLINE void fill_finite_part(const double *restrict x, ptrdiff_t n, double *restrict p,
                                double *restrict c)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double v = x[r];
        int ok = (v > 0) & (v < FILL_INF);
        p[r] = ok ? v : 0.0;
        c[r] = ok ? 1.0 : 0.0;
    }
}

/* The lowest set bit of a positive finite x, as the value 2^q.  Clearing
 * that bit of the pattern gives x' with the same exponent, and x - x' is
 * exact.  When the fraction field is empty the pattern's lowest bit is an
 * exponent bit instead and x - x' lands in [x/2, x); otherwise x - x' < x/2
 * (for the smallest values x/2 rounds, which keeps that order).  +Inf gives
 * +Inf.  So:
 *
 *     x = 6   = 1.1b * 2^2:  x' = 4,    x - x' = 2    <  3    -> 2
 *     x = 0.5 = 1.0b * 2^-1: x' = 0.25, x - x' = 0.25 >= 0.25 -> 0.5
 */
RT_INLINE double fill_lowest_bit(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    u &= u - 1;
    double y;
    memcpy(&y, &u, sizeof y);
    double d = x - y;
    return d < 0.5 * x ? d : x;
}

/* The unit statistics of n rows of one column, one lane per row: the sum
 * of the positive finite part p (+0 or positive finite), its smallest
 * lowest set bit, and the +Inf among the inputs x.  No constant is fed to
 * fill_lowest_bit (the compiler would split the loop on it). */
RT_INLINE void fill_scan_rows(const double *restrict x, const double *restrict p, ptrdiff_t n,
                              fill_row_stats rs)
{
    double *restrict sum = rs.sum, *restrict low = rs.low, *restrict ninf = rs.ninf;
    for (ptrdiff_t r = 0; r < n; r++) {
        double v = p[r];
        double b = fill_lowest_bit(v);
        sum[r] += v;
        low[r] = ((b < low[r]) & (v > 0)) ? b : low[r];
        ninf[r] += x[r] == FILL_INF ? 1.0 : 0.0;
    }
}

/* d[l] = s[l] / c[l] where c[l] > 0, +0 where not, l < n: the one rule for
 * storing a mean (+0 where no positive value was seen). */
RT_INLINE void fill_quotients(const double *s, const double *c, double *d, ptrdiff_t n)
{
    for (ptrdiff_t l = 0; l < n; l++)
        d[l] = c[l] > 0 ? s[l] / c[l] : 0.0;
}

/* The same for nl lanes (a constant where this is inlined), the quotients
 * all computed first and stored in one go when every count is positive:
 * vector code. */
RT_INLINE void fill_lane_store(const double *s, const double *c, double *d, int nl)
{
    double q[FILL_WIDE_LANES];
    int all = 1;
    for (int l = 0; l < nl; l++) {
        q[l] = s[l] / c[l];
        all &= c[l] > 0;
    }
    if (all) {
        for (int l = 0; l < nl; l++)
            d[l] = q[l];
    } else {
        fill_quotients(s, c, d, nl);
    }
}

/* One input column made into its padded slot for the ordered sums: the
 * positive part p (x > 0 ? x : +0, +Inf included) and the positive
 * indicators f over the rows a..b-1, zeros on lo..a-1 and b..hi-1 (p and f
 * indexed by matrix row). */
RT_INLINE void fill_pad_column(const double *restrict x, double *restrict p, double *restrict f,
                               ptrdiff_t lo, ptrdiff_t a, ptrdiff_t b, ptrdiff_t hi)
{
    for (ptrdiff_t k = lo; k < a; k++)
        p[k] = f[k] = 0.0;
    for (ptrdiff_t k = a; k < b; k++) {
        p[k] = x[k] > 0 ? x[k] : 0.0;
        f[k] = x[k] > 0 ? 1.0 : 0.0;
    }
    for (ptrdiff_t k = b; k < hi; k++)
        p[k] = f[k] = 0.0;
}

#endif
