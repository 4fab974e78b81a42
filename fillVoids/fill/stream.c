/* The streamed path: the ordered sums (as in covering.c, several output
 * rows side by side, padding absorbing the lanes' clipped ranges) with the
 * input streamed column by column, for every neighbourhood without covering
 * rows or columns.  Its column kernels are in the ops table (column_kernels.h,
 * compiled per variant).
 *
 * Strip of rows by strip, column m is padded into a ring of 2 hc + w slots
 * as it enters (w = the variant's group_cols, or its narrow_cols below
 * FILL_WIDE_HALF), with its vertical counts (positive values in rows
 * i-hr..i+hr, clipped); output columns j-w+1..j
 * (j % w = w - 1) are computed together once column j+hc is in, from the
 * slots of columns j-w+1-hc..j+hc, and the counts slide along with the
 * columns (add the entering column's, take away the leaving one's: small
 * whole numbers, exact in any order), in the same call as the entering
 * column's pad (pad_window), each output column's written apart from the
 * one before it, so that a group finds all of its own.  Each block divides
 * its sums by them and stores the quotients from the registers once its
 * last addition is made.  Every value a block of the group
 * loads goes into each of its columns that uses it (each lane still adds
 * its own columns left to right, row offset by row offset): up to w
 * additions per load, so the adders, not the loads, set the pace (with FMA
 * some of them run on the multiply units as v * 1 + b, the same bits).
 * While a group is computed, the input columns padded next are fetched
 * towards the cache (fill_ahead), so the pads do not wait for memory; below
 * FILL_FETCH_HALF, where a group is over too soon for that, each pad fetches
 * the next column.  The vertical counts come from a running sum of the
 * column's indicators: two loads per vector whatever the window's height.
 * Blocks are a few rows tall so that what one row offset reads of all the
 * ring's columns stays in the L1 cache (the next offset reads the same
 * lines, one row on), even at side 101.  A strip is as tall as keeps the
 * ring within the options' ring_bytes, so everything but the input and the
 * output stays in cache, and each input column is read front to back.
 *
 *     c_in:   0   1   2   3   4   5   6  ...    (hc = 1, w = 4, 6 slots)
 *     slot:   0   1   2   3   4   5   0
 *     output column j = c_in - 1; with j = 3, columns 0..3 are made from
 *     slots of c_in-5 .. c_in in the same blocks; its counts += counts of
 *     c_in, -= counts of c_in - 3
 *
 * Each variant's block is as tall as its registers allow; the AVX2 table may write a large output with stores that bypass
 * the cache.
 *
 * At sides 3 and 5 (half-widths up to FILL_SMALL_HALF) the additions are
 * too few to hide the passes around them, so the strips take another sweep
 * (stream_small_strip): each entering column is padded with its vertical
 * counts in one call (pad_counts), and each group is made block by block in
 * registers (small_group): a vector's sums, its window counts (added up from
 * the vertical counts of its columns, which lie a fixed distance from the
 * columns' slots) and its quotients, stored straight to the output; the
 * input columns padded next are fetched meanwhile.  No sums, counts or
 * window moves go through memory. */
#include <stdlib.h>
#include <string.h>

#include "fillVoids/fill/fill_paths.h"

#define WIDE_LANES FILL_WIDE_LANES

/* The scratch of the streamed path, for strips of `strip` rows: the ring of
 * padded slots (`slot` doubles apart), the ring of vertical counts (`vslot`
 * apart), the window counts of a group's output columns (`vslot` apart,
 * output column j's at j % w), the entering column's indicators (or their
 * running sums); and the table of the columns of a group. */
typedef struct stream_scratch {
    ptrdiff_t strip, ring, edge, slot, vslot;
    int bypass, w; /* w: the columns of a group, for group_fn */
    void (*group_fn)(const fill_group *group, ptrdiff_t rows, int hr, ptrdiff_t r0, ptrdiff_t r1);
    double *vals, *vcs, *cnt, *ind;
    const double **col;
} stream_scratch;

/* Whether the strips take the small sides' sweep (stream_small_strip). */
static int stream_small(const fill_job *job)
{
    return job->hr <= FILL_SMALL_HALF && job->hc <= FILL_SMALL_HALF;
}

/* Where the ring cannot stay within ring_bytes, strips are as tall as the
 * window's overlap (2 hr rows), no taller: padding the overlap costs little
 * next to side^2 additions per element, and the ring stays in the L2 cache.
 * Shorter ones, down to FILL_STRIP_FLOOR rows, when the heap refuses those.
 * 0 when not even those can be had. */
static int stream_scratch_make(stream_scratch *sc, const fill_job *job)
{
    const int small = stream_small(job);
    const ptrdiff_t rows = job->rows, cols = job->cols, pad = WIDE_LANES - 1;
    const int wide = job->hc >= FILL_WIDE_HALF;
    sc->w = wide ? job->ops->group_cols : job->ops->narrow_cols;
    sc->group_fn = wide ? job->ops->stream_group : job->ops->stream_group_narrow;
    sc->ring = 2 * (ptrdiff_t)job->hc + sc->w;
    sc->edge = job->hr + pad;
    /* A large output is written past the cache, where the variant can. */
    sc->bypass = job->ops->fence &&
                 (double)rows * (double)cols * sizeof(double) > job->opt->bypass_bytes;
    ptrdiff_t strip = fill_stream_strip(
        (ptrdiff_t)job->opt->ring_bytes / (ptrdiff_t)(2 * sizeof(double)) / sc->ring - 2 * sc->edge,
        2, job->hr, rows);
    sc->vals = NULL;
    sc->col = malloc(sizeof(double *) * (size_t)sc->ring);
    for (; sc->col && strip > 0; strip = fill_smaller_strip(strip)) {
        sc->slot = fill_odd_lines(strip + 2 * sc->edge);
        /* At small sides the counts' slots are as long as the columns', so
         * that each column's counts are a fixed distance from it. */
        sc->vslot = small ? sc->slot : fill_odd_lines(strip + WIDE_LANES);
        sc->vals = malloc(sizeof(double) * (size_t)(sc->ring * (sc->slot + sc->vslot) +
                                                    FILL_GROUP_MAX * sc->vslot + sc->slot));
        if (sc->vals)
            break;
    }
    if (!sc->vals || !sc->col) {
        free(sc->vals);
        free(sc->col);
        return 0;
    }
    sc->strip = strip;
    sc->vcs = sc->vals + sc->ring * sc->slot;
    sc->cnt = sc->vcs + sc->ring * sc->vslot;
    sc->ind = sc->cnt + FILL_GROUP_MAX * sc->vslot;
    /* The blocks read the counts of whole blocks of rows: those past the
     * strip's are numbers too (their quotients are not stored). */
    memset(sc->cnt, 0, sizeof(double) * (size_t)(FILL_GROUP_MAX * sc->vslot));
    return 1;
}

/* The group of output columns j0..j0+c_last, j0 = c_in - hc - c_last, once
 * column c_in is in: their clipped column ranges (from the first's), their
 * padded columns, their outputs and, where `fetch`, the input columns padded
 * next.  lo: the matrix row of slot row 0. */
static void group_at(const fill_job *job, const stream_scratch *sc, const fill_strip *s,
                     ptrdiff_t c_in, ptrdiff_t lo, int c_last, int fetch, fill_group *group)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, j0 = c_in - hc - c_last;
    const ptrdiff_t a_first = j0 - hc < 0 ? 0 : j0 - hc;
    group->n = c_last + 1;
    for (int c = 0; c < group->n; c++) {
        const ptrdiff_t first = j0 + c - hc < 0 ? 0 : j0 + c - hc;
        const ptrdiff_t last = j0 + c + hc > cols - 1 ? cols - 1 : j0 + c + hc;
        group->first[c] = first - a_first;
        group->end[c] = last - a_first + 1;
        group->out[c] = job->out->data[j0 + c];
    }
    for (ptrdiff_t t = 0; t < group->end[c_last]; t++)
        sc->col[t] = sc->vals + ((a_first + t) % sc->ring) * sc->slot - lo;
    group->col = sc->col;
    group->stride = sc->slot;
    group->wrap = sc->ring - a_first % sc->ring;
    group->bypass = sc->bypass;
    group->ahead.n = s->in1 - s->in0;
    for (int k = 0; k < FILL_AHEAD_COLS; k++)
        group->ahead.x[k] = k < sc->w && fetch && c_in + 1 + k < cols
                                ? job->in->data[c_in + 1 + k] + s->in0
                                : NULL;
}

/* Output column j's group, once column c_in = j + hc is in: columns
 * j-w+1..j with w the group width and j % w = w - 1 (their counts at
 * 0..w-1), the last columns fewer.  lo: the matrix row of slot row 0. */
static void stream_output(const fill_job *job, const stream_scratch *sc, const fill_strip *s,
                          ptrdiff_t c_in, ptrdiff_t lo)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, j = c_in - hc;
    const int w = sc->w, c_last = (int)(j % w);
    if (c_last < w - 1 && j < cols - 1)
        return;
    fill_group group;
    group_at(job, sc, s, c_in, lo, c_last, hc >= FILL_FETCH_HALF, &group);
    for (int c = 0; c < group.n; c++)
        group.count[c] = sc->cnt + c * sc->vslot;
    sc->group_fn(&group, job->rows, job->hr, s->r0, s->r1);
}

/* Where the window counts of output column c_in - hc go (j % w, j < 0
 * included). */
static double *window_counts(const stream_scratch *sc, ptrdiff_t c_in, ptrdiff_t hc)
{
    const ptrdiff_t j = c_in - hc;
    return sc->cnt + ((j % sc->w + sc->w) % sc->w) * sc->vslot;
}

/* One strip at half-widths up to FILL_SMALL_HALF: column c_in enters (made
 * into its slot, with its vertical counts); once a group's last column is
 * in, the group is made and stored in one sweep (small_group), the input
 * columns padded next fetched meanwhile. */
static rt_status stream_small_strip(const fill_job *job, const stream_scratch *sc,
                                    const fill_strip *s)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, lo = s->r0 - sc->edge, hi = s->r1 + sc->edge;
    const int w = sc->w;
    for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
        if (rt_stop_asked(job->stop))
            return RT_STOPPED;
        if (c_in < cols) {
            const ptrdiff_t slot = c_in % sc->ring;
            job->ops->pad_counts(job->in->data[c_in], sc->vals + slot * sc->slot - lo, sc->ind - lo,
                                 lo, hi, s, job->hr, sc->vcs + slot * sc->vslot);
        }
        const ptrdiff_t j = c_in - hc;
        if (j < 0 || (j % w < w - 1 && j < cols - 1))
            continue;
        fill_small_group group;
        group_at(job, sc, s, c_in, lo, (int)(j % w), 1, &group.g);
        /* The counts' slot of a column is ring slots on from its own. */
        group.counts_at = sc->ring * sc->slot - sc->edge;
        job->ops->small_group(&group, job->rows, job->hr, job->hc, s->r0, s->r1);
    }
    return RT_DONE;
}

/* One strip: column c_in enters (made into its slot, with its vertical
 * counts), and the count window moves, written apart from the one before:
 * c_in enters, c_in-2hc-1 leaves. */
static rt_status stream_strip(const fill_job *job, const stream_scratch *sc, const fill_strip *s)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, nr = s->r1 - s->r0;
    /* Slot row t holds matrix row r0 - edge + t; rows outside the matrix
     * (and beyond the strip's need) are zeros. */
    const ptrdiff_t lo = s->r0 - sc->edge, hi = s->r1 + sc->edge;
    if (stream_small(job))
        return stream_small_strip(job, sc, s);
    double *const start = window_counts(sc, -1, hc);
    for (ptrdiff_t r = 0; r < sc->vslot; r++)
        start[r] = 0.0;
    for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
        if (rt_stop_asked(job->stop))
            return RT_STOPPED;
        const ptrdiff_t c_out = c_in - 2 * hc - 1;
        const double *vo = c_out >= 0 ? sc->vcs + (c_out % sc->ring) * sc->vslot : NULL;
        const double *prev = window_counts(sc, c_in - 1, hc);
        double *acc = window_counts(sc, c_in, hc);
        if (c_in < cols) {
            job->ops->pad_window(
                job->in->data[c_in], sc->vals + (c_in % sc->ring) * sc->slot - lo, sc->ind - lo, lo,
                hi, s, job->hr, sc->vcs + (c_in % sc->ring) * sc->vslot, prev, acc, vo,
                hc < FILL_FETCH_HALF && c_in + 1 < cols ? job->in->data[c_in + 1] : NULL);
        } else {
            for (ptrdiff_t r = 0; r < nr; r++)
                acc[r] = vo ? prev[r] - vo[r] : prev[r];
        }
        if (c_in >= hc)
            stream_output(job, sc, s, c_in, lo);
    }
    return RT_DONE;
}

rt_status fill_streamed(const fill_job *job)
{
    stream_scratch sc;
    if (!stream_scratch_make(&sc, job))
        return RT_OUT_OF_MEMORY;
    rt_status status = RT_DONE;
    for (ptrdiff_t r0 = 0; r0 < job->rows && status == RT_DONE; r0 += sc.strip) {
        const fill_strip s = fill_strip_at(r0, sc.strip, job->rows, job->rows, job->hr);
        status = stream_strip(job, &sc, &s);
    }
    if (sc.bypass)
        job->ops->fence();
    free(sc.vals);
    free(sc.col);
    return status;
}
