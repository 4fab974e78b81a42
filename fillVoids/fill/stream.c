/* The streamed general path: the ordered sums (as in banded.c, several
 * output rows side by side, padding absorbing the lanes' clipped ranges)
 * with the input streamed column by column, for every neighbourhood without
 * full bands.  Here too: the portable column kernels and their table.
 *
 * Strip of rows by strip, column m is padded into a ring of 2 hc + 2 slots
 * as it enters, with its vertical counts (positive values in rows
 * i-hr..i+hr, clipped); output column j is computed once column j+hc is in,
 * from the slots of columns j-hc..j+hc, and its counts slide along with the
 * columns (add the entering column's, take away the leaving one's: small
 * whole numbers, exact in any order).  A strip is as tall as keeps the ring
 * within the options' ring_bytes, so everything but the input and the
 * output stays in cache, and each input column is read front to back.
 *
 *     c_in:   0   1   2   3   4   5  ...        (hc = 1, ring of 4 slots)
 *     slot:   0   1   2   3   0   1
 *     output column j = c_in - 1 is made from slots of c_in-2 .. c_in,
 *     its counts += counts of c_in, -= counts of c_in - 3
 *
 * The AVX2 table (avx2.c) computes WIDE_LANES rows per block and may write a
 * large output with stores that bypass the cache. */
#include "fillVoids/fill/fill_paths.h"

#include <stdlib.h>

#define LANES FILL_LANES
#define WIDE_LANES FILL_WIDE_LANES

/* Output rows i0..i0+nl-1 (nl lanes, a constant where this is inlined) of
 * one output column whose clipped columns are col[0..nm-1] (padded columns,
 * row k at col[m][k]), each lane in the order of the straightforward loop.
 * Only inlined into the small out-of-line function below: inlined into a
 * loop around it, the compiler vectorises across the columns instead of the
 * lanes (gathers, spills). */
FILL_INLINE void lane_sums(const double *const *col, ptrdiff_t nm, ptrdiff_t i0, ptrdiff_t dk_lo,
                           ptrdiff_t dk_hi, double *s, int nl)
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

static FILL_NOINLINE void lane_block_cols(const double *const *col, ptrdiff_t nm, ptrdiff_t i0,
                                          ptrdiff_t dk_lo, ptrdiff_t dk_hi, double *s)
{
    lane_sums(col, nm, i0, dk_lo, dk_hi, s, LANES);
}

/* One block of nl rows of output column j from row i0 (fewer rows left when
 * i0 + nl > r1: those lanes are computed and dropped). */
FILL_INLINE void stream_block(const double *const *col, ptrdiff_t nm, const double *cnt,
                              double *o, ptrdiff_t rows, int hr, ptrdiff_t r0, ptrdiff_t r1,
                              ptrdiff_t i0, int nl)
{
    double s[WIDE_LANES];
    /* Union of the lanes' clipped row offsets; padding absorbs the rest. */
    ptrdiff_t dk_lo = -(ptrdiff_t)hr > -(i0 + nl - 1) ? -(ptrdiff_t)hr : -(i0 + nl - 1);
    ptrdiff_t dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
    lane_block_cols(col, nm, i0, dk_lo, dk_hi, s);
    const double *c = cnt + (i0 - r0);
    double *d = o + i0;
    if (i0 + nl <= r1)
        fill_lane_store(s, c, d, nl);
    else
        fill_quotients(s, c, d, r1 - i0);
}

/* fill_ops.stream_column, LANES rows at a time (no cache bypass). */
static FILL_NOINLINE void stream_column(const double *const *col, ptrdiff_t nm,
                                        const double *cnt, double *o, ptrdiff_t rows, int hr,
                                        ptrdiff_t r0, ptrdiff_t r1, double *sums, int bypass)
{
    (void)sums;
    (void)bypass;
    for (ptrdiff_t i0 = r0; i0 < r1; i0 += LANES)
        stream_block(col, nm, cnt, o, rows, hr, r0, r1, i0, LANES);
}

/* fill_ops.vertical_sums, LANES rows at a time. */
static FILL_NOINLINE void vertical_sums(const double *f, int hr, ptrdiff_t n, double *restrict v,
                                        double *restrict acc, const double *vo)
{
    for (ptrdiff_t i0 = 0; i0 < n; i0 += LANES) {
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
const fill_ops fill_ops_portable = {pad_column, vertical_sums, stream_column, NULL,
                                    NULL,       NULL,          NULL};

int fill_streamed(const matx *in, matx *out, int hr, int hc, const fill_ops *ops,
                  const fill_options *opt)
{
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = WIDE_LANES - 1;
    const ptrdiff_t ring = 2 * (ptrdiff_t)hc + 2, edge = hr + pad;
    /* A large output is written past the cache, where the variant can. */
    const int bypass = ops->fence && (double)rows * (double)cols * sizeof(double) > opt->bypass_bytes;
    const ptrdiff_t strip = fill_stream_strip(
        (ptrdiff_t)opt->ring_bytes / (ptrdiff_t)(2 * sizeof(double)) / ring - 2 * edge, hr, rows);
    const ptrdiff_t slot = fill_odd_lines(strip + 2 * edge);
    const ptrdiff_t vslot = fill_odd_lines(strip + WIDE_LANES);
    double *vals = malloc(sizeof(double) * (size_t)(ring * (slot + vslot) + 2 * vslot + slot));
    const double **col = malloc(sizeof(double *) * (size_t)(2 * hc + 1));
    if (!vals || !col) {
        free(vals);
        free(col);
        return 0;
    }
    double *vcs = vals + ring * slot, *cnt = vcs + ring * vslot, *ind = cnt + vslot;
    double *sums = ind + slot;
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += strip) {
        const fill_strip g = fill_strip_at(r0, strip, rows, rows, hr);
        const ptrdiff_t r1 = g.r1, nr = r1 - r0;
        /* Slot row t holds matrix row r0 - edge + t; rows outside the
         * matrix (and beyond the strip's need) are zeros. */
        const ptrdiff_t lo = r0 - edge, hi = r1 + edge;
        for (ptrdiff_t r = 0; r < nr; r++)
            cnt[r] = 0.0;
        for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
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
            ptrdiff_t j = c_in - hc;
            if (j < 0)
                continue;
            ptrdiff_t m0 = j - hc < 0 ? 0 : j - hc;
            ptrdiff_t m1 = j + hc > cols - 1 ? cols - 1 : j + hc;
            for (ptrdiff_t m = m0; m <= m1; m++)
                col[m - m0] = vals + (m % ring) * slot - lo;
            ops->stream_column(col, m1 - m0 + 1, cnt, out->data[j], rows, hr, r0, r1, sums, bypass);
        }
    }
    if (bypass)
        ops->fence();
    free(vals);
    free(col);
    return 1;
}
