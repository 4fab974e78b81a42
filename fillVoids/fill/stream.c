/* The streamed path: the ordered sums (as in covering.c, several output
 * rows side by side, padding absorbing the lanes' clipped ranges) with the
 * input streamed column by column, for every neighbourhood without covering
 * rows or columns.  Its column kernels are in the ops table (column_kernels.h,
 * compiled per variant).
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
 * the pace (with FMA one column's additions run on the multiply units as
 * v * 1 + b, the same bits).  While a pair is computed, the two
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
 * Each variant's block is as tall as its registers allow (24 rows with
 * AVX2); the AVX2 table may write a large output with stores that bypass
 * the cache. */
#include <stdlib.h>
#include <string.h>

#include "fillVoids/fill/fill_paths.h"

#define WIDE_LANES FILL_WIDE_LANES

/* The scratch of the streamed path, for strips of `strip` rows: the ring of
 * padded slots (`slot` doubles apart), the ring of vertical counts (`vslot`
 * apart), the counts of the current and the previous output column, the
 * entering column's indicators, two columns of sums; and the table of the
 * columns of a pair. */
typedef struct stream_scratch {
    ptrdiff_t strip, ring, edge, slot, vslot;
    int bypass;
    double *vals, *vcs, *cnt, *prev, *ind, *sums;
    const double **col;
} stream_scratch;

/* Where the ring cannot stay within ring_bytes, strips are as tall as the
 * window's overlap (2 hr rows), no taller: padding the overlap costs little
 * next to side^2 additions per element, and the ring stays in the L2 cache.
 * Shorter ones, down to FILL_STRIP_FLOOR rows, when the heap refuses those.
 * 0 when not even those can be had. */
static int stream_scratch_make(stream_scratch *sc, const fill_job *job)
{
    const ptrdiff_t rows = job->rows, cols = job->cols, pad = WIDE_LANES - 1;
    sc->ring = 2 * (ptrdiff_t)job->hc + 2;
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
        sc->vslot = fill_odd_lines(strip + WIDE_LANES);
        sc->vals = malloc(sizeof(double) *
                          (size_t)(sc->ring * (sc->slot + sc->vslot) + 4 * sc->vslot + sc->slot));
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
    sc->prev = sc->cnt + sc->vslot;
    sc->ind = sc->prev + sc->vslot;
    sc->sums = sc->ind + sc->slot;
    return 1;
}

/* Output column j's pair, once column c_in = j + hc is in: columns (j-1, j)
 * with j odd (the counts of j-1 kept aside meanwhile), a last even column
 * alone.  lo: the matrix row of slot row 0. */
static void stream_output(const fill_job *job, const stream_scratch *sc, const fill_strip *s,
                          ptrdiff_t c_in, ptrdiff_t lo)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, j = c_in - hc, nr = s->r1 - s->r0;
    const int single = j % 2 == 0;
    if (single && j < cols - 1) {
        memcpy(sc->prev, sc->cnt, sizeof(double) * (size_t)nr);
        return;
    }
    /* The clipped column ranges of A and B (one to the right). */
    const ptrdiff_t ja = single ? j : j - 1;
    const ptrdiff_t a_first = ja - hc < 0 ? 0 : ja - hc;
    const ptrdiff_t a_last = ja + hc > cols - 1 ? cols - 1 : ja + hc;
    const ptrdiff_t b_first = ja + 1 - hc < 0 ? 0 : ja + 1 - hc;
    const ptrdiff_t b_last = ja + 1 + hc > cols - 1 ? cols - 1 : ja + 1 + hc;
    fill_pair pair;
    pair.a_end = a_last - a_first + 1;
    pair.b_first = single ? pair.a_end : b_first - a_first;
    pair.b_end = single ? pair.a_end : b_last - a_first + 1;
    for (ptrdiff_t t = 0; t < pair.b_end; t++)
        sc->col[t] = sc->vals + ((a_first + t) % sc->ring) * sc->slot - lo;
    pair.col = sc->col;
    pair.count_a = single ? sc->cnt : sc->prev;
    pair.count_b = sc->cnt;
    pair.out_a = job->out->data[ja];
    pair.out_b = single ? NULL : job->out->data[ja + 1];
    pair.sums = sc->sums;
    pair.sums_stride = sc->vslot;
    pair.bypass = sc->bypass;
    pair.ahead.x[0] = pair.ahead.x[1] = NULL;
    pair.ahead.n = s->in1 - s->in0;
    for (int k = 0; k < 2 && hc >= FILL_FETCH_HALF; k++)
        if (c_in + 1 + k < cols)
            pair.ahead.x[k] = job->in->data[c_in + 1 + k] + s->in0;
    job->ops->stream_pair(&pair, job->rows, job->hr, s->r0, s->r1);
}

/* One strip: column c_in enters (made into its slot, with its vertical
 * counts), and the count window moves: c_in enters, c_in-2hc-1 leaves. */
static rt_status stream_strip(const fill_job *job, const stream_scratch *sc, const fill_strip *s)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, nr = s->r1 - s->r0;
    /* Slot row t holds matrix row r0 - edge + t; rows outside the matrix
     * (and beyond the strip's need) are zeros. */
    const ptrdiff_t lo = s->r0 - sc->edge, hi = s->r1 + sc->edge;
    for (ptrdiff_t r = 0; r < nr; r++)
        sc->cnt[r] = 0.0;
    for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
        if (rt_stop_asked(job->stop))
            return RT_STOPPED;
        const ptrdiff_t c_out = c_in - 2 * hc - 1;
        const double *vo = c_out >= 0 ? sc->vcs + (c_out % sc->ring) * sc->vslot : NULL;
        if (c_in < cols) {
            double *p = sc->vals + (c_in % sc->ring) * sc->slot - lo, *f = sc->ind - lo;
            job->ops->pad_column(job->in->data[c_in], p, f, lo, s->in0, s->in1, hi);
            job->ops->vertical_sums(f + s->r0, job->hr, nr, sc->vcs + (c_in % sc->ring) * sc->vslot,
                                    sc->cnt, vo);
        } else if (vo) {
            for (ptrdiff_t r = 0; r < nr; r++)
                sc->cnt[r] -= vo[r];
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
