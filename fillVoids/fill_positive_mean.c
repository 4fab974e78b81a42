/* Positive-mean fill.
 *
 * Output (i, j) is the mean of the strictly positive inputs in rows
 * i-half..i+half and columns j-half..j+half clipped to the matrix, summed as
 * one running double in the order rows top to bottom, columns left to right.
 * Only elements whose neighbourhood holds a positive value are written.  The
 * result is bit for bit that of the straightforward loop; two ways get there
 * much faster.
 *
 * 1. The exact shortcut: O(1) per element whatever the size.
 *
 *    Let 2^e be the largest power of two dividing every positive finite
 *    input.  Each such value is an integer number of "units" of 2^e:
 *
 *        values 3, 0.5, 6   ->   e = -1,  units 6, 1, 12,  total 19
 *
 *    When the total of all units is below 2^53 (and total * 2^e is finite),
 *    every partial sum of any subset, in any order, is an integer multiple of
 *    2^e below 2^53 * 2^e: a double holds it exactly.  So is every difference
 *    of two such sums.  The ordered sum of the straightforward loop is then
 *    the exact sum, and sliding-window box sums done in plain doubles (add
 *    the row or column that enters, subtract the one that leaves) give the
 *    very same bits.  Dividing by the count is its single rounding.  +Inf is
 *    kept out of the sums and counted in a box of its own: any +Inf in the
 *    neighbourhood makes the element +Inf (a second, rare pass).  Depth maps
 *    from integer sensors and data that went through single precision land
 *    here.
 *
 *    Where the processor has AVX2 (the portable box pass is faster than a
 *    portable stream), the box sums are streamed instead: each column's
 *    vertical sums and counts enter a ring of columns, and the window sums
 *    slide along the columns, whole columns at a time (contiguous, vector
 *    code); the pass reads every input column once, front to back, and
 *    shares the AVX2 variant and the cache-bypassing stores of path 2's
 *    streamed form.  The vertical sums are added directly for
 *    neighbourhoods up to 2*EXACT_STREAM_HALF+1 rows high; taller ones slide
 *    down the column four rows at a time (O(1) per row), in the same loop
 *    that moves the window and writes the quotients, with strips of rows as
 *    long as EXACT_SLIDE_STRIP.
 *
 *    The pass (either form) runs optimistically.  The unit is guessed from
 *    the first column with a positive finite value, and while the pass computes the
 *    result it checks every value against the guess and estimates the
 *    total.  If the data did not qualify after all, the written elements are
 *    recomputed by path 2: the set of written elements depends on the
 *    counts only, which are exact either way.  (When the first column alone
 *    holds 2^53 units the pass is not even tried.)
 *
 * 2. Every other input: the same additions in the same order, several output
 *    elements side by side.  The positive part of the input (x > 0 ? x : +0)
 *    is copied into columns padded with zero rows above and below (LANES-1,
 *    or WIDE_LANES-1 for the streamed form below).
 *    One block computes output rows i..i+LANES-1 of one column j, each lane
 *    with its own running sum; for every row offset dk (top to bottom) and
 *    every column m (left to right) lane l adds P[m][i+l+dk]:
 *
 *        padded column m          dk runs over the union of the lanes'
 *          0  0  0   <- pad       clipped ranges; a lane whose own range is
 *          x0 x1 ..               shorter reads padding there, and adding
 *          .. .. ..               +0.0 to a sum that is >= +0 changes no bit
 *          0  0  0   <- pad
 *        lanes l = 0..LANES-1 read LANES consecutive doubles: one vector load
 *
 *    Columns are clipped exactly (the lanes share j).  Counts are small
 *    whole numbers, exact in any order.
 *
 *    Usually (no full bands, see below) the input is streamed column by
 *    column: column m is padded into a ring of 2 hc + 2 slots as it enters,
 *    with its vertical counts; output column j is computed once column j+hc
 *    is in, and its counts slide along with the columns (add the entering
 *    column's, take away the leaving one's).  A strip of rows is as tall as
 *    keeps the ring within GENERAL_RING_BYTES (all 2048 rows of an image at
 *    size 3), so everything but the input and the output stays in cache.
 *    Where the processor has AVX2 (asked at run time; FILL_PLAIN_ONLY keeps
 *    the portable code only), blocks are WIDE_LANES rows in eight 4-double
 *    registers, and an output larger than STREAM_STORE_BYTES is written with
 *    stores that bypass the cache (it is not read in just to be
 *    overwritten).
 *
 *    When half is large, rows whose clipped range is the whole column range
 *    (and likewise columns) share one neighbourhood: one of them is
 *    computed, the others copied.  That form takes its counts from the box
 *    pass and goes strip of rows by strip over all columns.
 *
 * If the scratch memory cannot be had, a plain loop that needs none gives the
 * same bits.
 */
#include "fillVoids/fill_positive_mean.h"

#include <float.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "matx/mx_side.h"

/* Output columns the box pass finishes together (independent running sums). */
#define GROUP 4
/* Output rows one block of the general path computes side by side, and
 * output rows per strip of the general path (at least). */
#define LANES 16
/* Output rows of one wide block (AVX2, where the processor has it). */
#define WIDE_LANES (2 * LANES)
#define GENERAL_STRIP 256
/* Up to this half-height the streamed exact mean adds its vertical sums
 * directly (like the general path); beyond, they slide down the column. */
#define EXACT_STREAM_HALF 3
/* The most rows per strip of the streamed exact mean beyond that
 * half-height (vertical sums sliding), and the most memory its ring of
 * vertical sums may take: long strips keep each input column read front to
 * back in one go, which matters more than keeping the ring in the nearest
 * cache. */
#define EXACT_SLIDE_STRIP 4096
#define EXACT_SLIDE_RING_BYTES (32.0 * GENERAL_RING_BYTES)
/* Outputs larger than this are written with stores that bypass the cache. */
#ifndef STREAM_STORE_BYTES
#define STREAM_STORE_BYTES (16.0 * 1024 * 1024)
#endif
/* The most memory the ring of padded columns of the streamed general path
 * may take: its strips of rows are sized to it. */
#ifndef GENERAL_RING_BYTES
#define GENERAL_RING_BYTES (256 * 1024)
#endif
/* Output rows per strip of the box pass (at least), and the most memory the
 * ring of transformed columns may take before they are recomputed instead. */
#define BOX_STRIP 256
#ifndef BOX_CACHE_BYTES
#define BOX_CACHE_BYTES (1024 * 1024)
#endif
#define BOX_RING_BYTES (1280.0 * 1024)

#define POS_INF (1.0 / 0.0)

#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define NOINLINE
#define ALWAYS_INLINE inline
#endif

enum box_mode {
    BOX_MEAN,  /* write sum / count of the positive finite values, gather stats */
    BOX_INF,   /* write +Inf where the neighbourhood holds a +Inf */
    BOX_COUNT  /* store the count of positive values into a dense array */
};

static double bits_to_double(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

static uint64_t double_to_bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

/* 2^k for -1074 <= k <= 1023, built from its bits. */
static double pow2(int k)
{
    if (k >= -1022)
        return bits_to_double((uint64_t)(k + 1023) << 52);
    return bits_to_double((uint64_t)1 << (k + 1074));
}

/* k of a power of two 2^k (normal or subnormal). */
static int log2_of_pow2(double p)
{
    uint64_t u = double_to_bits(p);
    int biased = (int)(u >> 52);
    if (biased > 0)
        return biased - 1023;
    int k = -1074;
    while (u > 1) {
        u >>= 1;
        k++;
    }
    return k;
}

/* n doubles rounded up to an odd number of 64-byte cache lines. */
static ptrdiff_t odd_lines(ptrdiff_t n)
{
    return ((n + 7) / 8 | 1) * 8;
}

/* ---- the straightforward loop, the fallback when memory is short -------- */

static void fill_plain(const matx *in, matx *out, int half)
{
    ptrdiff_t rows = in->rows, cols = in->cols;
    for (ptrdiff_t i = 0; i < rows; i++) {
        ptrdiff_t k0 = i - half < 0 ? 0 : i - half;
        ptrdiff_t k1 = i + half > rows - 1 ? rows - 1 : i + half;
        for (ptrdiff_t j = 0; j < cols; j++) {
            ptrdiff_t m0 = j - half < 0 ? 0 : j - half;
            ptrdiff_t m1 = j + half > cols - 1 ? cols - 1 : j + half;
            double sum = 0.0;
            int count = 0;
            for (ptrdiff_t k = k0; k <= k1; k++)
                for (ptrdiff_t m = m0; m <= m1; m++) {
                    double x = in->data[m][k];
                    if (x > 0) {
                        sum += x;
                        count++;
                    }
                }
            if (count > 0)
                out->data[j][i] = sum / count;
        }
    }
}

/* ---- the box pass ------------------------------------------------------- */

/* The loops below are kept to one select per stored value and plain
 * arithmetic otherwise: in that shape the compiler turns them into vector
 * code (checked with -fopt-info-vec) without any change to the arithmetic. */

/* Column x of n rows as the box pass adds it: p the positive finite part and
 * c 1 for each positive finite value (the mean: an element whose
 * neighbourhood holds a +Inf is +Inf whatever the rest, which a second pass
 * writes), or p 1 for each +Inf.  The counting pass of the general path
 * takes indicators made beforehand instead. */
static void transform(const double *restrict x, ptrdiff_t n, double *restrict p,
                      double *restrict c, int mode)
{
    if (mode == BOX_INF) {
        for (ptrdiff_t r = 0; r < n; r++)
            p[r] = x[r] == POS_INF ? 1.0 : 0.0;
        return;
    }
    for (ptrdiff_t r = 0; r < n; r++) {
        double v = x[r];
        int ok = (v > 0) & (v < POS_INF);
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
static inline double lowest_bit(double x)
{
    uint64_t u = double_to_bits(x);
    double d = x - bits_to_double(u & (u - 1));
    return d < 0.5 * x ? d : x;
}

/* The smallest lowest set bit among the positive finite values of a column,
 * one lane per row (low[r] keeps the running minimum). */
static void lowest_bits(const double *restrict x, ptrdiff_t n, double *restrict low)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double v = x[r];
        int ok = (v > 0) & (v < POS_INF);
        double b = lowest_bit(ok ? v : POS_INF);
        low[r] = b < low[r] ? b : low[r];
    }
}

/* Statistics of the rows of one column that belong to the strip, one lane
 * per row: the sum of the positive finite part p, and a flag for anything
 * needing a closer look: p not a whole number of guessed units 2^e (adding
 * and taking away k = 2^(e+52) rounds p to such a multiple; values of k or
 * more may fail the test, harmlessly), or x = +Inf. */
static void scan_rows(const double *restrict x, const double *restrict p,
                      ptrdiff_t n, double k, double *restrict sum, double *restrict flag)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double t = (p[r] + k) - k;
        sum[r] += p[r];
        flag[r] = flag[r] + (t != p[r] ? 1.0 : 0.0) + (x[r] == POS_INF ? 1.0 : 0.0);
    }
}

/* The horizontal window moves one column: pn/cn enter, po/co leave.  The new
 * sums also go to the column's lane of the interleaved rows (stride GROUP). */
static void box_update(double *restrict hs, double *restrict hc,
                       const double *restrict pn, const double *restrict po,
                       const double *restrict cn, const double *restrict co,
                       double *restrict ds, double *restrict dc, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s = hs[r] + pn[r] - po[r];
        double c = hc[r] + cn[r] - co[r];
        hs[r] = s;
        hc[r] = c;
        ds[r * GROUP] = s;
        dc[r * GROUP] = c;
    }
}

/* Scratch of the box pass, sized once per call. */
typedef struct box_scratch {
    ptrdiff_t strip;   /* output rows per strip */
    ptrdiff_t ext;     /* input rows one strip needs at most: strip + 2 hr */
    ptrdiff_t ext_now; /* input rows the current strip needs */
    ptrdiff_t slot;    /* doubles from one ring slot to the next */
    ptrdiff_t ring;    /* transformed columns kept (2 hc + 2), 0: recompute */
    double *hs, *hc;   /* running horizontal sums and counts (ext) */
    double *ps, *pc;   /* transformed columns: ring slots, or enter + leave */
    double *zero;      /* ext zeros: a column outside the matrix */
    double *bs, *bc;   /* GROUP finished columns, interleaved (strip+2hr+1 rows) */
    double *ssum, *sflag; /* statistics per strip row */
    const double *cpad;   /* counting: positive indicators, (k, m) at */
    ptrdiff_t cstride;    /* cpad[m * cstride + k] */
} box_scratch;

/* What the optimistic box pass learns about the positive finite inputs. */
typedef struct scan_stats {
    double round_unit; /* 2^(e+52) for the guessed unit 2^e */
    double sum;      /* their sum, order free: an estimate within 2^-21 */
    double nflag;    /* how many are off the guessed unit, or +Inf */
} scan_stats;

/* Output column j's window move: column j+hc enters (transformed into its
 * ring slot, its strip rows scanned), column j-hc-1 leaves (from its slot, or
 * transformed again when there is no ring).  Columns outside the matrix are
 * the zero column.  The four sources go to entry l of pn, po, cn, co. */
static void window_columns(const matx *in, const box_scratch *bx, ptrdiff_t j,
                           ptrdiff_t hc, ptrdiff_t a, ptrdiff_t r0, ptrdiff_t r1,
                           int mode, scan_stats *st, int l, const double **pn,
                           const double **po, const double **cn, const double **co)
{
    ptrdiff_t c_in = j + hc, c_out = j - hc - 1, ext = bx->ext_now;
    pn[l] = po[l] = cn[l] = co[l] = bx->zero;
    if (mode == BOX_COUNT) {
        /* Counting, in the sum lane, from the indicators made beforehand. */
        if (c_in < in->cols)
            pn[l] = bx->cpad + c_in * bx->cstride + a;
        if (c_out >= 0)
            po[l] = bx->cpad + c_out * bx->cstride + a;
        return;
    }
    if (c_in < in->cols) {
        ptrdiff_t slot = (bx->ring ? c_in % bx->ring : l) * bx->slot;
        transform(in->data[c_in] + a, ext, bx->ps + slot, bx->pc + slot, mode);
        if (mode == BOX_MEAN)
            scan_rows(in->data[c_in] + r0, bx->ps + slot + (r0 - a), r1 - r0, st->round_unit,
                      bx->ssum, bx->sflag);
        pn[l] = bx->ps + slot;
        if (mode != BOX_INF)
            cn[l] = bx->pc + slot;
    }
    if (c_out >= 0) {
        ptrdiff_t slot = (bx->ring ? c_out % bx->ring : GROUP + l) * bx->slot;
        if (!bx->ring)
            transform(in->data[c_out] + a, ext, bx->ps + slot, bx->pc + slot, mode);
        po[l] = bx->ps + slot;
        if (mode != BOX_INF)
            co[l] = bx->pc + slot;
    }
}

/* GROUP window moves at once: column j0+l's sums from column j0+l-1's, each
 * stored to its lane of the interleaved rows. */
static void box_group(double *restrict hs, double *restrict hc, const double *const *pn,
                      const double *const *po, const double *const *cn,
                      const double *const *co, double *restrict ds, double *restrict dc,
                      ptrdiff_t n)
{
    const double *restrict pn0 = pn[0], *restrict pn1 = pn[1], *restrict pn2 = pn[2],
                 *restrict pn3 = pn[3];
    const double *restrict po0 = po[0], *restrict po1 = po[1], *restrict po2 = po[2],
                 *restrict po3 = po[3];
    const double *restrict cn0 = cn[0], *restrict cn1 = cn[1], *restrict cn2 = cn[2],
                 *restrict cn3 = cn[3];
    const double *restrict co0 = co[0], *restrict co1 = co[1], *restrict co2 = co[2],
                 *restrict co3 = co[3];
    for (ptrdiff_t r = 0; r < n; r++) {
        double s0 = hs[r] + pn0[r] - po0[r], c0 = hc[r] + cn0[r] - co0[r];
        double s1 = s0 + pn1[r] - po1[r], c1 = c0 + cn1[r] - co1[r];
        double s2 = s1 + pn2[r] - po2[r], c2 = c1 + cn2[r] - co2[r];
        double s3 = s2 + pn3[r] - po3[r], c3 = c2 + cn3[r] - co3[r];
        ds[r * GROUP] = s0;
        ds[r * GROUP + 1] = s1;
        ds[r * GROUP + 2] = s2;
        ds[r * GROUP + 3] = s3;
        dc[r * GROUP] = c0;
        dc[r * GROUP + 1] = c1;
        dc[r * GROUP + 2] = c2;
        dc[r * GROUP + 3] = c3;
        hs[r] = s3;
        hc[r] = c3;
    }
}

/* The same for one quantity (counting passes). */
static void box_update1(double *restrict hs, const double *restrict pn,
                        const double *restrict po, double *restrict ds, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s = hs[r] + pn[r] - po[r];
        hs[r] = s;
        ds[r * GROUP] = s;
    }
}

static void box_group1(double *restrict hs, const double *const *pn,
                       const double *const *po, double *restrict ds, ptrdiff_t n)
{
    const double *restrict pn0 = pn[0], *restrict pn1 = pn[1], *restrict pn2 = pn[2],
                 *restrict pn3 = pn[3];
    const double *restrict po0 = po[0], *restrict po1 = po[1], *restrict po2 = po[2],
                 *restrict po3 = po[3];
    for (ptrdiff_t r = 0; r < n; r++) {
        double s0 = hs[r] + pn0[r] - po0[r];
        double s1 = s0 + pn1[r] - po1[r];
        double s2 = s1 + pn2[r] - po2[r];
        double s3 = s2 + pn3[r] - po3[r];
        ds[r * GROUP] = s0;
        ds[r * GROUP + 1] = s1;
        ds[r * GROUP + 2] = s2;
        ds[r * GROUP + 3] = s3;
        hs[r] = s3;
    }
}

/* Box sums of the clipped (2*hr+1) x (2*hc+1) windows for the output rows
 * rb..re-1, strip of rows by strip.  The counts of BOX_COUNT go to a dense
 * array of re-rb rows.
 *
 * For the output rows r0..r1-1 of a strip, the horizontal sums H_j over the
 * input rows a..b-1 they need (hr more each side, clipped) slide across the
 * columns: H_j = H_{j-1} + column j+hc - column j-hc-1, columns outside the
 * matrix being zeros.  Columns are transformed once as they enter and kept in
 * a ring until they leave.  GROUP consecutive H_j are stored interleaved,
 * with zero rows standing for rows outside the matrix, and the vertical
 * window slides down all of them at once, one lane each:
 *
 *     row t:     H_j0[t]  H_j0+1[t]  H_j0+2[t]  H_j0+3[t]
 *     acc(i) = acc(i-1) + row(i+hr) - row(i-hr-1)
 *
 * With the exact shortcut every value here is a whole number of units below
 * 2^53: each addition and subtraction is exact. */
static void box_pass(const matx *in, matx *out, double *counts, int hr, int hc,
                     int mode, box_scratch *bx, scan_stats *st, ptrdiff_t rb, ptrdiff_t re)
{
    const ptrdiff_t rows = in->rows, cols = in->cols;
    const ptrdiff_t span = 2 * (ptrdiff_t)hr + 1;
    double *hs = bx->hs, *hcnt = bx->hc, *bs = bx->bs, *bc = bx->bc;
    for (ptrdiff_t r0 = rb; r0 < re; r0 += bx->strip) {
        ptrdiff_t r1 = r0 + bx->strip < re ? r0 + bx->strip : re;
        ptrdiff_t nr = r1 - r0;
        ptrdiff_t a = r0 - hr < 0 ? 0 : r0 - hr;
        ptrdiff_t b = r1 + hr > rows ? rows : r1 + hr;
        ptrdiff_t ext = b - a;
        bx->ext_now = ext;
        /* Interleaved row t holds matrix row base + t; rows outside stay 0. */
        ptrdiff_t base = r0 - hr - 1;
        ptrdiff_t nb = nr + span;
        memset(bs, 0, sizeof(double) * (size_t)(nb * GROUP));
        memset(bc, 0, sizeof(double) * (size_t)(nb * GROUP));
        memset(hs, 0, sizeof(double) * (size_t)ext);
        memset(hcnt, 0, sizeof(double) * (size_t)ext);
        if (mode == BOX_MEAN)
            for (ptrdiff_t r = 0; r < nr; r++) {
                bx->ssum[r] = bx->sflag[r] = 0.0;
            }
        double *ds0 = bs + (a - base) * GROUP, *dc0 = bc + (a - base) * GROUP;

        /* Columns 0..hc-1 enter before the first output column (their lane
         * writes are overwritten before use). */
        const double *pn[GROUP], *po[GROUP], *cn[GROUP], *co[GROUP];
        for (ptrdiff_t j = -hc; j < 0; j++) {
            window_columns(in, bx, j, hc, a, r0, r1, mode, st, 0, pn, po, cn, co);
            if (mode == BOX_MEAN)
                box_update(hs, hcnt, pn[0], po[0], cn[0], co[0], ds0, dc0, ext);
            else
                box_update1(hs, pn[0], po[0], ds0, ext);
        }
        for (ptrdiff_t j0 = 0; j0 < cols; j0 += GROUP) {
            int gn = cols - j0 < GROUP ? (int)(cols - j0) : GROUP;
            for (int l = 0; l < gn; l++)
                window_columns(in, bx, j0 + l, hc, a, r0, r1, mode, st, l, pn, po, cn, co);
            if (mode != BOX_MEAN) {
                if (gn == GROUP)
                    box_group1(hs, pn, po, ds0, ext);
                else
                    for (int l = 0; l < gn; l++)
                        box_update1(hs, pn[l], po[l], ds0 + l, ext);
            } else if (gn == GROUP) {
                box_group(hs, hcnt, pn, po, cn, co, ds0, dc0, ext);
            } else {
                for (int l = 0; l < gn; l++)
                    box_update(hs, hcnt, pn[l], po[l], cn[l], co[l], ds0 + l, dc0 + l, ext);
            }

            /* The vertical window for the strip's rows, over the group's
             * columns j0..j0+gn-1. */
            double as[GROUP], ac[GROUP];
            for (int l = 0; l < GROUP; l++)
                as[l] = ac[l] = 0.0;
            for (ptrdiff_t t = 0; t < span; t++)
                for (int l = 0; l < GROUP; l++) {
                    as[l] += bs[t * GROUP + l];
                    ac[l] += bc[t * GROUP + l];
                }
            const double *ns = bs + span * GROUP, *nc = bc + span * GROUP;
            double *o[GROUP];
            for (int l = 0; l < GROUP; l++)
                o[l] = out->data[j0 + (l < gn ? l : 0)];
            if (mode != BOX_MEAN) {
                /* One quantity only: the +Inf count, or the count. */
                for (ptrdiff_t i = r0; i < r1; i++) {
                    ptrdiff_t t = (i - r0) * GROUP;
                    for (int l = 0; l < GROUP; l++)
                        as[l] = as[l] + ns[t + l] - bs[t + l];
                    if (mode == BOX_INF) {
                        for (int l = 0; l < gn; l++)
                            if (as[l] > 0)
                                o[l][i] = POS_INF;
                    } else {
                        for (int l = 0; l < gn; l++)
                            counts[(j0 + l) * (re - rb) + (i - rb)] = as[l];
                    }
                }
                continue;
            }
            for (ptrdiff_t i = r0; i < r1; i++) {
                ptrdiff_t t = (i - r0) * GROUP;
                double q[GROUP];
                int all = 1;
                for (int l = 0; l < GROUP; l++) {
                    as[l] = as[l] + ns[t + l] - bs[t + l];
                    ac[l] = ac[l] + nc[t + l] - bc[t + l];
                    q[l] = as[l] / ac[l];
                    all &= ac[l] > 0;
                }
                if (all && gn == GROUP) {
                    for (int l = 0; l < GROUP; l++)
                        o[l][i] = q[l];
                } else {
                    for (int l = 0; l < gn; l++)
                        if (ac[l] > 0)
                            o[l][i] = q[l];
                }
            }
        }
        if (mode == BOX_MEAN)
            for (ptrdiff_t r = 0; r < nr; r++) {
                st->sum += bx->ssum[r];
                st->nflag += bx->sflag[r];
            }
    }
}

/* The unit 2^e of one column: the smallest lowest set bit among its
 * positive finite values, or +Inf when it has none; and their sum. */
static double column_unit(const double *x, ptrdiff_t n, double *sum)
{
    double low = POS_INF, s = 0.0;
    for (ptrdiff_t r = 0; r < n; r++)
        if (x[r] > 0 && x[r] < POS_INF) {
            double b = lowest_bit(x[r]);
            low = b < low ? b : low;
            s += x[r];
        }
    *sum = s;
    return low;
}

/* The unit of the whole input, strip-sized pieces of each column at a time
 * through the row lanes of `low` (n_low of them); and whether it holds +Inf. */
static double input_unit(const matx *in, double *low, ptrdiff_t n_low, int *any_inf)
{
    double best = POS_INF;
    *any_inf = 0;
    for (ptrdiff_t r0 = 0; r0 < in->rows; r0 += n_low) {
        ptrdiff_t n = in->rows - r0 < n_low ? in->rows - r0 : n_low;
        for (ptrdiff_t r = 0; r < n; r++)
            low[r] = POS_INF;
        for (ptrdiff_t c = 0; c < in->cols; c++) {
            lowest_bits(in->data[c] + r0, n, low);
            for (ptrdiff_t r = 0; r < n; r++)
                *any_inf |= in->data[c][r0 + r] == POS_INF;
        }
        for (ptrdiff_t r = 0; r < n; r++)
            best = low[r] < best ? low[r] : best;
    }
    return best;
}

/* Whether the positive finite inputs qualify for the exact shortcut, given
 * their unit 2^e (the largest power of two dividing them all) and the
 * estimate of their total: below 2^53 units, and finite.  The estimate
 * decides unless it is within its rounding error of a limit; then an exact
 * integer count of the units decides. */
static int shortcut_is_exact(const matx *in, int e, double sum)
{
    /* total < 2^(53+e) means fewer than 2^53 units. */
    double limit = 53 + e <= 1023 ? pow2(53 + e) : POS_INF;
    /* A sum of n <= 2^31 non-negative terms is within a factor
     * (1 +- 2^-21) of the exact total. */
    const double slack = 1.0 / (1 << 20);
    if (sum < POS_INF && sum < limit * (1.0 - slack) && sum < DBL_MAX * (1.0 - slack))
        return 1;
    if (sum > limit * (1.0 + slack))
        return 0;
    /* Too close to call: count the units exactly.  Here every value is below
     * 2^54 units, so x * 2^-e is an exact integer; two scalings keep 2^-e
     * representable. */
    int s1 = -e / 2, s2 = -e - s1;
    double f1 = pow2(s1), f2 = pow2(s2);
    const uint64_t cap = (uint64_t)1 << 53;
    uint64_t total = 0;
    for (ptrdiff_t c = 0; c < in->cols; c++) {
        const double *col = in->data[c];
        for (ptrdiff_t r = 0; r < in->rows; r++) {
            double x = col[r];
            if (x > 0 && x < POS_INF) {
                total += (uint64_t)(x * f1 * f2);
                if (total >= cap)
                    return 0;
            }
        }
    }
    /* total * 2^e must not exceed the largest double: with fewer than 2^53
     * units that holds for every e <= 971, beyond it the units are fewer. */
    return e <= 971 || total < ((uint64_t)1 << (1024 - e));
}

/* ---- the general path ----------------------------------------------------- */

/* The quotients of nl lanes, stored where the count is positive. */
static ALWAYS_INLINE void lane_store(const double *s, const double *c, double *d, int nl)
{
    double q[WIDE_LANES];
    int all = 1;
    for (int l = 0; l < nl; l++) {
        q[l] = s[l] / c[l];
        all &= c[l] > 0;
    }
    if (all) {
        for (int l = 0; l < nl; l++)
            d[l] = q[l];
    } else {
        for (int l = 0; l < nl; l++)
            if (c[l] > 0)
                d[l] = q[l];
    }
}

/* Output rows i0..i0+LANES-1 of one output column whose clipped columns are
 * m0..m1, each lane in the order of the straightforward loop.  p[m * stride
 * + k] is the positive part of input (k, m), zeros beyond the rows. */
static void lane_block(const double *p, ptrdiff_t stride, ptrdiff_t i0,
                       ptrdiff_t dk_lo, ptrdiff_t dk_hi, ptrdiff_t m0,
                       ptrdiff_t m1, double s[LANES])
{
    double acc[LANES];
    for (int l = 0; l < LANES; l++)
        acc[l] = 0.0;
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
        const double *q = p + m0 * stride + i0 + dk;
        for (ptrdiff_t m = m0; m <= m1; m++, q += stride)
            for (int l = 0; l < LANES; l++)
                acc[l] += q[l];
    }
    for (int l = 0; l < LANES; l++)
        s[l] = acc[l];
}

/* The band of indices whose clipped range [i-h, i+h] covers all of 0..n-1:
 * [lo, hi]; empty (lo > hi) unless h is at least about n/2. */
static void full_band(ptrdiff_t n, ptrdiff_t h, ptrdiff_t *lo, ptrdiff_t *hi)
{
    *lo = n - 1 - h < 0 ? 0 : n - 1 - h;
    *hi = h < n - 1 ? h : n - 1;
}

/* The general path over the output rows r0..r1-1: the positive part of the
 * input rows they need, padded, and their positive indicators; the counts
 * from the box pass; then the sums lane block by lane block.  When r0..r1-1
 * are all the rows and hold a full band (rows sharing one row range), the
 * band is computed once and copied. */
static void general_strip(const matx *in, matx *out, int hr, int hc, box_scratch *bx,
                          ptrdiff_t r0, ptrdiff_t r1, double *counts, double *padded,
                          double *indic)
{
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = LANES - 1;
    const ptrdiff_t nr = r1 - r0;
    ptrdiff_t a = r0 - hr < 0 ? 0 : r0 - hr;
    ptrdiff_t b = r1 + hr > rows ? rows : r1 + hr;
    const ptrdiff_t stride = odd_lines((b - a) + 2 * pad);
    for (ptrdiff_t c = 0; c < cols; c++) {
        double *d = padded + c * stride, *f = indic + c * stride;
        const double *x = in->data[c] + a;
        for (ptrdiff_t r = 0; r < pad; r++)
            d[r] = d[pad + (b - a) + r] = 0.0;
        for (ptrdiff_t r = 0; r < b - a; r++) {
            d[pad + r] = x[r] > 0 ? x[r] : 0.0;
            f[pad + r] = x[r] > 0 ? 1.0 : 0.0;
        }
    }
    /* p0[m * stride + k] is the positive part of input (k, m); the box pass
     * counts from the indicators beside it. */
    const double *p0 = padded + pad - a;
    bx->cpad = indic + pad - a;
    bx->cstride = stride;
    box_pass(in, out, counts, hr, hc, BOX_COUNT, bx, NULL, r0, r1);
    bx->cpad = NULL;

    /* Rows (columns) inside the full band all share one neighbourhood row
     * range (column range): compute the first of them, copy it to the rest. */
    ptrdiff_t rb_lo, rb_hi, cb_lo, cb_hi;
    full_band(rows, hr, &rb_lo, &rb_hi);
    full_band(cols, hc, &cb_lo, &cb_hi);
    ptrdiff_t row_end[2], row_start[2], col_start[2], col_end[2];
    int nrr = 1, ncr = 1;
    row_start[0] = r0;
    row_end[0] = r1;
    if (rb_lo < rb_hi && r0 == 0 && r1 == rows) {
        row_end[0] = rb_lo + 1;
        row_start[1] = rb_hi + 1;
        row_end[1] = rows;
        nrr = 2;
    }
    col_start[0] = 0;
    col_end[0] = cols;
    if (cb_lo < cb_hi) {
        col_end[0] = cb_lo + 1;
        col_start[1] = cb_hi + 1;
        col_end[1] = cols;
        ncr = 2;
    }

    double s[LANES];
    for (int rr = 0; rr < nrr; rr++) {
        for (ptrdiff_t i0 = row_start[rr]; i0 < row_end[rr]; i0 += LANES) {
            ptrdiff_t nl = row_end[rr] - i0 < LANES ? row_end[rr] - i0 : LANES;
            /* Union of the lanes' clipped row offsets; padding absorbs the
             * rest. */
            ptrdiff_t dk_lo = -(ptrdiff_t)hr > -(i0 + LANES - 1) ? -(ptrdiff_t)hr : -(i0 + LANES - 1);
            ptrdiff_t dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
            for (int cr = 0; cr < ncr; cr++) {
                for (ptrdiff_t j = col_start[cr]; j < col_end[cr]; j++) {
                    ptrdiff_t m0 = j - hc < 0 ? 0 : j - hc;
                    ptrdiff_t m1 = j + hc > cols - 1 ? cols - 1 : j + hc;
                    lane_block(p0, stride, i0, dk_lo, dk_hi, m0, m1, s);
                    const double *cnt = counts + j * nr + (i0 - r0);
                    double *o = out->data[j] + i0;
                    if (nl == LANES)
                        lane_store(s, cnt, o, LANES); /* vector code, constant width */
                    else
                        lane_store(s, cnt, o, (int)nl);
                }
            }
        }
    }
    /* Copies: first the band columns (computed rows), then the band rows
     * (every column).  An element is written exactly when its
     * representative's count is positive, which is its own count. */
    if (ncr == 2) {
        const double *cnt = counts + cb_lo * nr - r0;
        const double *src = out->data[cb_lo];
        for (ptrdiff_t j = cb_lo + 1; j <= cb_hi; j++) {
            double *o = out->data[j];
            for (int rr = 0; rr < nrr; rr++)
                for (ptrdiff_t i = row_start[rr]; i < row_end[rr]; i++)
                    if (cnt[i] > 0)
                        o[i] = src[i];
        }
    }
    if (nrr == 2) {
        for (ptrdiff_t j = 0; j < cols; j++) {
            double *o = out->data[j];
            if (counts[j * nr + rb_lo] > 0)
                for (ptrdiff_t i = rb_lo + 1; i <= rb_hi; i++)
                    o[i] = o[rb_lo];
        }
    }
}

/* ---- the general path, streamed column by column ---------------------------- */

/* Wide lane blocks of the streamed general path (AVX2: 32 lanes in eight
 * 4-double registers), chosen at run time where the processor has them. */
#if defined(__GNUC__) && defined(__x86_64__) && !defined(FILL_PLAIN_ONLY)
#define HAVE_WIDE 1
#define TARGET_WIDE __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define HAVE_WIDE 0
#define TARGET_WIDE
#endif

/* Output rows i0..i0+nl-1 (nl lanes, a constant where this is inlined) of
 * one output column whose clipped columns are col[0..nm-1] (padded columns,
 * row k at col[m][k]), each lane in the order of the straightforward loop.
 * Only inlined into the small out-of-line functions below: inlined into a
 * loop around it, the compiler vectorises across the columns instead of the
 * lanes (gathers, spills). */
static ALWAYS_INLINE void lane_sums(const double *const *col, ptrdiff_t nm, ptrdiff_t i0,
                                    ptrdiff_t dk_lo, ptrdiff_t dk_hi, double *s, int nl)
{
    double acc[WIDE_LANES];
    for (int l = 0; l < nl; l++)
        acc[l] = 0.0;
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++)
        for (ptrdiff_t m = 0; m < nm; m++) {
            const double *restrict q = col[m] + i0 + dk;
            for (int l = 0; l < nl; l++)
                acc[l] += q[l];
        }
    for (int l = 0; l < nl; l++)
        s[l] = acc[l];
}

static NOINLINE void lane_block_cols(const double *const *col, ptrdiff_t nm, ptrdiff_t i0,
                                     ptrdiff_t dk_lo, ptrdiff_t dk_hi, double *s)
{
    lane_sums(col, nm, i0, dk_lo, dk_hi, s, LANES);
}

#if HAVE_WIDE
/* The same for WIDE_LANES lanes, written out in 4-double registers (left to
 * itself the compiler vectorises across the columns here). */
static NOINLINE TARGET_WIDE void lane_block_cols_wide(const double *const *col, ptrdiff_t nm,
                                                      ptrdiff_t i0, ptrdiff_t dk_lo,
                                                      ptrdiff_t dk_hi, double *s)
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0,
            a7 = a0;
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++)
        for (ptrdiff_t m = 0; m < nm; m++) {
            const double *q = col[m] + i0 + dk;
            a0 = _mm256_add_pd(a0, _mm256_loadu_pd(q));
            a1 = _mm256_add_pd(a1, _mm256_loadu_pd(q + 4));
            a2 = _mm256_add_pd(a2, _mm256_loadu_pd(q + 8));
            a3 = _mm256_add_pd(a3, _mm256_loadu_pd(q + 12));
            a4 = _mm256_add_pd(a4, _mm256_loadu_pd(q + 16));
            a5 = _mm256_add_pd(a5, _mm256_loadu_pd(q + 20));
            a6 = _mm256_add_pd(a6, _mm256_loadu_pd(q + 24));
            a7 = _mm256_add_pd(a7, _mm256_loadu_pd(q + 28));
        }
    _mm256_storeu_pd(s, a0);
    _mm256_storeu_pd(s + 4, a1);
    _mm256_storeu_pd(s + 8, a2);
    _mm256_storeu_pd(s + 12, a3);
    _mm256_storeu_pd(s + 16, a4);
    _mm256_storeu_pd(s + 20, a5);
    _mm256_storeu_pd(s + 24, a6);
    _mm256_storeu_pd(s + 28, a7);
}
#endif

#if HAVE_WIDE
/* Elements t..t+3 where n > 0 and the lane is on in `lanes`. */
static ALWAYS_INLINE TARGET_WIDE void quotients4_masked(const double *s, const double *n,
                                                        double *o, ptrdiff_t t, __m256i lanes)
{
    __m256d c = _mm256_loadu_pd(n + t);
    __m256d q = _mm256_div_pd(_mm256_loadu_pd(s + t), c);
    __m256i gt = _mm256_castpd_si256(_mm256_cmp_pd(c, _mm256_setzero_pd(), _CMP_GT_OQ));
    _mm256_maskstore_pd(o + t, _mm256_and_si256(gt, lanes), q);
}

/* o[i] = s[i] / n[i] where n[i] > 0, for i in 0..len-1; nothing else is
 * written (masked stores).  With `stream` set, runs of four written elements
 * at 32-byte aligned addresses bypass the cache: an output far larger than
 * the cache is not read in just to be overwritten.  (The caller fences.) */
static NOINLINE TARGET_WIDE void quotients_wide(const double *s, const double *n, double *o,
                                                ptrdiff_t len, int stream)
{
    const __m256i idx = _mm256_set_epi64x(3, 2, 1, 0), all = _mm256_set1_epi64x(-1);
    if (len < 4) {
        for (ptrdiff_t i = 0; i < len; i++)
            if (n[i] > 0)
                o[i] = s[i] / n[i];
        return;
    }
    ptrdiff_t i = 0;
    if (stream) {
        /* Up to the first 32-byte boundary: lanes 0..h-1 of one vector. */
        ptrdiff_t h = (ptrdiff_t)((32 - ((uintptr_t)o & 31)) & 31) / (ptrdiff_t)sizeof(double);
        if (h > 0)
            quotients4_masked(s, n, o, 0, _mm256_cmpgt_epi64(_mm256_set1_epi64x(h), idx));
        i = h;
    }
    for (; i + 4 <= len; i += 4) {
        __m256d c = _mm256_loadu_pd(n + i);
        __m256d q = _mm256_div_pd(_mm256_loadu_pd(s + i), c);
        __m256d gt = _mm256_cmp_pd(c, _mm256_setzero_pd(), _CMP_GT_OQ);
        if (stream && _mm256_movemask_pd(gt) == 15)
            _mm256_stream_pd(o + i, q);
        else
            _mm256_maskstore_pd(o + i, _mm256_castpd_si256(gt), q);
    }
    /* The rest: the last four elements, lanes from i on (the others were
     * written already, with the same values). */
    if (i < len)
        quotients4_masked(s, n, o, len - 4,
                          _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(i - (len - 4)), idx), all));
}

static TARGET_WIDE void store_fence_wide(void)
{
    _mm_sfence();
}
#endif

/* One block of nl rows of output column j from row i0 (fewer rows left when
 * i0 + nl > r1: those lanes are computed and dropped). */
static ALWAYS_INLINE void stream_block(const double *const *col, ptrdiff_t nm, const double *cnt,
                                       double *o, ptrdiff_t rows, int hr, ptrdiff_t r0,
                                       ptrdiff_t r1, ptrdiff_t i0, int nl)
{
    double s[WIDE_LANES];
    /* Union of the lanes' clipped row offsets; padding absorbs the rest. */
    ptrdiff_t dk_lo = -(ptrdiff_t)hr > -(i0 + nl - 1) ? -(ptrdiff_t)hr : -(i0 + nl - 1);
    ptrdiff_t dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
    lane_block_cols(col, nm, i0, dk_lo, dk_hi, s);
    const double *c = cnt + (i0 - r0);
    double *d = o + i0;
    if (i0 + nl <= r1) {
        lane_store(s, c, d, nl);
    } else {
        for (ptrdiff_t l = 0; l < r1 - i0; l++)
            if (c[l] > 0)
                d[l] = s[l] / c[l];
    }
}

/* Output column j for the strip rows r0..r1-1, written where the count is
 * positive; col[m] are its clipped columns, padded by at least LANES-1 rows
 * (WIDE_LANES-1 for the wide variant). */
static NOINLINE void stream_column(const double *const *col, ptrdiff_t nm, const double *cnt,
                                   double *o, ptrdiff_t rows, int hr, ptrdiff_t r0, ptrdiff_t r1)
{
    for (ptrdiff_t i0 = r0; i0 < r1; i0 += LANES)
        stream_block(col, nm, cnt, o, rows, hr, r0, r1, i0, LANES);
}

#if HAVE_WIDE
/* The wide variant: the sums of the whole column go to `sums` (the strip's
 * rows, rounded up to whole blocks), then the quotients in one sweep. */
static NOINLINE TARGET_WIDE void stream_column_wide(const double *const *col, ptrdiff_t nm,
                                                    const double *cnt, double *o, ptrdiff_t rows,
                                                    int hr, ptrdiff_t r0, ptrdiff_t r1,
                                                    double *sums, int stream)
{
    for (ptrdiff_t i0 = r0; i0 < r1; i0 += WIDE_LANES) {
        ptrdiff_t dk_lo = -(ptrdiff_t)hr > -(i0 + WIDE_LANES - 1) ? -(ptrdiff_t)hr : -(i0 + WIDE_LANES - 1);
        ptrdiff_t dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
        lane_block_cols_wide(col, nm, i0, dk_lo, dk_hi, sums + (i0 - r0));
    }
    quotients_wide(sums, cnt, o + r0, r1 - r0, stream);
}
#endif

/* Vertical counts of one column from its padded positive indicators f:
 * v[i] = f[i-hr] + ... + f[i+hr] (how many of those rows hold a positive
 * value), for i in 0..n-1 rounded up to whole lane blocks. */
static NOINLINE void vertical_counts(const double *f, int hr, ptrdiff_t n, double *restrict v)
{
    for (ptrdiff_t i0 = 0; i0 < n; i0 += LANES) {
        double acc[LANES];
        for (int l = 0; l < LANES; l++)
            acc[l] = 0.0;
        for (ptrdiff_t dk = -hr; dk <= hr; dk++) {
            const double *restrict q = f + i0 + dk;
            for (int l = 0; l < LANES; l++)
                acc[l] += q[l];
        }
        for (int l = 0; l < LANES; l++)
            v[i0 + l] = acc[l];
    }
}

/* One input column made into its padded slot: the positive part p and the
 * positive indicators f over the rows a..b-1, zeros on lo..a-1 and b..hi-1
 * (p and f indexed by matrix row). */
static ALWAYS_INLINE void pad_column(const double *restrict x, double *restrict p,
                                     double *restrict f, ptrdiff_t lo, ptrdiff_t a,
                                     ptrdiff_t b, ptrdiff_t hi)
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

static NOINLINE void pad_column_plain(const double *restrict x, double *restrict p,
                                      double *restrict f, ptrdiff_t lo, ptrdiff_t a,
                                      ptrdiff_t b, ptrdiff_t hi)
{
    pad_column(x, p, f, lo, a, b, hi);
}

#if HAVE_WIDE
static NOINLINE TARGET_WIDE void pad_column_wide(const double *restrict x, double *restrict p,
                                                 double *restrict f, ptrdiff_t lo, ptrdiff_t a,
                                                 ptrdiff_t b, ptrdiff_t hi)
{
    pad_column(x, p, f, lo, a, b, hi);
}

/* vertical_counts for WIDE_LANES rows at a time, with the window's move
 * folded in: cnt += v - vo (vo the leaving column's, or NULL).  Used for
 * counts (small whole numbers), and by the exact shortcut for its sums as
 * well: exact in any order either way. */
static NOINLINE TARGET_WIDE void vertical_counts_wide(const double *f, int hr, ptrdiff_t n,
                                                      double *v, double *cnt,
                                                      const double *vo)
{
    for (ptrdiff_t i0 = 0; i0 < n; i0 += WIDE_LANES) {
        __m256d a[WIDE_LANES / 4];
        for (int g = 0; g < WIDE_LANES / 4; g++)
            a[g] = _mm256_setzero_pd();
        for (ptrdiff_t dk = -hr; dk <= hr; dk++)
            for (int g = 0; g < WIDE_LANES / 4; g++)
                a[g] = _mm256_add_pd(a[g], _mm256_loadu_pd(f + i0 + dk + 4 * g));
        for (int g = 0; g < WIDE_LANES / 4; g++) {
            double *c = cnt + i0 + 4 * g;
            __m256d t = _mm256_add_pd(_mm256_loadu_pd(c), a[g]);
            if (vo)
                t = _mm256_sub_pd(t, _mm256_loadu_pd(vo + i0 + 4 * g));
            _mm256_storeu_pd(v + i0 + 4 * g, a[g]);
            _mm256_storeu_pd(c, t);
        }
    }
}

/* The vertical sums of two padded columns (fp: positive finite parts, fc:
 * indicators) for the taller neighbourhoods of the exact shortcut, sliding
 * down the rows instead of added directly: O(1) per row whatever hr.  The
 * four-row sums Q[s] = f[s-3] + f[s-2] + f[s-1] + f[s] are made first (into
 * qp, qc); then, four rows at a time,
 *
 *     v[t..t+3] = v[t-4..t-1] + (Q[t+hr..t+hr+3] - Q[t-hr-1..t-hr+2])
 *
 * e.g. hr = 7, the lane of row t: rows t-7..t+7 = rows t-11..t+3 (the lane's
 * last value) + rows t+4..t+7 - rows t-11..t-8.  The first four rows are
 * added directly.  The window's move is folded in as in vertical_counts_wide
 * (sum += v - vo), and so are the quotients of the finished window, output
 * column o (sum / cnt where cnt > 0, rows 0..n-1; none when o is NULL; with `stream`, runs of
 * four bypass the cache as in quotients_wide).  The steps of four start a
 * row or three early where that puts o + t on a 32-byte boundary: rows -3..-1
 * and n..n+3 of vp, vc, sum and cnt are scratch then (their lanes are never
 * stored to o).  The next input column (`next`) is fetched meanwhile.
 * Every value here is a sum of some of the column's values, or the
 * difference of two: exact under the shortcut, and exact for the indicators
 * always (small whole numbers). */
static NOINLINE TARGET_WIDE void vertical_slide_wide(const double *fp, const double *fc, int hr,
                                                     ptrdiff_t n, double *restrict qp,
                                                     double *restrict qc, double *restrict vp,
                                                     double *restrict vc, double *restrict sum,
                                                     double *restrict cnt, const double *vpo,
                                                     const double *vco, const double *next,
                                                     double *o, int stream)
{
    const __m256i idx = _mm256_set_epi64x(3, 2, 1, 0);
    ptrdiff_t t0 = 0;
    if (stream && ((uintptr_t)o & 7) == 0)
        t0 = -(ptrdiff_t)(((uintptr_t)o >> 3) & 3);
    else
        stream = 0;
    const ptrdiff_t q0 = t0 - hr - 1;
    /* Q over rows q0 .. n+hr+2 (what the loop below reads), Q[s] at q[s - q0]. */
    for (ptrdiff_t s = q0; s < n + hr + 3; s += 4) {
        const double *p = fp + s, *c = fc + s;
        __m256d a = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(p - 3), _mm256_loadu_pd(p - 2)),
                                  _mm256_add_pd(_mm256_loadu_pd(p - 1), _mm256_loadu_pd(p)));
        __m256d b = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(c - 3), _mm256_loadu_pd(c - 2)),
                                  _mm256_add_pd(_mm256_loadu_pd(c - 1), _mm256_loadu_pd(c)));
        _mm256_storeu_pd(qp + (s - q0), a);
        _mm256_storeu_pd(qc + (s - q0), b);
    }
    __m256d sp = _mm256_setzero_pd(), sc = sp;
    for (ptrdiff_t dk = -hr; dk <= hr; dk++) {
        sp = _mm256_add_pd(sp, _mm256_loadu_pd(fp + t0 + dk));
        sc = _mm256_add_pd(sc, _mm256_loadu_pd(fc + t0 + dk));
    }
    /* Entering rows end at t+hr, leaving ones at t-hr-1. */
    const double *qpn = qp + hr - q0, *qcn = qc + hr - q0, *qpo = qp - q0 - hr - 1,
                 *qco = qc - q0 - hr - 1;
    for (ptrdiff_t t = t0; t < n; t += 4) {
        if ((t & 4) == 0)
            _mm_prefetch((const char *)(next + (t < 0 ? 0 : t)), _MM_HINT_T0);
        if (t > t0) {
            sp = _mm256_add_pd(sp, _mm256_sub_pd(_mm256_loadu_pd(qpn + t), _mm256_loadu_pd(qpo + t)));
            sc = _mm256_add_pd(sc, _mm256_sub_pd(_mm256_loadu_pd(qcn + t), _mm256_loadu_pd(qco + t)));
        }
        __m256d ts = _mm256_add_pd(_mm256_loadu_pd(sum + t), sp);
        __m256d tc = _mm256_add_pd(_mm256_loadu_pd(cnt + t), sc);
        if (vpo) {
            ts = _mm256_sub_pd(ts, _mm256_loadu_pd(vpo + t));
            tc = _mm256_sub_pd(tc, _mm256_loadu_pd(vco + t));
        }
        _mm256_storeu_pd(vp + t, sp);
        _mm256_storeu_pd(vc + t, sc);
        _mm256_storeu_pd(sum + t, ts);
        _mm256_storeu_pd(cnt + t, tc);
        if (!o)
            continue; /* not a finished window yet */
        __m256d q = _mm256_div_pd(ts, tc);
        __m256d gt = _mm256_cmp_pd(tc, _mm256_setzero_pd(), _CMP_GT_OQ);
        if (t >= 0 && t + 4 <= n) {
            if (stream && _mm256_movemask_pd(gt) == 15)
                _mm256_stream_pd(o + t, q);
            else
                _mm256_maskstore_pd(o + t, _mm256_castpd_si256(gt), q);
        } else {
            /* Lanes of rows 0..n-1 only: t + l >= 0 and t + l < n. */
            __m256i rows_in = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(-t), idx),
                                             _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - t), idx));
            _mm256_maskstore_pd(o + t, _mm256_and_si256(_mm256_castpd_si256(gt), rows_in), q);
        }
    }
}
#endif

/* The general path without full bands, strip of rows by strip: the input
 * columns are made into padded positive parts one by one as they enter a
 * ring of 2 hc + 2 slots, each with its vertical counts (positive values in
 * rows i-hr..i+hr, clipped); the count of output column j slides along with
 * the columns (those counts are small integers: exact in any order).  Once
 * column j+hc is in, output column j is computed from the slots of columns
 * j-hc..j+hc.  Everything a strip touches stays in cache, and each input
 * column is read front to back.  Returns 0 when the memory cannot be had. */
static int general_stream(const matx *in, matx *out, int hr, int hc)
{
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = WIDE_LANES - 1;
    const ptrdiff_t ring = 2 * (ptrdiff_t)hc + 2, edge = hr + pad;
#if HAVE_WIDE
    const int wide = __builtin_cpu_supports("avx2");
    /* An output of more than STREAM_STORE_BYTES is written past the cache. */
    const int stream = (double)rows * (double)cols * sizeof(double) > STREAM_STORE_BYTES;
#endif
    ptrdiff_t strip = GENERAL_RING_BYTES / (ptrdiff_t)(2 * sizeof(double)) / ring - 2 * edge;
    ptrdiff_t least = 4 * (ptrdiff_t)hr > 4 * LANES ? 4 * (ptrdiff_t)hr : 4 * LANES;
    strip = strip > least ? strip : least;
    strip -= strip % WIDE_LANES;
    strip = strip < rows ? strip : rows;
    const ptrdiff_t slot = odd_lines(strip + 2 * edge), vslot = odd_lines(strip + WIDE_LANES);
    double *vals = malloc(sizeof(double) * (size_t)(ring * (slot + vslot) + 2 * vslot + slot));
    const double **col = malloc(sizeof(double *) * (size_t)(2 * hc + 1));
    if (!vals || !col) {
        free(vals);
        free(col);
        return 0;
    }
    double *vcs = vals + ring * slot, *cnt = vcs + ring * vslot, *ind = cnt + vslot;
#if HAVE_WIDE
    double *sums = ind + slot;
#endif
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += strip) {
        const ptrdiff_t r1 = r0 + strip < rows ? r0 + strip : rows, nr = r1 - r0;
        const ptrdiff_t a = r0 - hr < 0 ? 0 : r0 - hr;
        const ptrdiff_t b = r1 + hr > rows ? rows : r1 + hr;
        /* Slot row t holds matrix row r0 - edge + t; rows outside the
         * matrix (and beyond the strip's need) are zeros. */
        const ptrdiff_t lo = r0 - edge, hi = r1 + edge;
        for (ptrdiff_t r = 0; r < nr; r++)
            cnt[r] = 0.0;
        for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
            /* Column c_in enters (made into its slot, with its vertical
             * counts), and the count window moves: c_in enters, c_in-2hc-1
             * leaves. */
            const double *vi = c_in < cols ? vcs + (c_in % ring) * vslot : NULL;
            const double *vo = c_in - 2 * hc - 1 >= 0 ? vcs + ((c_in - 2 * hc - 1) % ring) * vslot : NULL;
            int moved = 0;
            if (vi) {
                double *p = vals + (c_in % ring) * slot - lo, *f = ind - lo;
                double *v = vcs + (c_in % ring) * vslot;
                const double *x = in->data[c_in];
#if HAVE_WIDE
                if (wide) {
                    pad_column_wide(x, p, f, lo, a, b, hi);
                    vertical_counts_wide(f + r0, hr, nr, v, cnt, vo);
                    moved = 1;
                }
#endif
                if (!moved) {
                    pad_column_plain(x, p, f, lo, a, b, hi);
                    vertical_counts(f + r0, hr, nr, v);
                }
            }
            if (moved) {
                /* The wide counts moved the window already. */
            } else if (vi && vo) {
                for (ptrdiff_t r = 0; r < nr; r++)
                    cnt[r] = cnt[r] + vi[r] - vo[r];
            } else if (vi) {
                for (ptrdiff_t r = 0; r < nr; r++)
                    cnt[r] += vi[r];
            } else if (vo) {
                for (ptrdiff_t r = 0; r < nr; r++)
                    cnt[r] -= vo[r];
            }
            ptrdiff_t j = c_in - hc;
            if (j < 0)
                continue;
            ptrdiff_t m0 = j - hc < 0 ? 0 : j - hc;
            ptrdiff_t m1 = j + hc > cols - 1 ? cols - 1 : j + hc;
            for (ptrdiff_t m = m0; m <= m1; m++)
                col[m - m0] = vals + (m % ring) * slot - lo;
#if HAVE_WIDE
            if (wide) {
                stream_column_wide(col, m1 - m0 + 1, cnt, out->data[j], rows, hr, r0, r1, sums, stream);
                continue;
            }
#endif
            stream_column(col, m1 - m0 + 1, cnt, out->data[j], rows, hr, r0, r1);
        }
    }
#if HAVE_WIDE
    if (wide && stream)
        store_fence_wide();
#endif
    free(vals);
    free(col);
    return 1;
}

#if HAVE_WIDE
/* One input column of the streamed exact mean: its positive finite part p
 * and indicators c over the rows a..b-1 (zeros on lo..a-1 and b..hi-1, p
 * and c indexed by matrix row), and the statistics of the strip rows
 * r0..r1-1 as scan_rows gathers them. */
static ALWAYS_INLINE void exact_column(const double *restrict x, double *restrict p,
                                       double *restrict c, ptrdiff_t lo, ptrdiff_t a,
                                       ptrdiff_t b, ptrdiff_t hi, ptrdiff_t r0, ptrdiff_t r1,
                                       double k, double *restrict ssum, double *restrict sflag)
{
    for (ptrdiff_t t = lo; t < a; t++)
        p[t] = c[t] = 0.0;
    for (ptrdiff_t t = a; t < b; t++) {
        double v = x[t];
        int ok = (v > 0) & (v < POS_INF);
        p[t] = ok ? v : 0.0;
        c[t] = ok ? 1.0 : 0.0;
    }
    for (ptrdiff_t t = b; t < hi; t++)
        p[t] = c[t] = 0.0;
    for (ptrdiff_t i = r0; i < r1; i++) {
        double t = (p[i] + k) - k;
        ssum[i - r0] += p[i];
        sflag[i - r0] = sflag[i - r0] + (t != p[i] ? 1.0 : 0.0) + (x[i] == POS_INF ? 1.0 : 0.0);
    }
}

static NOINLINE TARGET_WIDE void exact_column_wide(const double *restrict x, double *restrict p,
                                                   double *restrict c, ptrdiff_t lo, ptrdiff_t a,
                                                   ptrdiff_t b, ptrdiff_t hi, ptrdiff_t r0,
                                                   ptrdiff_t r1, double k, double *restrict ssum,
                                                   double *restrict sflag)
{
    exact_column(x, p, c, lo, a, b, hi, r0, r1, k, ssum, sflag);
}

#endif

#if HAVE_WIDE
/* The exact shortcut's mean, streamed like the general path (AVX2 only:
 * with the portable code the box pass is faster): each input column's
 * positive finite part p and its indicators c (padded with zeros), their
 * vertical sums over rows i-hr..i+hr (direct, or sliding beyond
 * EXACT_STREAM_HALF) into a ring of 2 hc + 2 slots, and the window sums S
 * and C sliding along the columns.
 * Under the shortcut every one of these sums is exact, so this order gives
 * the same bits as any other.  The statistics are gathered as the box pass
 * does (each value once, from its strip's rows).  Returns 0 without AVX2 or
 * when the memory cannot be had. */
static int exact_stream(const matx *in, matx *out, int hr, int hc, scan_stats *st)
{
    if (!__builtin_cpu_supports("avx2"))
        return 0;
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = WIDE_LANES - 1;
    const ptrdiff_t ring = 2 * (ptrdiff_t)hc + 2, edge = hr + pad;
    /* An output of more than STREAM_STORE_BYTES is written past the cache. */
    const int stream = (double)rows * (double)cols * sizeof(double) > STREAM_STORE_BYTES;
    ptrdiff_t strip = GENERAL_RING_BYTES / (ptrdiff_t)(2 * sizeof(double)) / ring - 2 * edge;
    if (hr > EXACT_STREAM_HALF) {
        strip = (ptrdiff_t)(EXACT_SLIDE_RING_BYTES / (2 * sizeof(double)) / (double)ring) - WIDE_LANES - 8;
        strip = strip < EXACT_SLIDE_STRIP ? strip : EXACT_SLIDE_STRIP;
    }
    ptrdiff_t least = 4 * (ptrdiff_t)hr > 4 * LANES ? 4 * (ptrdiff_t)hr : 4 * LANES;
    strip = strip > least ? strip : least;
    strip -= strip % WIDE_LANES;
    strip = strip < rows ? strip : rows;
    /* Four spare rows before and after each vertical-sum array (the sliding
     * form's steps may start three rows early). */
    const ptrdiff_t slot = odd_lines(strip + 2 * edge), vslot = odd_lines(strip + WIDE_LANES + 8);
    /* Ring slots of vertical sums (p) and counts (c), S, C, the statistics
     * per strip row, and the padded p and c of the entering column. */
    double *mem = calloc((size_t)(2 * ring * vslot + 4 * vslot + 4 * slot + 8), sizeof(double));
    if (!mem)
        return 0;
    double *vps = mem + 4, *vcs = vps + ring * vslot, *sum = vcs + ring * vslot, *cnt = sum + vslot;
    double *ssum = cnt + vslot, *sflag = ssum + vslot, *pp = sflag + vslot, *pc = pp + slot;
    double *qp = pc + slot, *qc = qp + slot;
    const int slide = hr > EXACT_STREAM_HALF;
    const double k = st->round_unit;
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += strip) {
        const ptrdiff_t r1 = r0 + strip < rows ? r0 + strip : rows, nr = r1 - r0;
        const ptrdiff_t a = r0 - hr < 0 ? 0 : r0 - hr;
        const ptrdiff_t b = r1 + hr > rows ? rows : r1 + hr;
        const ptrdiff_t lo = r0 - edge, hi = r1 + edge;
        for (ptrdiff_t r = 0; r < nr; r++)
            sum[r] = cnt[r] = ssum[r] = sflag[r] = 0.0;
        for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
            const ptrdiff_t si = (c_in % ring) * vslot;
            const ptrdiff_t so = ((c_in - 2 * hc - 1 + ring) % ring) * vslot;
            const int leave = c_in - 2 * hc - 1 >= 0;
            if (c_in < cols) {
                double *p = pp - lo, *c = pc - lo;
                exact_column_wide(in->data[c_in], p, c, lo, a, b, hi, r0, r1, k, ssum, sflag);
                if (slide) {
                    vertical_slide_wide(p + r0, c + r0, hr, nr, qp, qc, vps + si, vcs + si, sum,
                                        cnt, leave ? vps + so : NULL, leave ? vcs + so : NULL,
                                        in->data[c_in + 1 < cols ? c_in + 1 : c_in] + r0,
                                        c_in >= hc ? out->data[c_in - hc] + r0 : NULL, stream);
                } else {
                    vertical_counts_wide(p + r0, hr, nr, vps + si, sum, leave ? vps + so : NULL);
                    vertical_counts_wide(c + r0, hr, nr, vcs + si, cnt, leave ? vcs + so : NULL);
                }
            } else if (leave) {
                const double *po = vps + so, *co = vcs + so;
                for (ptrdiff_t r = 0; r < nr; r++) {
                    sum[r] -= po[r];
                    cnt[r] -= co[r];
                }
            }
            ptrdiff_t j = c_in - hc;
            if (j >= 0 && !(slide && c_in < cols))
                quotients_wide(sum, cnt, out->data[j] + r0, nr, stream);
        }
        for (ptrdiff_t r = 0; r < nr; r++) {
            st->sum += ssum[r];
            st->nflag += sflag[r];
        }
    }
    if (stream)
        store_fence_wide();
    free(mem);
    return 1;
}
#endif

/* ---- the entry ------------------------------------------------------------ */

void fill_positive_mean(const matx *input, matx *output, double size)
{
    int half = mx_side_from_size(size) / 2;
    if (half < 0)
        return;
    const ptrdiff_t rows = input->rows, cols = input->cols;
    if (rows <= 0 || cols <= 0)
        return;
    /* A half-width beyond the matrix clips to the same ranges as M-1 (N-1). */
    int hr = half < rows - 1 ? half : (int)(rows - 1);
    int hc = half < cols - 1 ? half : (int)(cols - 1);

    if (hr == 0 && hc == 0) {
        /* One-element neighbourhoods: x / 1 is x. */
        for (ptrdiff_t c = 0; c < cols; c++) {
            const double *x = input->data[c];
            double *o = output->data[c];
            for (ptrdiff_t r = 0; r < rows; r++)
                if (x[r] > 0)
                    o[r] = x[r];
        }
        return;
    }

    /* Strips tall enough that the window's overlap (2 hr rows) costs little,
     * short enough that a strip's working set stays in cache. */
    box_scratch bx;
    ptrdiff_t per_row = (ptrdiff_t)sizeof(double) * (2 * (2 * (ptrdiff_t)hc + 2) + 2 * GROUP + 2);
    ptrdiff_t strip = BOX_CACHE_BYTES / per_row - 2 * (ptrdiff_t)hr;
    ptrdiff_t least = 8 * (ptrdiff_t)hr > BOX_STRIP ? 8 * (ptrdiff_t)hr : BOX_STRIP;
    strip = strip > least ? strip : least;
    strip = strip < rows ? strip : rows;
    ptrdiff_t ext = strip + 2 * (ptrdiff_t)hr < rows ? strip + 2 * (ptrdiff_t)hr : rows;
    ptrdiff_t ring = 2 * (ptrdiff_t)hc + 1 + GROUP;
    if ((double)ring * (double)ext * 2 * sizeof(double) > BOX_RING_BYTES)
        ring = 0;
    ptrdiff_t slots = ring ? ring : 2 * GROUP;
    ptrdiff_t nb = (strip + 2 * (ptrdiff_t)hr + 1) * GROUP;
    /* Every array, and every ring slot, an odd number of cache lines long, so
     * that the many rows one step reads at the same offset do not all fall
     * into the same cache sets (power-of-two column lengths would). */
    ptrdiff_t slot = odd_lines(ext);
    ptrdiff_t lb = odd_lines(nb), ls = odd_lines(strip);
    size_t total = (size_t)(3 * slot + 2 * slots * slot + 2 * lb + 2 * ls);
    double *block = malloc(sizeof(double) * total);
    if (!block) {
        fill_plain(input, output, half);
        return;
    }
    bx.strip = strip;
    bx.ext = ext;
    bx.slot = slot;
    bx.ring = ring;
    bx.hs = block;
    bx.hc = bx.hs + slot;
    bx.zero = bx.hc + slot;
    bx.ps = bx.zero + slot;
    bx.pc = bx.ps + slots * slot;
    bx.bs = bx.pc + slots * slot;
    bx.bc = bx.bs + lb;
    bx.ssum = bx.bc + lb;
    bx.sflag = bx.ssum + ls;
    bx.cpad = NULL;
    bx.cstride = 0;
    memset(bx.zero, 0, sizeof(double) * (size_t)ext);

    /* Guess the unit from the first column holding a positive finite value;
     * the box pass checks every value against it. */
    double guess = POS_INF, first = 0.0;
    for (ptrdiff_t c = 0; c < cols && guess == POS_INF; c++)
        guess = column_unit(input->data[c], rows, &first);
    int e = guess < POS_INF ? log2_of_pow2(guess) : 0;
    /* That column alone may already hold 2^53 units or more (the true unit
     * is no larger): then the data cannot qualify. */
    int exact = !(guess < POS_INF && e <= 970 && first >= pow2(e + 53));
    scan_stats st = {e <= 971 ? pow2(e + 52) : 0.0, 0.0, 0.0};
    int any_inf = 1;
    if (exact) {
#if HAVE_WIDE
        if (!exact_stream(input, output, hr, hc, &st))
#endif
            box_pass(input, output, NULL, hr, hc, BOX_MEAN, &bx, &st, 0, rows);
        any_inf = st.nflag > 0;
        if (st.nflag > 0 || e > 971) {
            /* Off the guess somewhere, or infinities: the exact unit and
             * whether any +Inf is there. */
            double u = input_unit(input, bx.ssum, bx.strip, &any_inf);
            e = u < POS_INF ? log2_of_pow2(u) : 0;
        }
        /* With no positive finite value at all every sum is +0: exact. */
        if (guess < POS_INF)
            exact = shortcut_is_exact(input, e, st.sum);
    }
    if (exact) {
        if (any_inf)
            box_pass(input, output, NULL, hr, hc, BOX_INF, &bx, NULL, 0, rows);
        free(block);
        return;
    }

    /* The general path: counts from the box pass, sums lane by lane, strip
     * by strip (one strip for all rows when they hold a full band). */
    ptrdiff_t rb_lo, rb_hi, cb_lo, cb_hi;
    full_band(rows, hr, &rb_lo, &rb_hi);
    full_band(cols, hc, &cb_lo, &cb_hi);
    if (rb_lo >= rb_hi && cb_lo >= cb_hi) {
        free(block);
        if (!general_stream(input, output, hr, hc))
            fill_plain(input, output, half);
        return;
    }
    ptrdiff_t rg = rb_lo < rb_hi ? rows : (GENERAL_STRIP > 4 * (ptrdiff_t)hr ? GENERAL_STRIP : 4 * (ptrdiff_t)hr);
    rg = rg < rows ? rg : rows;
    ptrdiff_t ph = rg + 2 * (ptrdiff_t)hr < rows ? rg + 2 * (ptrdiff_t)hr : rows;
    double *counts = malloc(sizeof(double) * (size_t)rg * (size_t)cols);
    size_t np = (size_t)odd_lines(ph + 2 * (LANES - 1)) * (size_t)cols;
    double *padded = malloc(sizeof(double) * 2 * np);
    if (!counts || !padded) {
        free(counts);
        free(padded);
        free(block);
        fill_plain(input, output, half);
        return;
    }
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += rg)
        general_strip(input, output, hr, hc, &bx, r0, r0 + rg < rows ? r0 + rg : rows, counts, padded,
                      padded + np);
    free(block);
    free(counts);
    free(padded);
}
