/* The box pass: sums over the clipped (2 hr + 1) x (2 hc + 1) windows as
 * sliding box sums, O(1) per element whatever the size.  Exact only under
 * the unit test of unit_stats.c, so it serves three jobs that are:
 *
 *   FILL_BOX_MEAN   the exact mean of the positive finite values (the
 *                   portable exact path), gathering the statistics that
 *                   decide afterwards whether the data qualified (and
 *                   giving up as soon as they rule the data out);
 *   FILL_BOX_INF    +Inf wherever the neighbourhood holds a +Inf (kept out
 *                   of the sums, counted in a box of its own);
 *   FILL_BOX_COUNT  the counts of positive values for the banded general
 *                   path (small whole numbers: exact always).
 *
 * For the output rows r0..r1-1 of a strip, the horizontal sums H_j over the
 * input rows a..b-1 they need slide across the columns:
 * H_j = H_{j-1} + column j+hc - column j-hc-1, columns outside the matrix
 * being zeros.  Columns are transformed once as they enter and kept in a
 * ring until they leave.  GROUP consecutive H_j are stored interleaved,
 * with zero rows standing for rows outside the matrix, and the vertical
 * window slides down all of them at once, one lane each:
 *
 *     row t:     H_j0[t]  H_j0+1[t]  H_j0+2[t]  H_j0+3[t]
 *     acc(i) = acc(i-1) + row(i+hr) - row(i-hr-1)
 *
 * The loops are kept to one select per stored value and plain arithmetic
 * otherwise: in that shape the compiler turns them into vector code
 * (checked with -fopt-info-vec) without any change to the arithmetic. */
#include "fillVoids/fill/fill_paths.h"

#include <stdlib.h>
#include <string.h>

#define GROUP FILL_GROUP

/* Strips tall enough that the window's overlap (2 hr rows) costs little,
 * short enough that a strip's working set stays in cache; every array and
 * ring slot an odd number of cache lines long; the transformed columns kept
 * in a ring only when `keep` is set and the ring is small.  When the heap
 * refuses that: no ring (columns transformed again as they leave), then
 * shorter strips (fill_smaller_strip). */
static int box_make_strip(fill_box *bx, ptrdiff_t rows, int hr, int hc, ptrdiff_t strip,
                          int keep)
{
    /* Input rows one strip needs at most. */
    ptrdiff_t ext = strip + 2 * (ptrdiff_t)hr < rows ? strip + 2 * (ptrdiff_t)hr : rows;
    ptrdiff_t ring = 2 * (ptrdiff_t)hc + 1 + GROUP;
    if (!keep || (double)ring * (double)ext * 2 * sizeof(double) > FILL_BOX_RING_BYTES)
        ring = 0;
    ptrdiff_t slots = ring ? ring : 2 * GROUP;
    ptrdiff_t nb = (strip + 2 * (ptrdiff_t)hr + 1) * GROUP;
    ptrdiff_t slot = fill_odd_lines(ext);
    ptrdiff_t lb = fill_odd_lines(nb), ls = fill_odd_lines(strip);
    size_t total = (size_t)(3 * slot + 2 * slots * slot + 2 * lb + 3 * ls);
    double *block = malloc(sizeof(double) * total);
    if (!block)
        return 0;
    bx->strip = strip;
    bx->slot = slot;
    bx->ring = ring;
    bx->block = block;
    bx->hsum = block;
    bx->hcount = bx->hsum + slot;
    bx->zero = bx->hcount + slot;
    bx->ps = bx->zero + slot;
    bx->pc = bx->ps + slots * slot;
    bx->bs = bx->pc + slots * slot;
    bx->bc = bx->bs + lb;
    bx->rs.sum = bx->bc + lb;
    bx->rs.low = bx->rs.sum + ls;
    bx->rs.ninf = bx->rs.low + ls;
    memset(bx->zero, 0, sizeof(double) * (size_t)ext);
    return 1;
}

int fill_box_make(fill_box *bx, ptrdiff_t rows, int hr, int hc)
{
    ptrdiff_t per_row = (ptrdiff_t)sizeof(double) * (2 * (2 * (ptrdiff_t)hc + 2) + 2 * GROUP + 2);
    ptrdiff_t strip = FILL_BOX_CACHE_BYTES / per_row - 2 * (ptrdiff_t)hr;
    ptrdiff_t least = 8 * (ptrdiff_t)hr > FILL_BOX_STRIP ? 8 * (ptrdiff_t)hr : FILL_BOX_STRIP;
    strip = strip > least ? strip : least;
    strip = strip < rows ? strip : rows;
    for (; strip > 0; strip = fill_smaller_strip(strip))
        if (box_make_strip(bx, rows, hr, hc, strip, 1) || box_make_strip(bx, rows, hr, hc, strip, 0))
            return 1;
    bx->block = NULL;
    return 0;
}

void fill_box_free(fill_box *bx)
{
    free(bx->block);
    bx->block = NULL;
}

/* Column x of n rows as the box pass adds it: for the mean p the positive
 * finite part and c its indicators, for +Inf p 1 for each +Inf, for the
 * counts p 1 for each positive value. */
static void transform(const double *restrict x, ptrdiff_t n, double *restrict p,
                      double *restrict c, int mode)
{
    if (mode == FILL_BOX_INF) {
        for (ptrdiff_t r = 0; r < n; r++)
            p[r] = x[r] == FILL_INF ? 1.0 : 0.0;
        return;
    }
    if (mode == FILL_BOX_COUNT) {
        for (ptrdiff_t r = 0; r < n; r++)
            p[r] = x[r] > 0 ? 1.0 : 0.0;
        return;
    }
    fill_finite_part(x, n, p, c);
}

/* The horizontal window moves one column: pn/cn enter, po/co leave.  The new
 * sums also go to the column's lane of the interleaved rows (stride GROUP). */
static void box_update(double *restrict hs, double *restrict hn, const double *restrict pn,
                       const double *restrict po, const double *restrict cn,
                       const double *restrict co, double *restrict ds, double *restrict dc,
                       ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s = hs[r] + pn[r] - po[r];
        double c = hn[r] + cn[r] - co[r];
        hs[r] = s;
        hn[r] = c;
        ds[r * GROUP] = s;
        dc[r * GROUP] = c;
    }
}

/* Output column j's window move over the strip g: column j+hc enters
 * (transformed into its ring slot, its strip rows scanned), column j-hc-1
 * leaves (from its slot, or transformed again when there is no ring).
 * Columns outside the matrix are the zero column.  The four sources go to
 * entry l of pn, po, cn, co. */
static void window_columns(const matx *in, const fill_box *bx, ptrdiff_t j, ptrdiff_t hc,
                           const fill_strip *g, int mode, int l, const double **pn,
                           const double **po, const double **cn, const double **co)
{
    ptrdiff_t c_in = j + hc, c_out = j - hc - 1, ext = g->b - g->a, a = g->a;
    pn[l] = po[l] = cn[l] = co[l] = bx->zero;
    if (c_in < in->cols) {
        ptrdiff_t slot = (bx->ring ? c_in % bx->ring : l) * bx->slot;
        transform(in->data[c_in] + a, ext, bx->ps + slot, bx->pc + slot, mode);
        if (mode == FILL_BOX_MEAN)
            fill_scan_rows(in->data[c_in] + g->r0, bx->ps + slot + (g->r0 - a), g->r1 - g->r0,
                           bx->rs);
        pn[l] = bx->ps + slot;
        if (mode == FILL_BOX_MEAN)
            cn[l] = bx->pc + slot;
    }
    if (c_out >= 0) {
        ptrdiff_t slot = (bx->ring ? c_out % bx->ring : GROUP + l) * bx->slot;
        if (!bx->ring)
            transform(in->data[c_out] + a, ext, bx->ps + slot, bx->pc + slot, mode);
        po[l] = bx->ps + slot;
        if (mode == FILL_BOX_MEAN)
            co[l] = bx->pc + slot;
    }
}

/* GROUP window moves at once: column j0+l's sums from column j0+l-1's, each
 * stored to its lane of the interleaved rows. */
static void box_group(double *restrict hs, double *restrict hn, const double *const *pn,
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
        double s0 = hs[r] + pn0[r] - po0[r], c0 = hn[r] + cn0[r] - co0[r];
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
        hn[r] = c3;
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

/* The box sums for the output rows rb..re-1, strip of rows by strip;
 * counts the counting pass's destination (FILL_BOX_COUNT only), st the
 * statistics (FILL_BOX_MEAN only): when they rule the data out the pass
 * gives up (where st allows it), setting st->ruled_out.  The stop check is
 * asked before each group of columns. */
rt_status fill_box_pass(const matx *in, matx *out, int hr, int hc, int mode, const fill_box *bx,
                        double *counts, fill_stats *st, ptrdiff_t rb, ptrdiff_t re,
                        const rt_stop *stop)
{
    const ptrdiff_t cols = in->cols;
    const ptrdiff_t span = 2 * (ptrdiff_t)hr + 1;
    double *hs = bx->hsum, *hn = bx->hcount, *bs = bx->bs, *bc = bx->bc;
    for (ptrdiff_t r0 = rb; r0 < re; r0 += bx->strip) {
        const fill_strip g = fill_strip_at(r0, bx->strip, re, in->rows, hr);
        const ptrdiff_t r1 = g.r1, nr = r1 - r0, a = g.a, ext = g.b - g.a;
        /* Interleaved row t holds matrix row base + t; rows outside stay 0. */
        ptrdiff_t base = r0 - hr - 1;
        ptrdiff_t nb = nr + span;
        memset(bs, 0, sizeof(double) * (size_t)(nb * GROUP));
        memset(bc, 0, sizeof(double) * (size_t)(nb * GROUP));
        memset(hs, 0, sizeof(double) * (size_t)ext);
        memset(hn, 0, sizeof(double) * (size_t)ext);
        if (mode == FILL_BOX_MEAN)
            fill_rows_reset(bx->rs, nr);
        ptrdiff_t next_check = 4;
        double *ds0 = bs + (a - base) * GROUP, *dc0 = bc + (a - base) * GROUP;

        /* Columns 0..hc-1 enter before the first output column (their lane
         * writes are overwritten before use). */
        const double *pn[GROUP], *po[GROUP], *cn[GROUP], *co[GROUP];
        for (ptrdiff_t j = -hc; j < 0; j++) {
            window_columns(in, bx, j, hc, &g, mode, 0, pn, po, cn, co);
            if (mode == FILL_BOX_MEAN)
                box_update(hs, hn, pn[0], po[0], cn[0], co[0], ds0, dc0, ext);
            else
                box_update1(hs, pn[0], po[0], ds0, ext);
        }
        for (ptrdiff_t j0 = 0; j0 < cols; j0 += GROUP) {
            if (rt_stop_asked(stop))
                return RT_STOPPED;
            int gn = cols - j0 < GROUP ? (int)(cols - j0) : GROUP;
            for (int l = 0; l < gn; l++)
                window_columns(in, bx, j0 + l, hc, &g, mode, l, pn, po, cn, co);
            if (mode == FILL_BOX_MEAN && st->may_stop && fill_checkpoint(j0 + gn + hc, &next_check) &&
                fill_stats_rule_out(fill_rows_folded(*st, bx->rs, nr))) {
                st->ruled_out = 1;
                return RT_DONE;
            }
            if (mode != FILL_BOX_MEAN) {
                if (gn == GROUP)
                    box_group1(hs, pn, po, ds0, ext);
                else
                    for (int l = 0; l < gn; l++)
                        box_update1(hs, pn[l], po[l], ds0 + l, ext);
            } else if (gn == GROUP) {
                box_group(hs, hn, pn, po, cn, co, ds0, dc0, ext);
            } else {
                for (int l = 0; l < gn; l++)
                    box_update(hs, hn, pn[l], po[l], cn[l], co[l], ds0 + l, dc0 + l, ext);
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
            if (mode != FILL_BOX_MEAN) {
                /* One quantity only: the +Inf count, or the count. */
                for (ptrdiff_t i = r0; i < r1; i++) {
                    ptrdiff_t t = (i - r0) * GROUP;
                    for (int l = 0; l < GROUP; l++)
                        as[l] = as[l] + ns[t + l] - bs[t + l];
                    if (mode == FILL_BOX_INF) {
                        for (int l = 0; l < gn; l++)
                            if (as[l] > 0)
                                o[l][i] = FILL_INF;
                    } else {
                        for (int l = 0; l < gn; l++)
                            counts[(j0 + l) * (re - rb) + (i - rb)] = as[l];
                    }
                }
                continue;
            }
            /* The quotients of the group's row i go to four columns: the
             * rule of fill_lane_store, one lane per column. */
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
                        o[l][i] = ac[l] > 0 ? q[l] : 0.0;
                }
            }
        }
        if (mode == FILL_BOX_MEAN)
            *st = fill_rows_folded(*st, bx->rs, nr);
    }
    return RT_DONE;
}
