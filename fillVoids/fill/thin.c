/* The ordered sums for thin images: lanes across the columns.
 *
 * The other paths of the ordered sums compute output rows i..i+L-1 of one
 * column side by side (L lanes, FILL_LANES or FILL_WIDE_LANES).  An image of
 * one or two rows leaves most of those lanes as padding.
 * Here the lanes run along a row instead: one block computes output columns
 * j0..j0+L-1 of output row i, and each lane still adds exactly the values of
 * its own neighbourhood in the straightforward order (rows top to bottom,
 * columns left to right), with +0.0 in between where it reads beyond the
 * matrix.  Adding +0.0 to a running sum that is >= +0 changes no bit.
 *
 * Worked example, 2 x 6, size 3 (hr = hc = 1), drawn with L = 4 lanes.  The
 * positive parts (x > 0 ? x : +0) of the rows are copied into rows Q0, Q1,
 * with L-1 zero columns on either side:
 *
 *     input  row 0:  1  0  2  4  0  3       Q0:  0 0 0 | 1 0 2 4 0 3 | 0 0 0
 *            row 1: -1  5  0  0  6 NaN      Q1:  0 0 0 | 0 5 0 0 6 0 | 0 0 0
 *                                                       column 0 ^
 *
 * Output row 0 reads input rows 0..1.  Block j0 = 0 (lanes j = 0..3) steps
 * d over -1..1, the union of the lanes' clipped column offsets (lane 0 needs
 * only 0..1, lanes 1..3 need -1..1); lane l adds Q[k][j0 + l + d], so each
 * step is one load of L consecutive doubles:
 *
 *     k = 0:  d = -1  Q0[-1..2] = 0 1 0 2     k = 1:  d = -1  Q1[-1..2] = 0 0 5 0
 *             d =  0  Q0[ 0..3] = 1 0 2 4             d =  0  Q1[ 0..3] = 0 5 0 0
 *             d =  1  Q0[ 1..4] = 0 2 4 0             d =  1  Q1[ 1..4] = 5 0 0 6
 *
 * Lane 0, output (0, 0), adds 0 1 0 0 0 5: its own values 1 0 | 0 5 in its
 * own order, a +0 (column -1) before each row: 6.  Counts are small whole
 * numbers (exact in any order): from a table of prefix counts over rows and
 * columns, T[k][c] = positives in rows < k and columns < c, the count of rows
 * k0..k1 and columns m0..m1 is
 *
 *     (T[k1+1][m1+1] - T[k0][m1+1]) - (T[k1+1][m0] - T[k0][m0])  = 2 here,
 *
 * so (0, 0) = 6 / 2 = 3.  Output row 1 reads rows 0..1 too: the covering
 * rows (whose clipped range is all the rows, fill/strips.h), and likewise
 * the covering columns, share one neighbourhood, so one of them is computed
 * and its results are stored to all.
 *
 * The columns go in column strips (as many output columns as keep a strip's
 * Q and T within the ring memory of the streamed paths, and at least as
 * many as the window is wide), each strip's Q and T holding only the input
 * columns it reads, so the scratch stays about the strip's size.
 */
#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fillVoids/fill/fill_paths.h"

/* Output columns one block computes side by side: the variant's thin_lanes
 * (fill_ops), one of these. */
#define THIN_LANES FILL_LANES
#define THIN_WIDE_LANES FILL_WIDE_LANES
/* Zero columns on either side of the strip's input columns. */
#define THIN_PAD (THIN_WIDE_LANES - 1)
/* Input columns one step of a strip's load takes. */
#define THIN_LOAD_CHUNK 64

/* One strip's input: the positive part of input (k, c) at q[k * qs + c],
 * the prefix count T[k][c] at t[k * ts + c] (c a matrix column; both
 * pointers are offset so), over columns lo - THIN_PAD .. hi + THIN_PAD. */
typedef struct thin_strip {
    const double *q;
    const int32_t *t;
    ptrdiff_t qs, ts;
} thin_strip;

/* The sums of one block (fill_ops.thin_sums). */
typedef void (*thin_sums_fn)(const double *q, ptrdiff_t stride, ptrdiff_t nk, ptrdiff_t nd,
                             double *s);

/* One output row to compute: its neighbourhood rows k0..k1, and the output
 * rows i..i_last its results are stored to (more than one for the covering
 * rows). */
typedef struct thin_row {
    ptrdiff_t k0, k1, i, i_last;
} thin_row;

/* What the blocks of one column strip work from: its input (st), the np
 * rows to compute (plan), and the results of one block (res, 2 L doubles a
 * row). */
typedef struct thin_pass {
    const fill_job *job;
    const thin_strip *st;
    const thin_row *plan;
    int np;
    double *res;
} thin_pass;

/* Output columns j_begin..j_end-1 of the rows of the plan, in blocks of nl
 * lanes (the last block's extra lanes are computed and dropped): a block's
 * sums and counts for all the rows, then its stores, column by column.  The
 * stop check is asked before each block. */
RT_INLINE rt_status thin_segment(const thin_pass *tp, ptrdiff_t j_begin, ptrdiff_t j_end, int nl,
                                 thin_sums_fn sums)
{
    const thin_strip *st = tp->st;
    const thin_row *plan = tp->plan;
    const int np = tp->np, hc = tp->job->hc;
    const ptrdiff_t cols = tp->job->cols;
    double *res = tp->res;
    matx *out = tp->job->out;
    for (ptrdiff_t j0 = j_begin; j0 < j_end; j0 += nl) {
        if (rt_stop_asked(tp->job->stop))
            return RT_STOPPED;
        /* Union of the lanes' clipped column offsets; padding absorbs the
         * rest. */
        const ptrdiff_t d_lo = -(ptrdiff_t)hc > -(j0 + nl - 1) ? -(ptrdiff_t)hc : -(j0 + nl - 1);
        const ptrdiff_t d_hi = (ptrdiff_t)hc < cols - 1 - j0 ? (ptrdiff_t)hc : cols - 1 - j0;
        const int inside = j0 - hc >= 0 && j0 + nl - 1 + hc <= cols - 1;
        for (int p = 0; p < np; p++) {
            double *s = res + 2 * p * nl, *c = s + nl;
            const ptrdiff_t k0 = plan[p].k0, k1 = plan[p].k1;
            const int32_t *t0 = st->t + k0 * st->ts, *t1 = st->t + (k1 + 1) * st->ts;
            sums(st->q + k0 * st->qs + j0 + d_lo, st->qs, k1 - k0 + 1, d_hi - d_lo + 1, s);
            if (inside) {
                const ptrdiff_t a = j0 + hc + 1, b = j0 - hc;
                for (int l = 0; l < nl; l++)
                    c[l] = (double)((t1[a + l] - t0[a + l]) - (t1[b + l] - t0[b + l]));
            } else {
                for (int l = 0; l < nl; l++) {
                    ptrdiff_t j = j0 + l;
                    ptrdiff_t a = (j + hc < cols - 1 ? j + hc : cols - 1) + 1;
                    ptrdiff_t b = j - hc > 0 ? j - hc : 0;
                    c[l] = (double)((t1[a] - t0[a]) - (t1[b] - t0[b]));
                }
            }
            for (int l = 0; l < nl; l++)
                s[l] = s[l] / c[l];
        }
        const ptrdiff_t n = j_end - j0 < nl ? j_end - j0 : nl;
        if (np == 1 && plan[0].i == plan[0].i_last) {
            /* One output row (one input row, or a window of one row). */
            const double *s = res, *c = s + nl;
            for (ptrdiff_t l = 0; l < n; l++)
                out->data[j0 + l][plan[0].i] = c[l] > 0 ? s[l] : 0.0;
            continue;
        }
        for (ptrdiff_t l = 0; l < n; l++) {
            double *o = out->data[j0 + l];
            for (int p = 0; p < np; p++) {
                const double *s = res + 2 * p * nl, *c = s + nl;
                const double v = c[l] > 0 ? s[l] : 0.0;
                for (ptrdiff_t r = plan[p].i; r <= plan[p].i_last; r++)
                    o[r] = v;
            }
        }
    }
    return RT_DONE;
}

/* thin_segment with the variant's block sums (fill_ops.thin_sums), for its
 * number of lanes as a constant. */
static RT_NOINLINE rt_status thin_segment_for(const thin_pass *tp, ptrdiff_t j_begin,
                                              ptrdiff_t j_end)
{
    const fill_ops *ops = tp->job->ops;
    if (ops->thin_lanes == THIN_WIDE_LANES)
        return thin_segment(tp, j_begin, j_end, THIN_WIDE_LANES, ops->thin_sums);
    assert(ops->thin_lanes == THIN_LANES);
    return thin_segment(tp, j_begin, j_end, THIN_LANES, ops->thin_sums);
}

/* Q and T of the input columns lo..hi for all rows, one pass over them; q
 * and t offset by base = lo - THIN_PAD (entry x is column base + x), w = hi
 * - lo + 1 + 2 THIN_PAD entries of a Q row, w + 1 of a T row.  run[k] counts
 * the positives of row k so far. */
static void thin_load(const matx *in, double *restrict q, int32_t *restrict t, ptrdiff_t qs,
                      ptrdiff_t ts, ptrdiff_t lo, ptrdiff_t hi, int32_t *restrict run)
{
    const ptrdiff_t rows = in->rows, base = lo - THIN_PAD, w = hi - lo + 1 + 2 * THIN_PAD;
    for (ptrdiff_t k = 0; k < rows; k++) {
        double *r = q + k * qs;
        memset(r, 0, sizeof(double) * THIN_PAD);
        memset(r + (hi + 1 - base), 0, sizeof(double) * THIN_PAD);
        memset(t + (k + 1) * ts, 0, sizeof(int32_t) * (THIN_PAD + 1));
        run[k] = 0;
    }
    memset(t, 0, sizeof(int32_t) * (size_t)(w + 1));
    /* Row by row through chunks of columns, which stay in cache meanwhile:
     * each row's running count stays in a register. */
    for (ptrdiff_t c0 = lo; c0 <= hi; c0 += THIN_LOAD_CHUNK) {
        const ptrdiff_t c1 = c0 + THIN_LOAD_CHUNK < hi + 1 ? c0 + THIN_LOAD_CHUNK : hi + 1;
        for (ptrdiff_t k = 0; k < rows; k++) {
            double *restrict r = q + k * qs - base;
            const int32_t *above = t + k * ts + 1 - base;
            int32_t *restrict row = t + (k + 1) * ts + 1 - base, n = run[k];
            for (ptrdiff_t c = c0; c < c1; c++) {
                double v = in->data[c][k];
                r[c] = v > 0 ? v : 0.0;
                n += v > 0;
                row[c] = above[c] + n;
            }
            run[k] = n;
        }
    }
    /* Beyond column hi the counts stay. */
    for (ptrdiff_t k = 1; k <= rows; k++) {
        int32_t *row = t + k * ts;
        for (ptrdiff_t x = hi + 2 - base; x <= w; x++)
            row[x] = row[hi + 1 - base];
    }
}

/* The thin path's scratch: Q and T of one column strip of `strip` output
 * columns (qs, ts entries a row), the rows to compute, and the results of
 * one block. */
typedef struct thin_scratch {
    ptrdiff_t strip, qs, ts;
    double *q;
    int32_t *t;
    thin_row *plan;
    double *res;
} thin_scratch;

static void thin_scratch_free(thin_scratch *sc)
{
    free(sc->plan);
    free(sc->res);
    free(sc->q);
    free(sc->t);
}

static int thin_scratch_make(thin_scratch *sc, const fill_job *job)
{
    const ptrdiff_t rows = job->rows, cols = job->cols, hc = job->hc;
    /* Strips whose Q and T (12 bytes an entry) fit in the ring memory, at
     * least a block and twice the half-width wide. */
    ptrdiff_t strip = (ptrdiff_t)(job->opt->ring_bytes / (12.0 * (double)rows));
    strip = strip > THIN_WIDE_LANES ? strip : THIN_WIDE_LANES;
    strip = strip > 2 * hc ? strip : 2 * hc;
    sc->strip = strip < cols ? strip : cols;
    /* Entries of a Q row (one more of T): the strip's columns, hc more on
     * either side within the matrix, and the padding; an odd number of cache
     * lines apart, so that the rows one block reads at the same offset do
     * not fall into the same cache sets. */
    ptrdiff_t w = (sc->strip + 2 * hc < cols ? sc->strip + 2 * hc : cols) + 2 * THIN_PAD;
    sc->qs = fill_odd_lines(w);
    sc->ts = 2 * fill_odd_lines((w + 2) / 2);
    const size_t q_bytes = sizeof(double) * (size_t)rows * (size_t)sc->qs;
    const size_t t_bytes = sizeof(int32_t) * ((size_t)(rows + 1) * (size_t)sc->ts + (size_t)rows);
    sc->q = malloc(q_bytes);
    sc->t = malloc(t_bytes);
    rt_advise_huge(sc->q, q_bytes);
    rt_advise_huge(sc->t, t_bytes);
    sc->plan = malloc(sizeof(thin_row) * (size_t)rows);
    sc->res = malloc(sizeof(double) * 2 * THIN_WIDE_LANES * (size_t)rows);
    if (sc->q && sc->t && sc->plan && sc->res)
        return 1;
    thin_scratch_free(sc);
    return 0;
}

/* The rows to compute: every row, but of the covering rows only the first,
 * its results stored to all of them.  Returns how many. */
static int thin_plan_rows(const fill_job *job, thin_row *plan)
{
    const ptrdiff_t rows = job->rows, hr = job->hr;
    ptrdiff_t rc_lo, rc_hi;
    fill_covering(rows, hr, &rc_lo, &rc_hi);
    int np = 0;
    for (ptrdiff_t i = 0; i < rows; i++) {
        thin_row *p = &plan[np++];
        p->i = i;
        p->i_last = i == rc_lo && rc_lo < rc_hi ? rc_hi : i;
        p->k0 = i - hr > 0 ? i - hr : 0;
        p->k1 = i + hr < rows - 1 ? i + hr : rows - 1;
        i = p->i_last;
    }
    return np;
}

/* The output columns s0..s1-1 of one column strip: its Q and T loaded, the
 * columns computed (of the covering columns only the first), the other
 * covering columns copied from it (this strip reads all columns then). */
static rt_status thin_column_strip(const fill_job *job, const thin_scratch *sc, int np,
                                   ptrdiff_t s0, ptrdiff_t s1)
{
    const ptrdiff_t rows = job->rows, cols = job->cols, hc = job->hc;
    const ptrdiff_t lo = s0 - hc > 0 ? s0 - hc : 0;
    const ptrdiff_t hi = s1 - 1 + hc < cols - 1 ? s1 - 1 + hc : cols - 1;
    thin_load(job->in, sc->q, sc->t, sc->qs, sc->ts, lo, hi, sc->t + (rows + 1) * sc->ts);
    const thin_strip st = {sc->q - (lo - THIN_PAD), sc->t - (lo - THIN_PAD), sc->qs, sc->ts};
    const thin_pass tp = {job, &st, sc->plan, np, sc->res};
    ptrdiff_t cc_lo, cc_hi;
    fill_covering(cols, hc, &cc_lo, &cc_hi);
    const int covering = cc_lo < cc_hi;
    /* Output columns computed: s0..e0-1 and b1..s1-1. */
    const ptrdiff_t e0 = covering && cc_lo + 1 < s1 ? cc_lo + 1 : s1;
    const ptrdiff_t b1 = covering && cc_hi + 1 > s0 ? cc_hi + 1 : s0;
    rt_status status = RT_DONE;
    for (int part = 0; part < 2 && status == RT_DONE; part++) {
        ptrdiff_t jb = part ? (b1 > e0 ? b1 : e0) : s0, je = part ? s1 : e0;
        if (jb >= je)
            continue;
        status = thin_segment_for(&tp, jb, je);
    }
    const ptrdiff_t c0 = e0 > s0 ? e0 : s0, c1 = b1 < s1 ? b1 : s1;
    for (ptrdiff_t j = c0; j < c1; j++)
        for (int p = 0; p < np; p++)
            for (ptrdiff_t r = sc->plan[p].i; r <= sc->plan[p].i_last; r++)
                job->out->data[j][r] = job->out->data[cc_lo][r];
    return status;
}

rt_status fill_thin(const fill_job *job)
{
    thin_scratch sc;
    if (!thin_scratch_make(&sc, job))
        return RT_OUT_OF_MEMORY;
    const int np = thin_plan_rows(job, sc.plan);
    rt_status status = RT_DONE;
    for (ptrdiff_t s0 = 0; s0 < job->cols && status == RT_DONE; s0 += sc.strip)
        status = thin_column_strip(job, &sc, np, s0,
                                   s0 + sc.strip < job->cols ? s0 + sc.strip : job->cols);
    thin_scratch_free(&sc);
    return status;
}

fill_thin_use fill_thin_use_for(ptrdiff_t rows, ptrdiff_t cols, int hr, int hc)
{
    if (rows >= FILL_THIN_ROWS || cols < rows || (rows >= FILL_LANES && hc < FILL_THIN_WIDE_HALF))
        return FILL_THIN_NEVER;
    /* The additions per column: those of the rows computed (the first
     * covering row only), clipped columns aside. */
    ptrdiff_t rc_lo, rc_hi;
    fill_covering(rows, hr, &rc_lo, &rc_hi);
    double work = 0.0;
    for (ptrdiff_t i = 0; i < rows; i++) {
        ptrdiff_t k0 = i - hr > 0 ? i - hr : 0, k1 = i + hr < rows - 1 ? i + hr : rows - 1;
        work += (double)(k1 - k0 + 1) * (2.0 * hc + 1);
        if (i == rc_lo && rc_lo < rc_hi)
            i = rc_hi;
    }
    return work <= FILL_THIN_FIRST_WORK * (16.0 + (double)rows) ? FILL_THIN_FIRST
                                                                : FILL_THIN_ORDERED;
}
