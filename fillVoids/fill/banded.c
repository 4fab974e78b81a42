/* The banded general path: the ordered sums, strip of rows by strip over all
 * columns, for neighbourhoods so large that whole bands of rows (columns)
 * share one clipped range.
 *
 * The positive part of the input (x > 0 ? x : +0) is copied into columns
 * padded with LANES-1 zero rows above and below.  One block computes output
 * rows i..i+LANES-1 of one column j, each lane with its own running sum; for
 * every row offset dk (top to bottom) and every column m (left to right)
 * lane l adds P[m][i+l+dk]:
 *
 *     padded column m          dk runs over the union of the lanes'
 *       0  0  0   <- pad       clipped ranges; a lane whose own range is
 *       x0 x1 ..               shorter reads padding there, and adding
 *       .. .. ..               +0.0 to a sum that is >= +0 changes no bit
 *       0  0  0   <- pad
 *     lanes l = 0..LANES-1 read LANES consecutive doubles: one vector load
 *
 * Columns are clipped exactly (the lanes share j).  The counts come from the
 * box pass (FILL_BOX_COUNT).  Rows whose clipped range is the whole column
 * range (and likewise columns) share one neighbourhood: one of them is
 * computed, the others copied.  Worked example, 6 rows, hr = 4: rows 1..4
 * (rb_lo = 1, rb_hi = 4) all reach rows 0..5; row 1 is computed, rows 2..4
 * are copies of it, and in strips of 2 rows the strip 0..1 computes row 1,
 * the strip 2..3 copies it, the strip 4..5 copies it into row 4 and
 * computes row 5. */
#include "fillVoids/fill/fill_paths.h"

#include <stdlib.h>

#define LANES FILL_LANES

/* Output rows i0..i0+LANES-1 of one output column whose clipped columns are
 * m0..m1, each lane in the order of the straightforward loop.  p[m * stride
 * + k] is the positive part of input (k, m), zeros beyond the rows. */
static void lane_block(const double *p, ptrdiff_t stride, ptrdiff_t i0, ptrdiff_t dk_lo,
                       ptrdiff_t dk_hi, ptrdiff_t m0, ptrdiff_t m1, double s[LANES])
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

/* The output rows r0..r1-1: the positive part of the input rows they need,
 * padded; the counts from the box pass; then the sums lane block by lane
 * block.  Rows of the full band after its first row are copied from that
 * row, which this strip or an earlier one computes.  The stop check is
 * asked before each output column of a block. */
static rt_status banded_strip(const matx *in, matx *out, int hr, int hc, const fill_box *bx,
                              ptrdiff_t r0, ptrdiff_t r1, double *counts, double *padded,
                              const rt_stop *stop)
{
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = LANES - 1;
    const ptrdiff_t nr = r1 - r0;
    ptrdiff_t a = r0 - hr < 0 ? 0 : r0 - hr;
    ptrdiff_t b = r1 + hr > rows ? rows : r1 + hr;
    const ptrdiff_t stride = fill_odd_lines((b - a) + 2 * pad);
    for (ptrdiff_t c = 0; c < cols; c++) {
        double *d = padded + c * stride;
        const double *x = in->data[c] + a;
        for (ptrdiff_t r = 0; r < pad; r++)
            d[r] = d[pad + (b - a) + r] = 0.0;
        for (ptrdiff_t r = 0; r < b - a; r++)
            d[pad + r] = x[r] > 0 ? x[r] : 0.0;
    }
    /* p0[m * stride + k] is the positive part of input (k, m). */
    const double *p0 = padded + pad - a;
    if (fill_box_pass(in, out, hr, hc, FILL_BOX_COUNT, bx, counts, NULL, r0, r1, stop) != RT_DONE)
        return RT_STOPPED;

    /* Rows (columns) inside the full band all share one neighbourhood row
     * range (column range): compute the first of them, copy it to the rest.
     * Here the band's rows copy_lo..copy_hi-1 are copied (the first, rb_lo,
     * is computed in the strip that holds it, this one or an earlier one). */
    ptrdiff_t rb_lo, rb_hi, cb_lo, cb_hi;
    fill_full_band(rows, hr, &rb_lo, &rb_hi);
    fill_full_band(cols, hc, &cb_lo, &cb_hi);
    ptrdiff_t copy_lo = rb_lo + 1 > r0 ? rb_lo + 1 : r0;
    ptrdiff_t copy_hi = rb_hi + 1 < r1 ? rb_hi + 1 : r1;
    ptrdiff_t row_end[2], row_start[2], col_start[2], col_end[2];
    int nrr = 1, ncr = 1;
    row_start[0] = r0;
    row_end[0] = r1;
    if (rb_lo < rb_hi && copy_lo < copy_hi) {
        row_end[0] = copy_lo;
        row_start[1] = copy_hi;
        row_end[1] = r1;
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
                    if (rt_stop_asked(stop))
                        return RT_STOPPED;
                    ptrdiff_t m0 = j - hc < 0 ? 0 : j - hc;
                    ptrdiff_t m1 = j + hc > cols - 1 ? cols - 1 : j + hc;
                    lane_block(p0, stride, i0, dk_lo, dk_hi, m0, m1, s);
                    const double *cnt = counts + j * nr + (i0 - r0);
                    double *o = out->data[j] + i0;
                    if (nl == LANES)
                        fill_lane_store(s, cnt, o, LANES); /* vector code, constant width */
                    else
                        fill_lane_store(s, cnt, o, (int)nl);
                }
            }
        }
    }
    /* Copies: first the band columns (computed rows), then the band rows
     * (every column); a representative holds its mean or +0. */
    if (ncr == 2) {
        const double *src = out->data[cb_lo];
        for (ptrdiff_t j = cb_lo + 1; j <= cb_hi; j++) {
            double *o = out->data[j];
            for (int rr = 0; rr < nrr; rr++)
                for (ptrdiff_t i = row_start[rr]; i < row_end[rr]; i++)
                    o[i] = src[i];
        }
    }
    if (nrr == 2) {
        for (ptrdiff_t j = 0; j < cols; j++) {
            double *o = out->data[j];
            for (ptrdiff_t i = copy_lo; i < copy_hi; i++)
                o[i] = o[rb_lo];
        }
    }
    return RT_DONE;
}

/* Strips of all rows when they hold a full band (the band then costs one
 * row), else of at least BANDED_STRIP rows (and 4 hr, so the overlap costs
 * little); shorter ones, down to FILL_STRIP_FLOOR rows, when the heap
 * refuses the scratch of those.  A strip's scratch: the counts of its rows
 * and the padded positive part of the input rows they read, for every
 * column. */
rt_status fill_banded(const matx *in, matx *out, int hr, int hc, const fill_box *bx,
                      const rt_stop *stop)
{
    const ptrdiff_t rows = in->rows, cols = in->cols;
    ptrdiff_t rb_lo, rb_hi;
    fill_full_band(rows, hr, &rb_lo, &rb_hi);
    ptrdiff_t rg = rb_lo < rb_hi ? rows
                                 : (FILL_BANDED_STRIP > 4 * (ptrdiff_t)hr ? FILL_BANDED_STRIP
                                                                          : 4 * (ptrdiff_t)hr);
    rg = rg < rows ? rg : rows;
    double *counts = NULL, *padded = NULL;
    for (; rg > 0; rg = fill_smaller_strip(rg)) {
        ptrdiff_t ph = rg + 2 * (ptrdiff_t)hr < rows ? rg + 2 * (ptrdiff_t)hr : rows;
        counts = malloc(sizeof(double) * (size_t)rg * (size_t)cols);
        padded = malloc(sizeof(double) * (size_t)fill_odd_lines(ph + 2 * (LANES - 1)) *
                        (size_t)cols);
        rt_advise_huge(counts, sizeof(double) * (size_t)rg * (size_t)cols);
        rt_advise_huge(padded, sizeof(double) * (size_t)fill_odd_lines(ph + 2 * (LANES - 1)) * (size_t)cols);
        if (counts && padded)
            break;
        free(counts);
        free(padded);
        counts = padded = NULL;
    }
    if (!counts)
        return RT_OUT_OF_MEMORY;
    rt_status status = RT_DONE;
    for (ptrdiff_t r0 = 0; r0 < rows && status == RT_DONE; r0 += rg)
        status = banded_strip(in, out, hr, hc, bx, r0, r0 + rg < rows ? r0 + rg : rows, counts,
                              padded, stop);
    free(counts);
    free(padded);
    return status;
}
