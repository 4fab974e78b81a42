/* The streamed general path: the ordered sums (as in banded.c, several
 * output rows side by side, padding absorbing the lanes' clipped ranges)
 * with the input streamed column by column, for every neighbourhood without
 * full bands.  Here too: the portable column kernels and their table.
 *
 * Strip of rows by strip, column m is padded into a ring of 2 hc + 2 slots
 * as it enters, with its vertical counts (positive values in rows
 * i-hr..i+hr, clipped); output columns j-1 and j (j odd) are computed
 * together once column j+hc is in, from the slots of columns j-1-hc..j+hc,
 * and the counts slide along with the columns (add the entering column's,
 * take away the leaving one's: small whole numbers, exact in any order).
 * Every value a block of the pair loads from the columns both use goes into
 * both (each lane still adds its own columns left to right, row offset by
 * row offset): two additions per load, so the adders, not the loads, set
 * the pace (the AVX2 kernel runs one column's additions on the multiply
 * units as v * 1 + b, the same bits).  While a pair is computed, the two
 * input columns padded next are fetched towards the cache (fill_ahead), so
 * the pads do not wait for memory.  Blocks are a few rows tall so that
 * what one row offset reads of all 2 hc + 2 columns stays in the L1 cache
 * (the next offset reads the same lines, one row on), even at side 101.  A
 * strip is as tall as keeps the ring within the options' ring_bytes, so
 * everything but the input and the output stays in cache, and each input
 * column is read front to back.
 *
 *     c_in:   0   1   2   3   4   5  ...        (hc = 1, ring of 4 slots)
 *     slot:   0   1   2   3   0   1
 *     output column j = c_in - 1 is made from slots of c_in-2 .. c_in (and
 *     with j odd, j-1 from c_in-3 .. c_in-1 in the same blocks); its counts
 *     += counts of c_in, -= counts of c_in - 3
 *
 * The AVX2 table (avx2.c) computes 4 FILL_WIDE_PAIR_VECS rows per block and
 * may write a large output with stores that bypass the cache. */
#include "fillVoids/fill/fill_paths.h"

#include <stdlib.h>
#include <string.h>

#define LANES FILL_LANES
#define WIDE_LANES FILL_WIDE_LANES
#define PAIR_LANES FILL_PAIR_LANES

/* The sums of one block: output rows i0..i0+nl-1 (nl lanes, a constant
 * where this is inlined) of two neighbouring output columns A and B (B one
 * to the right of A), each lane in the order of the straightforward loop.
 * col[0..e-1] are the padded columns of the union of their clipped ranges
 * (row k of col[t] at col[t][k]): A's are t = 0..q-1, B's t = p..e-1 (p and
 * e - q are 0 or 1; p = q = e: A alone).  Each value loaded for p <= t < q
 * goes into both:
 *
 *     hc = 1, interior:   t = 0     1     2     3
 *                         A +=  c0    c1    c2
 *                         B +=        c1    c2    c3     (4 loads, 6 adds)
 *
 * For each row offset dk (top to bottom) A's lanes add t = 0..q-1 and B's
 * t = p..e-1, left to right: each lane's own order is unchanged.  Only
 * inlined into the small out-of-line function below: inlined into a loop
 * around it, the compiler vectorises across the columns instead of the
 * lanes (gathers, spills). */
FILL_INLINE void pair_sums(const double *const *col, ptrdiff_t p, ptrdiff_t q, ptrdiff_t e,
                           ptrdiff_t i0, ptrdiff_t dk_lo, ptrdiff_t dk_hi, double *sa, double *sb,
                           int nl)
{
    double a[PAIR_LANES], b[PAIR_LANES];
    for (int l = 0; l < nl; l++)
        a[l] = b[l] = 0.0;
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
        ptrdiff_t t = 0;
        for (; t < p; t++) {
            const double *restrict x = col[t] + i0 + dk;
            for (int l = 0; l < nl; l++)
                a[l] += x[l];
        }
        for (; t < q; t++) {
            const double *restrict x = col[t] + i0 + dk;
            for (int l = 0; l < nl; l++) {
                double v = x[l];
                a[l] += v;
                b[l] += v;
            }
        }
        for (; t < e; t++) {
            const double *restrict x = col[t] + i0 + dk;
            for (int l = 0; l < nl; l++)
                b[l] += x[l];
        }
    }
    for (int l = 0; l < nl; l++) {
        sa[l] = a[l];
        sb[l] = b[l];
    }
}

/* The lanes of one block below r1 (left of them), stored where the count is
 * positive. */
FILL_INLINE void block_store(const double *s, const double *c, double *d, ptrdiff_t left, int nl)
{
    if (left >= nl)
        fill_lane_store(s, c, d, nl);
    else
        fill_quotients(s, c, d, left);
}

/* fill_fetch_lines kept out of line: inlined, it costs the block loop
 * below its vector code. */
static FILL_NOINLINE void fetch_lines(fill_ahead ahead, ptrdiff_t l, ptrdiff_t per)
{
    fill_fetch_lines(ahead, l, per);
}

/* fill_ops.stream_pair, PAIR_LANES rows at a time (no cache bypass, no
 * scratch). */
static FILL_NOINLINE void stream_pair(const double *const *col, ptrdiff_t p, ptrdiff_t q,
                                      ptrdiff_t e, const double *ca, const double *cb, double *oa,
                                      double *ob, ptrdiff_t rows, int hr, ptrdiff_t r0,
                                      ptrdiff_t r1, double *sums, ptrdiff_t sums_stride,
                                      int bypass, fill_ahead ahead)
{
    (void)sums;
    (void)sums_stride;
    (void)bypass;
    const ptrdiff_t per = fill_fetch_per(ahead, (r1 - r0 + PAIR_LANES - 1) / PAIR_LANES);
    for (ptrdiff_t i0 = r0, l = 0; i0 < r1; i0 += PAIR_LANES, l += per) {
        fetch_lines(ahead, l, per);
        double sa[PAIR_LANES], sb[PAIR_LANES];
        ptrdiff_t dk_lo, dk_hi;
        fill_lane_offsets(rows, hr, i0, PAIR_LANES, &dk_lo, &dk_hi);
        pair_sums(col, p, q, e, i0, dk_lo, dk_hi, sa, sb, PAIR_LANES);
        block_store(sa, ca + (i0 - r0), oa + i0, r1 - i0, PAIR_LANES);
        if (ob)
            block_store(sb, cb + (i0 - r0), ob + i0, r1 - i0, PAIR_LANES);
    }
}

/* fill_ops.vertical_sums, LANES rows at a time; beyond
 * FILL_COUNT_SLIDE_HALF sliding down the column four rows at a time, O(1)
 * per row: lane l of v[i..i+3] from lane l of v[i-4..i-1], plus rows
 * i+l+hr-3 .. i+l+hr, minus rows i+l-hr-4 .. i+l-hr-1 (used there for
 * counts only: small whole numbers, exact in any order). */
static FILL_NOINLINE void vertical_sums(const double *f, int hr, ptrdiff_t n, double *restrict v,
                                        double *restrict acc, const double *vo)
{
    if (hr > FILL_COUNT_SLIDE_HALF) {
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (ptrdiff_t dk = -hr; dk <= hr; dk++)
            for (int l = 0; l < 4; l++)
                s[l] += f[dk + l];
        for (ptrdiff_t i = 0; i < n; i += 4) {
            for (int l = 0; l < 4 && i > 0; l++) {
                const double *e = f + i + l + hr, *o = f + i + l - hr - 1;
                s[l] += (e[-3] + e[-2] + e[-1] + e[0]) - (o[-3] + o[-2] + o[-1] + o[0]);
            }
            for (int l = 0; l < 4; l++)
                v[i + l] = s[l];
        }
    }
    for (ptrdiff_t i0 = 0; i0 < n && hr <= FILL_COUNT_SLIDE_HALF; i0 += LANES) {
        double s[LANES];
        for (int l = 0; l < LANES; l++)
            s[l] = 0.0;
        for (ptrdiff_t dk = -hr; dk <= hr; dk++) {
            const double *restrict q = f + i0 + dk;
            for (int l = 0; l < LANES; l++)
                s[l] += q[l];
        }
        for (int l = 0; l < LANES; l++)
            v[i0 + l] = s[l];
    }
    if (vo)
        for (ptrdiff_t r = 0; r < n; r++)
            acc[r] = acc[r] + v[r] - vo[r];
    else
        for (ptrdiff_t r = 0; r < n; r++)
            acc[r] += v[r];
}

static FILL_NOINLINE void pad_column(const double *restrict x, double *restrict p,
                                     double *restrict f, ptrdiff_t lo, ptrdiff_t a, ptrdiff_t b,
                                     ptrdiff_t hi)
{
    fill_pad_column(x, p, f, lo, a, b, hi);
}

/* The portable variant: no cache bypass (no fence), no streamed exact mean
 * (the box pass is faster than a portable stream). */
const fill_ops fill_ops_portable = {pad_column, vertical_sums, stream_pair, NULL,
                                    NULL,       NULL,          NULL};

rt_status fill_streamed(const matx *in, matx *out, int hr, int hc, const fill_ops *ops,
                        const fill_options *opt)
{
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = WIDE_LANES - 1;
    const ptrdiff_t ring = 2 * (ptrdiff_t)hc + 2, edge = hr + pad;
    /* A large output is written past the cache, where the variant can. */
    const int bypass = ops->fence && (double)rows * (double)cols * sizeof(double) > opt->bypass_bytes;
    /* Where the ring cannot stay within ring_bytes, strips are as tall as
     * the window's overlap (2 hr rows), no taller: padding the overlap costs
     * little next to side^2 additions per element, and the ring stays in the
     * L2 cache (at side 101: 102 slots of 264 rows).  Shorter ones, down
     * to FILL_STRIP_FLOOR rows, when the heap refuses those. */
    ptrdiff_t strip = fill_stream_strip(
        (ptrdiff_t)opt->ring_bytes / (ptrdiff_t)(2 * sizeof(double)) / ring - 2 * edge, 2, hr, rows);
    ptrdiff_t slot = 0, vslot = 0;
    /* The ring of slots, the ring of vertical counts, the counts of the
     * current and the previous output column, the entering column's
     * indicators, two columns of sums. */
    double *vals = NULL;
    const double **col = malloc(sizeof(double *) * (size_t)ring);
    for (; col && strip > 0; strip = fill_smaller_strip(strip)) {
        slot = fill_odd_lines(strip + 2 * edge);
        vslot = fill_odd_lines(strip + WIDE_LANES);
        vals = malloc(sizeof(double) * (size_t)(ring * (slot + vslot) + 4 * vslot + slot));
        if (vals)
            break;
    }
    if (!vals || !col) {
        free(vals);
        free(col);
        return RT_OUT_OF_MEMORY;
    }
    double *vcs = vals + ring * slot, *cnt = vcs + ring * vslot, *prev = cnt + vslot;
    double *ind = prev + vslot, *sums = ind + slot;
    rt_status status = RT_DONE;
    for (ptrdiff_t r0 = 0; r0 < rows && status == RT_DONE; r0 += strip) {
        const fill_strip g = fill_strip_at(r0, strip, rows, rows, hr);
        const ptrdiff_t r1 = g.r1, nr = r1 - r0;
        /* Slot row t holds matrix row r0 - edge + t; rows outside the
         * matrix (and beyond the strip's need) are zeros. */
        const ptrdiff_t lo = r0 - edge, hi = r1 + edge;
        for (ptrdiff_t r = 0; r < nr; r++)
            cnt[r] = 0.0;
        for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
            if (rt_stop_asked(&opt->stop)) {
                status = RT_STOPPED;
                break;
            }
            /* Column c_in enters (made into its slot, with its vertical
             * counts), and the count window moves: c_in enters, c_in-2hc-1
             * leaves. */
            const double *vo = c_in - 2 * hc - 1 >= 0 ? vcs + ((c_in - 2 * hc - 1) % ring) * vslot : NULL;
            if (c_in < cols) {
                double *p = vals + (c_in % ring) * slot - lo, *f = ind - lo;
                ops->pad_column(in->data[c_in], p, f, lo, g.a, g.b, hi);
                ops->vertical_sums(f + r0, hr, nr, vcs + (c_in % ring) * vslot, cnt, vo);
            } else if (vo) {
                for (ptrdiff_t r = 0; r < nr; r++)
                    cnt[r] -= vo[r];
            }
            /* Output columns go in pairs (j-1, j) with j odd, the counts of
             * j-1 kept aside meanwhile; a last even column goes alone. */
            const ptrdiff_t j = c_in - hc;
            if (j < 0)
                continue;
            const int single = j % 2 == 0;
            if (single && j < cols - 1) {
                memcpy(prev, cnt, sizeof(double) * (size_t)nr);
                continue;
            }
            const ptrdiff_t ja = single ? j : j - 1;
            const ptrdiff_t m0 = ja - hc < 0 ? 0 : ja - hc;
            const ptrdiff_t m1a = ja + hc > cols - 1 ? cols - 1 : ja + hc;
            const ptrdiff_t m0b = ja + 1 - hc < 0 ? 0 : ja + 1 - hc;
            const ptrdiff_t m1b = ja + 1 + hc > cols - 1 ? cols - 1 : ja + 1 + hc;
            const ptrdiff_t q = m1a - m0 + 1;
            const ptrdiff_t p = single ? q : m0b - m0, e = single ? q : m1b - m0 + 1;
            for (ptrdiff_t t = 0; t < e; t++)
                col[t] = vals + ((m0 + t) % ring) * slot - lo;
            fill_ahead ahead = {{NULL, NULL}, g.b - g.a};
            for (int k = 0; k < 2 && hc >= FILL_FETCH_HALF; k++)
                if (c_in + 1 + k < cols)
                    ahead.x[k] = in->data[c_in + 1 + k] + g.a;
            ops->stream_pair(col, p, q, e, single ? cnt : prev, cnt, out->data[ja],
                             single ? NULL : out->data[ja + 1], rows, hr, r0, r1, sums, vslot,
                             bypass, ahead);
        }
    }
    if (bypass)
        ops->fence();
    free(vals);
    free(col);
    return status;
}
