/* The covering path: the ordered sums, strip of rows by strip over all
 * columns, for neighbourhoods so large that rows (columns) cover the matrix
 * and so share one clipped range.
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
 * box pass (fill_box_counts).  The covering rows (whose clipped range is
 * every row) share one neighbourhood, and so do the covering columns: one
 * of them is computed, the others copied.  Worked example, 6 rows, hr = 4:
 * rows 1..4 (cover_lo = 1, cover_hi = 4) all reach rows 0..5; row 1 is
 * computed, rows 2..4 are copies of it, and in strips of 2 rows the strip
 * 0..1 computes row 1, the strip 2..3 copies it, the strip 4..5 copies it
 * into row 4 and computes row 5. */
#include <stdlib.h>

#include "fillVoids/fill/fill_paths.h"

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

/* The rows and columns of a strip r0..r1-1 that are computed: rows
 * row_start[k]..row_end[k]-1, columns col_start[k]..col_end[k]-1 (k below
 * nrr, ncr).  Of the covering rows only the first, cover_lo, is computed
 * (in the strip that holds it, this one or an earlier one): here the rows
 * copy_lo..copy_hi-1 are copied from it; likewise of the covering columns
 * only the first. */
typedef struct covering_parts {
    ptrdiff_t row_start[2], row_end[2], col_start[2], col_end[2];
    int nrr, ncr;
    ptrdiff_t r0, r1, copy_lo, copy_hi, row_lo, col_lo, col_hi;
} covering_parts;

static covering_parts covering_parts_of(const fill_job *job, ptrdiff_t r0, ptrdiff_t r1)
{
    covering_parts cp;
    ptrdiff_t rc_lo, rc_hi, cc_lo, cc_hi;
    fill_covering(job->rows, job->hr, &rc_lo, &rc_hi);
    fill_covering(job->cols, job->hc, &cc_lo, &cc_hi);
    cp.r0 = r0;
    cp.r1 = r1;
    cp.row_lo = rc_lo;
    cp.col_lo = cc_lo;
    cp.col_hi = cc_hi;
    cp.copy_lo = rc_lo + 1 > r0 ? rc_lo + 1 : r0;
    cp.copy_hi = rc_hi + 1 < r1 ? rc_hi + 1 : r1;
    cp.nrr = cp.ncr = 1;
    cp.row_start[0] = r0;
    cp.row_end[0] = r1;
    if (rc_lo < rc_hi && cp.copy_lo < cp.copy_hi) {
        cp.row_end[0] = cp.copy_lo;
        cp.row_start[1] = cp.copy_hi;
        cp.row_end[1] = r1;
        cp.nrr = 2;
    }
    cp.col_start[0] = 0;
    cp.col_end[0] = job->cols;
    if (cc_lo < cc_hi) {
        cp.col_end[0] = cc_lo + 1;
        cp.col_start[1] = cc_hi + 1;
        cp.col_end[1] = job->cols;
        cp.ncr = 2;
    }
    return cp;
}

/* The positive part of the input rows in0..in1-1, padded with LANES-1
 * zero rows each side, for every column, stride apart. */
static void pad_strip(const fill_job *job, ptrdiff_t in0, ptrdiff_t in1, ptrdiff_t stride,
                      double *padded)
{
    const ptrdiff_t pad = LANES - 1;
    for (ptrdiff_t c = 0; c < job->cols; c++) {
        double *d = padded + c * stride;
        const double *x = job->in->data[c] + in0;
        for (ptrdiff_t r = 0; r < pad; r++)
            d[r] = d[pad + (in1 - in0) + r] = 0.0;
        for (ptrdiff_t r = 0; r < in1 - in0; r++)
            d[pad + r] = x[r] > 0 ? x[r] : 0.0;
    }
}

/* The scratch of a strip: the counts of its rows (for each column) and the
 * padded positive part p of the input rows it reads, p[m * stride + k] the
 * positive part of input (k, m). */
typedef struct covering_scratch {
    double *counts;
    const double *p;
    ptrdiff_t stride;
} covering_scratch;

/* The computed rows and columns of the strip r0..r1-1, lane block by lane
 * block; the stop check is asked before each output column of a block. */
static rt_status covering_sums(const fill_job *job, const covering_parts *cp,
                               const covering_scratch *sc)
{
    const ptrdiff_t rows = job->rows, cols = job->cols, r0 = cp->r0, nr = cp->r1 - cp->r0;
    double s[LANES];
    for (int rr = 0; rr < cp->nrr; rr++)
        for (ptrdiff_t i0 = cp->row_start[rr]; i0 < cp->row_end[rr]; i0 += LANES) {
            ptrdiff_t nl = cp->row_end[rr] - i0 < LANES ? cp->row_end[rr] - i0 : LANES;
            ptrdiff_t dk_lo, dk_hi;
            fill_lane_offsets(rows, job->hr, i0, LANES, &dk_lo, &dk_hi);
            for (int cr = 0; cr < cp->ncr; cr++)
                for (ptrdiff_t j = cp->col_start[cr]; j < cp->col_end[cr]; j++) {
                    if (rt_stop_asked(job->stop))
                        return RT_STOPPED;
                    ptrdiff_t m0 = j - job->hc < 0 ? 0 : j - job->hc;
                    ptrdiff_t m1 = j + job->hc > cols - 1 ? cols - 1 : j + job->hc;
                    lane_block(sc->p, sc->stride, i0, dk_lo, dk_hi, m0, m1, s);
                    const double *cnt = sc->counts + j * nr + (i0 - r0);
                    double *o = job->out->data[j] + i0;
                    if (nl == LANES)
                        fill_lane_store(s, cnt, o, LANES); /* vector code, constant width */
                    else
                        fill_lane_store(s, cnt, o, (int)nl);
                }
        }
    return RT_DONE;
}

/* The copies: first the covering columns (computed rows), then the covering
 * rows (every column); the first of them holds its mean or +0. */
static void covering_copies(const fill_job *job, const covering_parts *cp)
{
    if (cp->ncr == 2) {
        const double *src = job->out->data[cp->col_lo];
        for (ptrdiff_t j = cp->col_lo + 1; j <= cp->col_hi; j++) {
            double *o = job->out->data[j];
            for (int rr = 0; rr < cp->nrr; rr++)
                for (ptrdiff_t i = cp->row_start[rr]; i < cp->row_end[rr]; i++)
                    o[i] = src[i];
        }
    }
    if (cp->nrr == 2) {
        for (ptrdiff_t j = 0; j < job->cols; j++) {
            double *o = job->out->data[j];
            for (ptrdiff_t i = cp->copy_lo; i < cp->copy_hi; i++)
                o[i] = o[cp->row_lo];
        }
    }
}

/* The output rows r0..r1-1: the positive part of the input rows they need,
 * padded; the counts from the box pass; the sums; the copies. */
static rt_status covering_strip(const fill_job *job, const fill_box *bx, ptrdiff_t r0, ptrdiff_t r1,
                                double *counts, double *padded)
{
    const fill_strip s = fill_strip_at(r0, r1 - r0, r1, job->rows, job->hr);
    const ptrdiff_t pad = LANES - 1;
    const covering_scratch sc = {counts, padded + pad - s.in0,
                                 fill_odd_lines((s.in1 - s.in0) + 2 * pad)};
    pad_strip(job, s.in0, s.in1, sc.stride, padded);
    if (fill_box_counts(job, bx, r0, r1, counts) != RT_DONE)
        return RT_STOPPED;
    const covering_parts cp = covering_parts_of(job, r0, r1);
    if (covering_sums(job, &cp, &sc) != RT_DONE)
        return RT_STOPPED;
    covering_copies(job, &cp);
    return RT_DONE;
}

/* Strips of all rows when they hold covering rows (those then cost one
 * row), else of at least FILL_COVERING_STRIP rows (and 4 hr, so the overlap
 * costs little); shorter ones, down to FILL_STRIP_FLOOR rows, when the heap
 * refuses the scratch of those.  A strip's scratch: the counts of its rows
 * and the padded positive part of the input rows they read, for every
 * column. */
rt_status fill_covering_sums(const fill_job *job, const fill_box *bx)
{
    const ptrdiff_t rows = job->rows, cols = job->cols;
    const int hr = job->hr;
    ptrdiff_t rc_lo, rc_hi;
    fill_covering(rows, hr, &rc_lo, &rc_hi);
    ptrdiff_t rg = rc_lo < rc_hi ? rows
                                 : (FILL_COVERING_STRIP > 4 * (ptrdiff_t)hr ? FILL_COVERING_STRIP
                                                                            : 4 * (ptrdiff_t)hr);
    rg = rg < rows ? rg : rows;
    double *counts = NULL, *padded = NULL;
    for (; rg > 0; rg = fill_smaller_strip(rg)) {
        ptrdiff_t ph = rg + 2 * (ptrdiff_t)hr < rows ? rg + 2 * (ptrdiff_t)hr : rows;
        const size_t counts_bytes = sizeof(double) * (size_t)rg * (size_t)cols;
        const size_t padded_bytes = sizeof(double) * (size_t)fill_odd_lines(ph + 2 * (LANES - 1)) *
                                    (size_t)cols;
        counts = malloc(counts_bytes);
        padded = malloc(padded_bytes);
        rt_advise_huge(counts, counts_bytes);
        rt_advise_huge(padded, padded_bytes);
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
        status = covering_strip(job, bx, r0, r0 + rg < rows ? r0 + rg : rows, counts, padded);
    free(counts);
    free(padded);
    return status;
}
