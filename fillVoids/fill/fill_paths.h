/* The contract between the paths of fill_positive_mean (the map is in
 * fillVoids/fill_positive_mean.c).
 *
 * Every path computes output (i, j) as the straightforward loop does, or
 * gives the same bits by a route that is exact.  And every path keeps one
 * invariant the dispatcher relies on:
 *
 *     every element is written: the mean where its neighbourhood holds a
 *     positive value (the counts tell, small whole numbers, exact in any
 *     order), +0 where it holds none
 *
 * So when the optimistic exact pass turns out not to qualify, another path
 * rewrites every element and no trace of the first is left; and the output
 * needs no clearing before the call.
 *
 * Here: the tunables (FILL_...), the records the paths pass (a strip of
 * rows, the statistics of the unit check, the box pass's scratch), the
 * column kernels several paths share, the table of operations that holds
 * the portable or the AVX2 variants, and each path's entry. */
#ifndef FILL_PATHS_H
#define FILL_PATHS_H

#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fillVoids/fill_positive_mean.h"
#include "runtime/rt_cpu.h"
#include "runtime/rt_pages.h"

/* ---- tunables ------------------------------------------------------------ */

/* Output columns the box pass finishes together (independent running sums). */
#define FILL_GROUP 4
/* Output rows one block of the general path computes side by side, and of
 * one wide block (AVX2). */
#define FILL_LANES 16
#define FILL_WIDE_LANES (2 * FILL_LANES)
/* Output rows of one block of the streamed general path, which computes two
 * neighbouring output columns at once: portable, and AVX2 (4-double
 * registers per column).  Short blocks keep what one row offset reads of all
 * the columns in the L1 cache. */
#define FILL_PAIR_LANES 8
#define FILL_WIDE_PAIR_VECS 6
/* From this half-width on, the streamed general path fetches the input
 * columns ahead while a pair is computed (with narrower windows a pair is
 * over too soon for that to pay). */
#define FILL_FETCH_HALF 4
/* Beyond this half-height the vertical counts of the streamed general path
 * slide down the column. */
#define FILL_COUNT_SLIDE_HALF 4
/* Output rows per strip of the banded general path (at least). */
#define FILL_BANDED_STRIP 256
/* Up to this half-height the streamed exact mean adds its vertical sums
 * directly (like the general path); beyond, they slide down the column. */
#define FILL_EXACT_DIRECT_HALF 3
/* Beyond that half-height: the most rows per strip, and how many times the
 * ring memory of the general path its ring of vertical sums may take.  Long
 * strips keep each input column read front to back in one go, which matters
 * more than keeping the ring in the nearest cache. */
#define FILL_EXACT_SLIDE_STRIP 4096
#define FILL_EXACT_SLIDE_RING_TIMES 32.0
/* Spare rows before and after each vertical-sum array of the sliding form
 * (its steps of four may start up to three rows early). */
#define FILL_SLIDE_SPARE 4
/* Defaults of fill_options: the ring of padded columns of the streamed
 * general path (all 2048 rows of an image at size 3 fit), and the output
 * size beyond which stores bypass the cache. */
#define FILL_RING_BYTES (256.0 * 1024)
#define FILL_BYPASS_BYTES (16.0 * 1024 * 1024)
/* Output rows per strip of the box pass (at least); the memory its strip's
 * working set may take; and the most memory the ring of transformed columns
 * may take before they are recomputed instead. */
#define FILL_BOX_STRIP 256
#define FILL_BOX_CACHE_BYTES (1024 * 1024)
#define FILL_BOX_RING_BYTES (1280.0 * 1024)
/* Thin images, the ordered sums with lanes across the columns (thin.c):
 * taken below FILL_THIN_ROWS rows (and with as many columns at least), from
 * FILL_LANES rows on only for windows at least 2 FILL_THIN_WIDE_HALF + 1
 * columns wide (with narrower ones the streamed blocks are the faster
 * there); before the exact shortcut where one column's additions are at
 * most FILL_THIN_FIRST_WORK (16 + rows): with columns this short the
 * shortcut costs about that much per column. */
#define FILL_THIN_ROWS 64
#define FILL_THIN_WIDE_HALF 7
#define FILL_THIN_FIRST_WORK 64
/* When memory is short, the strips of a pass halve until they reach this
 * many rows; a pass that cannot have even that reports out of memory. */
#define FILL_STRIP_FLOOR FILL_WIDE_LANES
/* The straightforward loop asks the stop check after about this many
 * additions (a few milliseconds). */
#define FILL_STOP_WORK (1 << 22)
/* The largest k with 2^k a finite double (1023). */
#define FILL_MAX_EXP (DBL_MAX_EXP - 1)

#define FILL_INF HUGE_VAL

#if defined(__GNUC__)
#define FILL_NOINLINE __attribute__((noinline))
#define FILL_INLINE static inline __attribute__((always_inline))
#else
#define FILL_NOINLINE
#define FILL_INLINE static inline
#endif

/* ---- records ------------------------------------------------------------- */

/* The union of the lanes' clipped row offsets for output rows i0..i0+nl-1:
 * a lane whose own range is shorter reads padding (+0) there. */
static inline void fill_lane_offsets(ptrdiff_t rows, int hr, ptrdiff_t i0, ptrdiff_t nl,
                                     ptrdiff_t *dk_lo, ptrdiff_t *dk_hi)
{
    *dk_lo = -(ptrdiff_t)hr > -(i0 + nl - 1) ? -(ptrdiff_t)hr : -(i0 + nl - 1);
    *dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
}

/* Output rows r0..r1-1 of a strip and the input rows a..b-1 they read (hr
 * more each side, clipped to the matrix of `rows` rows); fill_strip_at
 * makes the strip of `height` rows from r0, ending at `end` at most. */
typedef struct fill_strip {
    ptrdiff_t r0, r1, a, b;
} fill_strip;

static inline fill_strip fill_strip_at(ptrdiff_t r0, ptrdiff_t height, ptrdiff_t end,
                                       ptrdiff_t rows, int hr)
{
    fill_strip s;
    s.r0 = r0;
    s.r1 = r0 + height < end ? r0 + height : end;
    s.a = r0 - hr < 0 ? 0 : r0 - hr;
    s.b = s.r1 + hr > rows ? rows : s.r1 + hr;
    return s;
}

/* The input columns the streamed general path pads next (x[0], x[1], NULL
 * where none), rows 0..n-1 from x: fetched towards the cache meanwhile,
 * spread over the blocks of one pair of output columns, so that the pads
 * find them there instead of waiting for memory. */
typedef struct fill_ahead {
    const double *x[2];
    ptrdiff_t n;
} fill_ahead;

#if defined(__GNUC__)
#define FILL_PREFETCH(p) __builtin_prefetch(p)
#else
#define FILL_PREFETCH(p) ((void)(p))
#endif

/* The 64-byte lines of each column of ahead that each of nb blocks fetches
 * (fill_fetch_per, once per pair), and the fetch of lines l..l+per-1 of
 * both (past the end: nothing). */
FILL_INLINE ptrdiff_t fill_fetch_per(fill_ahead ahead, ptrdiff_t nb)
{
    return ((ahead.n + 7) / 8 + nb - 1) / nb;
}

FILL_INLINE void fill_fetch_lines(fill_ahead ahead, ptrdiff_t l, ptrdiff_t per)
{
    const ptrdiff_t lines = (ahead.n + 7) / 8, end = l + per < lines ? l + per : lines;
    for (int c = 0; c < 2; c++)
        for (ptrdiff_t k = l; k < end && ahead.x[c]; k++)
            FILL_PREFETCH(ahead.x[c] + 8 * k);
}

/* What the optimistic exact pass learns about the positive finite inputs
 * (fill_scan_rows gathers it), and whether +Inf is among the inputs. */
typedef struct fill_stats {
    double low;   /* their smallest lowest set bit 2^e: their unit */
    double sum;   /* their sum, order free: an estimate within 2^-21 */
    double ninf;  /* how many inputs are +Inf */
    int may_stop; /* the pass may give up once these rule the data out */
    int ruled_out; /* set by the pass that gave up */
} fill_stats;

/* The same per row of a strip, one lane each (vector code). */
typedef struct fill_row_stats {
    double *sum, *low, *ninf;
} fill_row_stats;

/* Scratch of the box pass, sized once per call (fill_box_make). */
typedef struct fill_box {
    ptrdiff_t strip;       /* output rows per strip */
    ptrdiff_t slot;        /* doubles from one ring slot to the next */
    ptrdiff_t ring;        /* transformed columns kept (2 hc + 1 + GROUP), 0: recompute */
    double *hsum, *hcount; /* running horizontal sums and counts */
    double *ps, *pc;       /* transformed columns: ring slots, or enter + leave */
    double *zero;          /* zeros: a column outside the matrix */
    double *bs, *bc;       /* GROUP finished columns, interleaved (strip+2hr+1 rows) */
    fill_row_stats rs;     /* statistics per strip row */
    double *block;         /* the one allocation behind them all */
} fill_box;

/* What the box pass adds up. */
enum fill_box_mode {
    FILL_BOX_MEAN,  /* write sum / count of the positive finite values, gather stats */
    FILL_BOX_INF,   /* write +Inf where the neighbourhood holds a +Inf */
    FILL_BOX_COUNT  /* store the count of positive values of output (i, j), rows
                     * rb..re-1, at counts[j * (re - rb) + i - rb] */
};

/* ---- column kernels several paths share ----------------------------------- */

/* n doubles rounded up to an odd number of 64-byte cache lines: the many
 * columns one step reads at the same offset then do not all fall into the
 * same cache sets (power-of-two column lengths would). */
static inline ptrdiff_t fill_odd_lines(ptrdiff_t n)
{
    return ((n + 7) / 8 | 1) * 8;
}

/* The band of indices whose clipped range [i-h, i+h] covers all of 0..n-1:
 * [lo, hi]; empty (lo >= hi: nothing to share) unless h is about n/2. */
static inline void fill_full_band(ptrdiff_t n, ptrdiff_t h, ptrdiff_t *lo, ptrdiff_t *hi)
{
    *lo = n - 1 - h < 0 ? 0 : n - 1 - h;
    *hi = h < n - 1 ? h : n - 1;
}

/* Rows per strip of a streamed path whose memory fits `fit` rows: at least
 * `times` hr (so the overlap of 2 hr rows costs little) and 4 LANES, whole
 * wide blocks, at most all rows. */
static inline ptrdiff_t fill_stream_strip(ptrdiff_t fit, int times, int hr, ptrdiff_t rows)
{
    ptrdiff_t least = times * (ptrdiff_t)hr > 4 * FILL_LANES ? times * (ptrdiff_t)hr : 4 * FILL_LANES;
    ptrdiff_t strip = fit > least ? fit : least;
    strip -= strip % FILL_WIDE_LANES;
    return strip < rows ? strip : rows;
}

/* The strip height to try next when `strip` rows' scratch could not be had:
 * half of it in whole wide blocks, not below FILL_STRIP_FLOOR; 0 once strip
 * is at the floor (or below it: all rows of a short matrix). */
static inline ptrdiff_t fill_smaller_strip(ptrdiff_t strip)
{
    if (strip <= FILL_STRIP_FLOOR)
        return 0;
    ptrdiff_t s = strip / 2;
    s -= s % FILL_STRIP_FLOOR;
    return s > FILL_STRIP_FLOOR ? s : FILL_STRIP_FLOOR;
}

/* Rows of one input column as the exact sums add them: p the positive finite
 * part, c 1 for each positive finite value (+Inf is counted apart). */
FILL_INLINE void fill_finite_part(const double *restrict x, ptrdiff_t n, double *restrict p,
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
FILL_INLINE double fill_lowest_bit(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    u &= u - 1;
    double y;
    memcpy(&y, &u, sizeof y);
    double d = x - y;
    return d < 0.5 * x ? d : x;
}

/* Statistics of n rows of one column, one lane per row: the sum of the
 * positive finite part p (+0 or positive finite), its smallest lowest set
 * bit, and the +Inf among the inputs x.  Kept to one select per value and
 * plain arithmetic, with no constant fed to fill_lowest_bit (the compiler
 * would split the loop on it): vector code. */
FILL_INLINE void fill_scan_rows(const double *restrict x, const double *restrict p, ptrdiff_t n,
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

/* The exact passes look at their statistics once 4, 8, 16, ... columns of
 * a strip are in (*next the next of these): data that does not qualify is
 * given up within about twice the columns that show it, at the cost of a
 * few sweeps over the strip's rows. */
FILL_INLINE int fill_checkpoint(ptrdiff_t columns_in, ptrdiff_t *next)
{
    if (columns_in < *next)
        return 0;
    *next = 2 * columns_in;
    return 1;
}

/* d[l] = s[l] / c[l] where c[l] > 0, +0 where not, l < n: the one rule for
 * storing a mean (+0 where no positive value was seen). */
FILL_INLINE void fill_quotients(const double *s, const double *c, double *d, ptrdiff_t n)
{
    for (ptrdiff_t l = 0; l < n; l++)
        d[l] = c[l] > 0 ? s[l] / c[l] : 0.0;
}

/* The same for nl lanes (a constant where this is inlined), the quotients
 * all computed first and stored in one go when every count is positive:
 * vector code. */
FILL_INLINE void fill_lane_store(const double *s, const double *c, double *d, int nl)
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
FILL_INLINE void fill_pad_column(const double *restrict x, double *restrict p, double *restrict f,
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

/* ---- the table of operations ---------------------------------------------- */

/* The column kernels of the streamed paths in one variant (portable.c: the
 * portable one, avx2.c: AVX2).  Chosen once per call from the options by
 * fill_ops_for; NULL entries are paths the variant does not have. */
typedef struct fill_ops {
    /* fill_pad_column. */
    void (*pad_column)(const double *x, double *p, double *f, ptrdiff_t lo, ptrdiff_t a,
                       ptrdiff_t b, ptrdiff_t hi);
    /* Vertical sums of one padded column f: v[i] = f[i-hr] + ... + f[i+hr]
     * for i in 0..n-1 (rounded up to whole blocks), with the window's move
     * folded in: acc[i] = acc[i] + v[i] - vo[i] (vo the leaving column's
     * sums, or NULL). */
    void (*vertical_sums)(const double *f, int hr, ptrdiff_t n, double *v, double *acc,
                          const double *vo);
    /* Output columns oa and ob (one to the right; NULL: oa alone) for the
     * strip rows r0..r1-1 from the padded columns col[0..e-1] of the union
     * of their clipped ranges (oa's are 0..q-1, ob's p..e-1) and their counts
     * ca, cb (strip rows); sums is scratch of twice the strip's rows rounded
     * up to whole blocks (sums_stride apart); with bypass, stores may bypass
     * the cache (the caller fences); the columns of `ahead` are fetched
     * meanwhile. */
    void (*stream_pair)(const double *const *col, ptrdiff_t p, ptrdiff_t q, ptrdiff_t e,
                        const double *ca, const double *cb, double *oa, double *ob,
                        ptrdiff_t rows, int hr, ptrdiff_t r0, ptrdiff_t r1, double *sums,
                        ptrdiff_t sums_stride, int bypass, fill_ahead ahead);
    /* After stores that bypass the cache. */
    void (*fence)(void);
    /* The streamed exact mean's kernels (avx2.c), NULL without them. */
    void (*exact_column)(const double *x, double *p, double *c, ptrdiff_t lo, ptrdiff_t a,
                         ptrdiff_t b, ptrdiff_t hi, ptrdiff_t r0, ptrdiff_t r1,
                         fill_row_stats rs);
    void (*vertical_slide)(const double *fp, const double *fc, int hr, ptrdiff_t n, double *qp,
                           double *qc, double *vp, double *vc, double *sum, double *cnt,
                           const double *vpo, const double *vco, const double *next, double *o,
                           int bypass);
    void (*quotients)(const double *s, const double *n, double *o, ptrdiff_t len, int bypass);
} fill_ops;

extern const fill_ops fill_ops_portable;
#if RT_HAVE_AVX2
extern const fill_ops fill_ops_avx2;
#endif

/* ---- the paths ------------------------------------------------------------ */

/* direct.c: the straightforward loop; needs no memory.  RT_DONE or
 * RT_STOPPED. */
rt_status fill_direct(const matx *in, matx *out, int half, const rt_stop *stop);

/* unit_stats.c: the unit statistics of the exact shortcut. */
double fill_pow2(int k);
int fill_log2_of_pow2(double p);
double fill_column_unit(const double *x, ptrdiff_t n, double *sum);
int fill_shortcut_is_exact(const matx *in, int e, double sum);
void fill_rows_reset(fill_row_stats rs, ptrdiff_t n);
fill_stats fill_rows_folded(fill_stats st, fill_row_stats rs, ptrdiff_t n);
int fill_stats_rule_out(fill_stats st);

/* box.c: the box pass and its scratch.  fill_box_make returns 0 when the
 * memory cannot be had, not even for strips of FILL_STRIP_FLOOR rows; the
 * pass returns RT_DONE (also when it gave up: st->ruled_out) or
 * RT_STOPPED.  counts: FILL_BOX_COUNT only; st: FILL_BOX_MEAN only. */
int fill_box_make(fill_box *bx, ptrdiff_t rows, int hr, int hc);
void fill_box_free(fill_box *bx);
rt_status fill_box_pass(const matx *in, matx *out, int hr, int hc, int mode, const fill_box *bx,
                        double *counts, fill_stats *st, ptrdiff_t rb, ptrdiff_t re,
                        const rt_stop *stop);

/* exact_stream.c: the exact mean streamed, where ops has its kernels:
 * RT_DONE (also when it gave up, the statistics having ruled the data out:
 * st->ruled_out), RT_STOPPED, or RT_OUT_OF_MEMORY, having written nothing,
 * when the memory cannot be had (the box pass, of the same cost, serves
 * then). */
rt_status fill_exact_stream(const matx *in, matx *out, int hr, int hc, const fill_ops *ops,
                            const fill_options *opt, fill_stats *st);

/* thin.c: when the thin path suits a rows x cols matrix with the clipped
 * half-widths hr, hc. */
typedef enum fill_thin_use {
    FILL_THIN_NEVER,  /* the other paths are as fast or faster */
    FILL_THIN_FIRST,  /* cheaper than even the exact shortcut: for all data */
    FILL_THIN_GENERAL /* for the data the exact shortcut refuses */
} fill_thin_use;
fill_thin_use fill_thin_use_for(ptrdiff_t rows, ptrdiff_t cols, int hr, int hc);

/* banded.c and stream.c: the ordered sums, in strips as tall as the memory
 * allows down to FILL_STRIP_FLOOR rows; RT_OUT_OF_MEMORY, having written
 * nothing, when not even those can be had. */
rt_status fill_banded(const matx *in, matx *out, int hr, int hc, const fill_box *bx,
                      const rt_stop *stop);
rt_status fill_streamed(const matx *in, matx *out, int hr, int hc, const fill_ops *ops,
                        const fill_options *opt);
/* thin.c: the ordered sums of a thin image; its scratch is about the
 * image's size and does not shrink: RT_OUT_OF_MEMORY, having written
 * nothing, when it cannot be had (the other paths are then tried). */
rt_status fill_thin(const matx *in, matx *out, int hr, int hc, const fill_options *opt);

#endif
