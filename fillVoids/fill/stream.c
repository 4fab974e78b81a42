/* The streamed general path: the ordered sums (as in banded.c, several
 * output rows side by side, padding absorbing the lanes' clipped ranges)
 * with the input streamed column by column, for every neighbourhood without
 * full bands.  Its column kernels are in the ops table (portable.c,
 * avx2.c).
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

#define WIDE_LANES FILL_WIDE_LANES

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
