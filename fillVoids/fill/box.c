/* The box pass: sums over the clipped (2 hr + 1) x (2 hc + 1) windows as
 * sliding box sums, O(1) per element whatever the size.  Exact only for
 * data that qualify (unit_stats.c), so it serves three passes that are,
 * over one sliding core:
 *
 *   BOX_MEAN   the exact means of the positive finite values (the exact
 *              box path, fill_exact_box), gathering the unit statistics
 *              that decide afterwards whether the data qualified (and
 *              giving up as soon as they rule the data out);
 *   BOX_INF    +Inf wherever the neighbourhood holds a +Inf (kept out of
 *              the sums, counted in a box of its own: fill_inf_pass);
 *   BOX_COUNT  the counts of positive values for the covering path
 *              (small whole numbers, exact always: fill_box_counts).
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
#include <stdlib.h>
#include <string.h>

#include "fillVoids/fill/fill_paths.h"

#define GROUP FILL_GROUP

/* What a pass adds up. */
typedef enum box_mode { BOX_MEAN, BOX_INF, BOX_COUNT } box_mode;

/* One pass: its mode, the unit statistics (BOX_MEAN), and the counts'
 * destination with the output rows it covers (BOX_COUNT: rows rb..re-1;
 * the others all rows). */
typedef struct box_pass {
    const fill_job *job;
    const fill_box *bx;
    box_mode mode;
    fill_stats *st;
    double *counts;
    ptrdiff_t rb, re;
} box_pass;

/* The columns of GROUP window moves: lane l's entering and leaving
 * transformed columns, sums and counts (the zero column outside the
 * matrix). */
typedef struct box_moves {
    const double *restrict enter_sum[GROUP], *restrict leave_sum[GROUP];
    const double *restrict enter_count[GROUP], *restrict leave_count[GROUP];
} box_moves;

/* The running horizontal sums and counts of a strip's input rows, and where
 * the moves store them: lane 0 of the interleaved rows of the strip's first
 * input row (stride GROUP).  Both are passed by value to the loops that
 * slide the window: restrict members of a parameter let the compiler make
 * vector code of them, restrict pointers copied into locals do not. */
typedef struct box_sums {
    double *restrict hs, *restrict hn, *restrict ds, *restrict dc;
} box_sums;

/* Strips tall enough that the window's overlap (2 hr rows) costs little,
 * short enough that a strip's working set stays in cache; every array and
 * ring slot an odd number of cache lines long; the transformed columns kept
 * in a ring only when `keep` is set and the ring is small.  When the heap
 * refuses that: no ring (columns transformed again as they leave), then
 * shorter strips (fill_smaller_strip). */
static int box_make_strip(fill_box *bx, ptrdiff_t rows, int hr, int hc, ptrdiff_t strip, int keep)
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

int fill_box_make(fill_box *bx, const fill_job *job)
{
    const ptrdiff_t rows = job->rows;
    const int hr = job->hr, hc = job->hc;
    ptrdiff_t per_row = (ptrdiff_t)sizeof(double) * (2 * (2 * (ptrdiff_t)hc + 2) + 2 * GROUP + 2);
    ptrdiff_t strip = FILL_BOX_CACHE_BYTES / per_row - 2 * (ptrdiff_t)hr;
    ptrdiff_t least = 8 * (ptrdiff_t)hr > FILL_BOX_STRIP ? 8 * (ptrdiff_t)hr : FILL_BOX_STRIP;
    strip = strip > least ? strip : least;
    strip = strip < rows ? strip : rows;
    for (; strip > 0; strip = fill_smaller_strip(strip))
        if (box_make_strip(bx, rows, hr, hc, strip, 1) ||
            box_make_strip(bx, rows, hr, hc, strip, 0))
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
static void transform(const double *restrict x, ptrdiff_t n, double *restrict p, double *restrict c,
                      box_mode mode)
{
    if (mode == BOX_INF) {
        for (ptrdiff_t r = 0; r < n; r++)
            p[r] = x[r] == FILL_INF ? 1.0 : 0.0;
        return;
    }
    if (mode == BOX_COUNT) {
        for (ptrdiff_t r = 0; r < n; r++)
            p[r] = x[r] > 0 ? 1.0 : 0.0;
        return;
    }
    fill_finite_part(x, n, p, c);
}

/* Lane l's window moves one column: its entering columns are added, its
 * leaving ones taken away, and the new sums also go to the lane's place in
 * the interleaved rows. */
static void box_update(box_sums to, box_moves mv, int l, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s = to.hs[r] + mv.enter_sum[l][r] - mv.leave_sum[l][r];
        double c = to.hn[r] + mv.enter_count[l][r] - mv.leave_count[l][r];
        to.hs[r] = s;
        to.hn[r] = c;
        to.ds[l + r * GROUP] = s;
        to.dc[l + r * GROUP] = c;
    }
}

/* GROUP window moves at once: lane l's sums from lane l-1's. */
static void box_group(box_sums to, box_moves mv, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s0 = to.hs[r] + mv.enter_sum[0][r] - mv.leave_sum[0][r];
        double c0 = to.hn[r] + mv.enter_count[0][r] - mv.leave_count[0][r];
        double s1 = s0 + mv.enter_sum[1][r] - mv.leave_sum[1][r];
        double c1 = c0 + mv.enter_count[1][r] - mv.leave_count[1][r];
        double s2 = s1 + mv.enter_sum[2][r] - mv.leave_sum[2][r];
        double c2 = c1 + mv.enter_count[2][r] - mv.leave_count[2][r];
        double s3 = s2 + mv.enter_sum[3][r] - mv.leave_sum[3][r];
        double c3 = c2 + mv.enter_count[3][r] - mv.leave_count[3][r];
        to.ds[r * GROUP] = s0;
        to.ds[r * GROUP + 1] = s1;
        to.ds[r * GROUP + 2] = s2;
        to.ds[r * GROUP + 3] = s3;
        to.dc[r * GROUP] = c0;
        to.dc[r * GROUP + 1] = c1;
        to.dc[r * GROUP + 2] = c2;
        to.dc[r * GROUP + 3] = c3;
        to.hs[r] = s3;
        to.hn[r] = c3;
    }
}

/* The same for one quantity (the +Inf and the counting passes). */
static void box_update1(box_sums to, box_moves mv, int l, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s = to.hs[r] + mv.enter_sum[l][r] - mv.leave_sum[l][r];
        to.hs[r] = s;
        to.ds[l + r * GROUP] = s;
    }
}

static void box_group1(box_sums to, box_moves mv, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double s0 = to.hs[r] + mv.enter_sum[0][r] - mv.leave_sum[0][r];
        double s1 = s0 + mv.enter_sum[1][r] - mv.leave_sum[1][r];
        double s2 = s1 + mv.enter_sum[2][r] - mv.leave_sum[2][r];
        double s3 = s2 + mv.enter_sum[3][r] - mv.leave_sum[3][r];
        to.ds[r * GROUP] = s0;
        to.ds[r * GROUP + 1] = s1;
        to.ds[r * GROUP + 2] = s2;
        to.ds[r * GROUP + 3] = s3;
        to.hs[r] = s3;
    }
}

/* The gn window moves of a group (lanes 0..gn-1). */
static void box_slide(const box_pass *ps, const box_sums *to, const box_moves *mv, int gn,
                      ptrdiff_t n)
{
    if (ps->mode == BOX_MEAN && gn == GROUP)
        box_group(*to, *mv, n);
    else if (ps->mode == BOX_MEAN)
        for (int l = 0; l < gn; l++)
            box_update(*to, *mv, l, n);
    else if (gn == GROUP)
        box_group1(*to, *mv, n);
    else
        for (int l = 0; l < gn; l++)
            box_update1(*to, *mv, l, n);
}

/* Output column j's window move over the strip: column j+hc enters
 * (transformed into its ring slot, its strip rows scanned for the unit
 * statistics), column j-hc-1 leaves (from its slot, or transformed again
 * when there is no ring); they go to lane l of mv. */
static void window_columns(const box_pass *ps, const fill_strip *s, ptrdiff_t j, int l,
                           box_moves *mv)
{
    const matx *in = ps->job->in;
    const fill_box *bx = ps->bx;
    const box_mode mode = ps->mode;
    const ptrdiff_t hc = ps->job->hc, c_in = j + hc, c_out = j - hc - 1;
    const ptrdiff_t ext = s->in1 - s->in0, a = s->in0;
    mv->enter_sum[l] = mv->leave_sum[l] = mv->enter_count[l] = mv->leave_count[l] = bx->zero;
    if (c_in < in->cols) {
        ptrdiff_t slot = (bx->ring ? c_in % bx->ring : l) * bx->slot;
        transform(in->data[c_in] + a, ext, bx->ps + slot, bx->pc + slot, mode);
        if (mode == BOX_MEAN)
            fill_scan_rows(in->data[c_in] + s->r0, bx->ps + slot + (s->r0 - a), s->r1 - s->r0,
                           bx->rs);
        mv->enter_sum[l] = bx->ps + slot;
        if (mode == BOX_MEAN)
            mv->enter_count[l] = bx->pc + slot;
    }
    if (c_out >= 0) {
        ptrdiff_t slot = (bx->ring ? c_out % bx->ring : GROUP + l) * bx->slot;
        if (!bx->ring)
            transform(in->data[c_out] + a, ext, bx->ps + slot, bx->pc + slot, mode);
        mv->leave_sum[l] = bx->ps + slot;
        if (mode == BOX_MEAN)
            mv->leave_count[l] = bx->pc + slot;
    }
}

/* The vertical window down the strip's rows over the group's columns
 * j0..j0+gn-1 (interleaved row t is matrix row r0 - hr - 1 + t), for the
 * exact means: the quotients of the group's row i go to its gn columns by
 * the rule of fill_lane_store, one lane per column. */
static void box_means(const box_pass *ps, const fill_strip *s, ptrdiff_t j0, int gn)
{
    const fill_box *bx = ps->bx;
    const ptrdiff_t span = 2 * (ptrdiff_t)ps->job->hr + 1;
    const double *bs = bx->bs, *bc = bx->bc;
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
        o[l] = ps->job->out->data[j0 + (l < gn ? l : 0)];
    for (ptrdiff_t i = s->r0; i < s->r1; i++) {
        ptrdiff_t t = (i - s->r0) * GROUP;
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

/* The same for one quantity: +Inf where the window holds one (BOX_INF), or
 * the counts stored (BOX_COUNT). */
static void box_one(const box_pass *ps, const fill_strip *s, ptrdiff_t j0, int gn)
{
    const fill_box *bx = ps->bx;
    const ptrdiff_t span = 2 * (ptrdiff_t)ps->job->hr + 1;
    const double *bs = bx->bs;
    double as[GROUP];
    for (int l = 0; l < GROUP; l++)
        as[l] = 0.0;
    for (ptrdiff_t t = 0; t < span; t++)
        for (int l = 0; l < GROUP; l++)
            as[l] += bs[t * GROUP + l];
    const double *ns = bs + span * GROUP;
    double *o[GROUP];
    for (int l = 0; l < GROUP; l++)
        o[l] = ps->job->out->data[j0 + (l < gn ? l : 0)];
    const ptrdiff_t rb = ps->rb, n = ps->re - ps->rb;
    for (ptrdiff_t i = s->r0; i < s->r1; i++) {
        ptrdiff_t t = (i - s->r0) * GROUP;
        for (int l = 0; l < GROUP; l++)
            as[l] = as[l] + ns[t + l] - bs[t + l];
        if (ps->mode == BOX_INF) {
            for (int l = 0; l < gn; l++)
                if (as[l] > 0)
                    o[l][i] = FILL_INF;
        } else {
            for (int l = 0; l < gn; l++)
                ps->counts[(j0 + l) * n + (i - rb)] = as[l];
        }
    }
}

/* The strip's scratch cleared, and columns 0..hc-1 entered before the
 * first output column (their lane writes are overwritten before use). */
static void box_strip_start(const box_pass *ps, const fill_strip *s, const box_sums *to)
{
    const fill_box *bx = ps->bx;
    const ptrdiff_t nr = s->r1 - s->r0, ext = s->in1 - s->in0;
    const ptrdiff_t nb = nr + 2 * (ptrdiff_t)ps->job->hr + 1;
    memset(bx->bs, 0, sizeof(double) * (size_t)(nb * GROUP));
    memset(bx->bc, 0, sizeof(double) * (size_t)(nb * GROUP));
    memset(to->hs, 0, sizeof(double) * (size_t)ext);
    memset(to->hn, 0, sizeof(double) * (size_t)ext);
    if (ps->mode == BOX_MEAN)
        fill_rows_reset(bx->rs, nr);
    box_moves mv;
    for (ptrdiff_t j = -ps->job->hc; j < 0; j++) {
        window_columns(ps, s, j, 0, &mv);
        box_slide(ps, to, &mv, 1, ext);
    }
}

/* One strip, group of columns by group: RT_DONE (also when the unit
 * statistics ruled the data out: ps->st->ruled_out) or RT_STOPPED.  The
 * stop check is asked before each group. */
static rt_status box_strip(const box_pass *ps, const fill_strip *s)
{
    const fill_box *bx = ps->bx;
    const ptrdiff_t cols = ps->job->cols, nr = s->r1 - s->r0, ext = s->in1 - s->in0;
    /* Interleaved row t holds matrix row r0 - hr - 1 + t; rows outside stay 0. */
    const ptrdiff_t lead = (s->in0 - (s->r0 - ps->job->hr - 1)) * GROUP;
    const box_sums to = {bx->hsum, bx->hcount, bx->bs + lead, bx->bc + lead};
    box_strip_start(ps, s, &to);
    ptrdiff_t next_check = 4;
    for (ptrdiff_t j0 = 0; j0 < cols; j0 += GROUP) {
        if (rt_stop_asked(ps->job->stop))
            return RT_STOPPED;
        const int gn = cols - j0 < GROUP ? (int)(cols - j0) : GROUP;
        box_moves mv;
        for (int l = 0; l < gn; l++)
            window_columns(ps, s, j0 + l, l, &mv);
        if (ps->mode == BOX_MEAN && ps->st->may_stop &&
            fill_checkpoint(j0 + gn + ps->job->hc, &next_check) &&
            fill_stats_rule_out(fill_rows_folded(*ps->st, bx->rs, nr))) {
            ps->st->ruled_out = 1;
            return RT_DONE;
        }
        box_slide(ps, &to, &mv, gn, ext);
        if (ps->mode == BOX_MEAN)
            box_means(ps, s, j0, gn);
        else
            box_one(ps, s, j0, gn);
    }
    if (ps->mode == BOX_MEAN)
        *ps->st = fill_rows_folded(*ps->st, bx->rs, nr);
    return RT_DONE;
}

/* The pass over its output rows, strip of rows by strip. */
static rt_status box_run(const box_pass *ps)
{
    for (ptrdiff_t r0 = ps->rb; r0 < ps->re; r0 += ps->bx->strip) {
        const fill_strip s = fill_strip_at(r0, ps->bx->strip, ps->re, ps->job->rows, ps->job->hr);
        rt_status status = box_strip(ps, &s);
        if (status != RT_DONE || (ps->st && ps->st->ruled_out))
            return status;
    }
    return RT_DONE;
}

rt_status fill_exact_box(const fill_job *job, const fill_box *bx, fill_stats *st)
{
    const box_pass ps = {job, bx, BOX_MEAN, st, NULL, 0, job->rows};
    return box_run(&ps);
}

rt_status fill_inf_pass(const fill_job *job, const fill_box *bx)
{
    const box_pass ps = {job, bx, BOX_INF, NULL, NULL, 0, job->rows};
    return box_run(&ps);
}

rt_status fill_box_counts(const fill_job *job, const fill_box *bx, ptrdiff_t rb, ptrdiff_t re,
                          double *counts)
{
    const box_pass ps = {job, bx, BOX_COUNT, NULL, counts, rb, re};
    return box_run(&ps);
}
