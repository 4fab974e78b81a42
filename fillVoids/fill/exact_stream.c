/* The exact stream: the exact shortcut streamed like the streamed path
 * (with the AVX2 and AVX-512 kernels only: with the portable code the exact
 * box is faster).
 *
 * Each input column's positive finite part p and its indicators c (padded
 * with zeros) enter; their vertical sums over rows i-hr..i+hr go into a
 * ring of 2 hc + 2 slots, and the window sums S and C slide along the
 * columns, whole columns at a time (contiguous, vector code):
 *
 *     S_j = S_{j-1} + V(column j+hc) - V(column j-hc-1),  out = S_j / C_j
 *
 * The pass reads every input column once, front to back.  Up to
 * FILL_EXACT_DIRECT_HALF the vertical sums are added directly; taller
 * neighbourhoods slide them down the column four or eight rows at a time
 * (AVX2, AVX-512; O(1) per row), in the same loop that moves the window
 * and writes the quotients, with strips of up to FILL_EXACT_SLIDE_STRIP
 * rows.  For data that qualify
 * (unit_stats.c) every one of these sums is exact, so this order gives the
 * same bits as any other.  The unit statistics are gathered in the sweep
 * that makes each entering column (exact_column), each value once, from its
 * strip's rows as the exact box gathers them, and the path gives up as the
 * exact box does.  The sliding form packs each count into its sum where the
 * values allow (exact_pack below): then p + K c is the one column entering,
 * one ring of sums serves, and the sweep of each entering column also makes
 * the next one (a strip's first column is made apart), on AVX-512 with the
 * eight-row sums tall windows slide by (fill_slide.qt). */
#include <stdlib.h>

#include "fillVoids/fill/fill_paths.h"

#define WIDE_LANES FILL_WIDE_LANES
#define SPARE FILL_SLIDE_SPARE

/* The scratch of the exact stream, for strips of `strip` rows: ring slots
 * of vertical sums (vps) and counts (vcs; none when packed), `vslot` doubles apart with SPARE
 * rows before and after each; the window sums S and C; the unit statistics
 * per strip row; the padded p and c of the entering column (`slot` long);
 * and the four- or eight-row sums of the sliding form (qp, qc). */
typedef struct exact_scratch {
    ptrdiff_t strip, ring, edge, slot, vslot, qslot;
    int slide, bypass;
    double pack; /* > 0: packed sums (exact_pack) */
    double *mem, *vps, *vcs, *sum, *cnt, *pp, *pc, *qp, *qc;
    fill_row_stats rs;
} exact_scratch;

/* Packed sums.  With the counts riding in the same doubles as the sums,
 * w = f + K c for a power of two K, the sliding form makes one array of
 * sums instead of two (half the loads, stores, additions and ring).  The
 * window sum S + K C splits back exactly, C = floor(w / K), S = w - K C,
 * when S < K and every sum of packed values the pass makes is exact.  With
 * 2^e the unit of the data, nb = (2 hr + 1)(2 hc + 2) the values a window
 * and its entering column hold, nw = (2 hr + 1)(2 hc + 1) those of a
 * window, K = 2^k with k = e + 52 - ceil(log2 nb), and every positive
 * finite value below high_limit = K / 2^ceil(log2 nw):
 *
 *     S < nw high_limit <= K,  and a sum of up to nb packed values is below
 *     nb 2K <= 2^(e + 53): fewer than 2^53 units, exact
 *
 * (e.g. whole numbers, side 101: K = 2^38, values below 2^24 qualify).  The
 * unit is taken from the first column holding a positive finite value
 * (fill_first_unit: the unit of all is no larger, and it is the unit of all
 * where every value is a whole multiple of it, which the packed form checks
 * in place of the smallest lowest set bit); the pass checks, as it checks
 * its unit statistics, that every value is one and none reaches
 * high_limit, and where one does not the strips are redone unpacked. */
typedef struct exact_pack {
    fill_packing k; /* k.pack 0: unpacked */
    double high_limit;
    int given_up; /* a value broke the bounds: redo unpacked */
} exact_pack;

static int ceil_log2(double n)
{
    int k = 0;
    while (fill_pow2(k) < n)
        k++;
    return k;
}

static exact_pack exact_pack_for(const fill_job *job)
{
    exact_pack pk = {{0.0, FILL_INF, 0.0, 0, 0}, 0.0, 0};
    if (job->hr <= FILL_EXACT_DIRECT_HALF)
        return pk; /* the direct form keeps its two arrays */
    const double rows = 2.0 * job->hr + 1;
    const int lb = ceil_log2(rows * (2.0 * job->hc + 2)),
              lw = ceil_log2(rows * (2.0 * job->hc + 1));
    pk.k.unit = fill_first_unit(job->in);
    if (!(pk.k.unit < FILL_INF))
        return pk;
    const int e = fill_log2_of_pow2(pk.k.unit), k = e + 52 - lb;
    /* K, 1 / K and 2^52 unit normal; some values below the limit at all. */
    if (k > FILL_MAX_EXP - 1 || k < 1 - FILL_MAX_EXP || e + 52 > FILL_MAX_EXP || k - lw < e)
        return pk;
    pk.k.pack = fill_pow2(k);
    pk.high_limit = fill_pow2(k - lw);
    return pk;
}

/* Whether the values seen so far keep the packed sums exact. */
static int exact_pack_holds(const exact_pack *pk)
{
    return !pk->k.finer && pk->k.high < pk->high_limit;
}

/* The unit statistics of a packed pass, whose rows gathered the sums only:
 * the unit is pk's where every value is a whole multiple of it (else the
 * pass is redone), and any +Inf counts. */
static fill_stats exact_pack_stats(fill_stats st, const exact_pack *pk)
{
    st.low = st.low < pk->k.unit ? st.low : pk->k.unit;
    st.ninf += pk->k.inf;
    return st;
}

static int exact_scratch_make(exact_scratch *sc, const fill_job *job, double pack)
{
    const ptrdiff_t rows = job->rows, cols = job->cols, pad = WIDE_LANES - 1;
    const double ring_bytes = job->opt->ring_bytes;
    /* Sums and counts per ring row, or the packed sums alone. */
    const int arrays = pack > 0 ? 1 : 2;
    sc->pack = pack;
    sc->ring = 2 * (ptrdiff_t)job->hc + 2;
    sc->edge = job->hr + pad;
    sc->slide = job->hr > FILL_EXACT_DIRECT_HALF;
    /* An output of more than bypass_bytes is written past the cache. */
    sc->bypass = (double)rows * (double)cols * sizeof(double) > job->opt->bypass_bytes;
    ptrdiff_t fit = (ptrdiff_t)ring_bytes / (ptrdiff_t)(2 * sizeof(double)) / sc->ring -
                    2 * sc->edge;
    if (sc->slide) {
        fit = (ptrdiff_t)(FILL_EXACT_SLIDE_RING_TIMES * ring_bytes /
                          ((double)arrays * sizeof(double)) / (double)sc->ring) -
              WIDE_LANES - 2 * SPARE;
        fit = fit < FILL_EXACT_SLIDE_STRIP ? fit : FILL_EXACT_SLIDE_STRIP;
    }
    sc->strip = fill_stream_strip(fit, 4, job->hr, rows);
    sc->slot = fill_odd_lines(sc->strip + 2 * sc->edge);
    sc->vslot = fill_odd_lines(sc->strip + WIDE_LANES + 2 * SPARE);
    /* calloc: a large block comes as fresh zero pages, nothing to clear
     * (the test host's heap refusal, which wraps malloc only, leaves it
     * alone; the exact box serves where it is refused). */
    const ptrdiff_t ring = sc->ring, slot = sc->slot, vslot = sc->vslot;
    /* qp and qc also hold the eight-row sums of fill_slide.qt, by row from
     * -hr-8 on. */
    sc->qslot = fill_odd_lines(sc->slot + 2 * WIDE_LANES + 2);
    const ptrdiff_t qslot = sc->qslot;
    const size_t n = (size_t)(arrays * ring * vslot + 5 * vslot + 2 * slot + 2 * qslot + 2 * SPARE);
    sc->mem = calloc(n, sizeof(double));
    rt_advise_huge(sc->mem, sizeof(double) * n);
    if (!sc->mem)
        return 0;
    sc->vps = sc->mem + SPARE;
    sc->vcs = pack > 0 ? NULL : sc->vps + ring * vslot;
    sc->sum = sc->vps + arrays * ring * vslot;
    sc->cnt = sc->sum + vslot;
    sc->rs.sum = sc->cnt + vslot;
    sc->rs.low = sc->cnt + 2 * vslot;
    sc->rs.ninf = sc->cnt + 3 * vslot;
    sc->pp = sc->cnt + 4 * vslot;
    sc->pc = sc->pp + slot;
    sc->qp = sc->pc + slot;
    sc->qc = sc->qp + qslot;
    return 1;
}

/* The slot of the padded p of input column c: packed, pp and pc (where the
 * counts would be) take turns, the next column made while one enters. */
static double *column_slot(const exact_scratch *sc, ptrdiff_t c)
{
    return sc->pack > 0 && (c & 1) ? sc->pc : sc->pp;
}

/* The eight-row sums of input column c (fill_slide.qt), by row: packed,
 * qp and qc take turns as the column slots do. */
static double *column_q(const fill_job *job, const exact_scratch *sc, ptrdiff_t c)
{
    return ((c & 1) ? sc->qc : sc->qp) + job->hr + WIDE_LANES;
}

/* Input column c_in, padded (p, c: the matrix rows of the strip's slot),
 * enters the window: its vertical sums into its ring slots and the window
 * moved (c_in - 2 hc - 1 leaving); the sliding form also writes the
 * quotients of output column c_in - hc. */
static void exact_enter(const fill_job *job, const exact_scratch *sc, const fill_strip *s,
                        ptrdiff_t c_in, exact_pack *pk)
{
    const ptrdiff_t hc = job->hc, nr = s->r1 - s->r0, r0 = s->r0, lo = r0 - sc->edge;
    const ptrdiff_t si = (c_in % sc->ring) * sc->vslot;
    const ptrdiff_t so = ((c_in - 2 * hc - 1 + sc->ring) % sc->ring) * sc->vslot;
    const int leave = c_in - 2 * hc - 1 >= 0;
    const double *p = column_slot(sc, c_in) - lo, *c = sc->pc - lo;
    if (!sc->slide) {
        job->ops->vertical_sums(p + r0, job->hr, nr, sc->vps + si, sc->sum,
                                leave ? sc->vps + so : NULL);
        job->ops->vertical_sums(c + r0, job->hr, nr, sc->vcs + si, sc->cnt,
                                leave ? sc->vcs + so : NULL);
        return;
    }
    /* Packed, the next column is made in the same sweep, and the one after
     * it fetched. */
    const int make = sc->pack > 0 && c_in + 1 < job->cols;
    const ptrdiff_t ahead = c_in + 1 + make, next = ahead < job->cols ? ahead : c_in;
    const fill_slide slide = {.fp = p + r0,
                              .fc = c + r0,
                              .hr = job->hr,
                              .n = nr,
                              .qp = sc->qp,
                              .qc = sc->qc,
                              .vp = sc->vps + si,
                              .vc = sc->vcs ? sc->vcs + si : NULL,
                              .sum = sc->sum,
                              .cnt = sc->cnt,
                              .vpo = leave ? sc->vps + so : NULL,
                              .vco = leave && sc->vcs ? sc->vcs + so : NULL,
                              .next = job->in->data[next] + r0,
                              .o = c_in >= hc ? job->out->data[c_in - hc] + r0 : NULL,
                              .bypass = sc->bypass,
                              .pack = sc->pack,
                              .mx = make ? job->in->data[c_in + 1] : NULL,
                              .mp = column_slot(sc, c_in + 1) - lo,
                              .lo = lo,
                              .hi = s->r1 + sc->edge,
                              .strip = s,
                              .rs = sc->rs,
                              .pk = make ? &pk->k : NULL,
                              .qt = column_q(job, sc, c_in),
                              .qtn = make ? column_q(job, sc, c_in + 1) : NULL,
                              .q_made = sc->pack > 0 && c_in > 0};
    job->ops->vertical_slide(&slide);
}

/* The packed window sums w of n rows split back into the sums s and the
 * counts c = floor(w / K) (exact_pack): w / K - 1/2 rounded to a whole
 * number by adding and taking away 1.5 * 2^52.  w / K = C + S / K with
 * 0 <= S < K, and S > 0 where C > 0 (every value counted is positive), so
 * w / K - 1/2 lies strictly between C - 1/2 and C + 1/2, or is -1/2 where
 * w = 0, which rounds to the even 0; each step is exact (w / K a scaling by
 * a power of two, 1/2 a whole number of its units).  Where the bounds were
 * broken and the strips are redone, mere numbers.  No comparison in the
 * loop, so that the compiler makes it vector code. */
static void exact_unpack(const double *w, double pack, double *s, double *c, ptrdiff_t n)
{
    const double inv = 1.0 / pack, big = 6755399441055744.0; /* 1.5 * 2^52 */
    for (ptrdiff_t r = 0; r < n; r++) {
        const double t = ((w[r] * inv - 0.5) + big) - big;
        c[r] = t;
        s[r] = w[r] - t * pack;
    }
}

/* One strip, column by column; RT_DONE also when the unit statistics ruled
 * the data out (st->ruled_out) or the packed sums' bounds were broken
 * (pk->given_up). */
static rt_status exact_strip(const fill_job *job, const exact_scratch *sc, const fill_strip *s,
                             fill_stats *st, exact_pack *pk)
{
    const ptrdiff_t cols = job->cols, hc = job->hc, nr = s->r1 - s->r0;
    for (ptrdiff_t r = 0; r < nr; r++)
        sc->sum[r] = sc->cnt[r] = 0.0;
    fill_rows_reset(sc->rs, nr);
    ptrdiff_t next_check = 4;
    for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
        if (rt_stop_asked(job->stop))
            return RT_STOPPED;
        if (c_in < cols) {
            const ptrdiff_t lo = s->r0 - sc->edge, hi = s->r1 + sc->edge;
            if (!(sc->pack > 0) || c_in == 0)
                job->ops->exact_column(job->in->data[c_in], column_slot(sc, c_in) - lo, sc->pc - lo,
                                       lo, hi, s, sc->rs, sc->pack > 0 ? &pk->k : NULL);
            if (fill_checkpoint(c_in + 1, &next_check)) {
                fill_stats now = fill_rows_folded(*st, sc->rs, nr);
                if (sc->pack > 0)
                    now = exact_pack_stats(now, pk);
                if (st->may_stop && fill_stats_rule_out(now)) {
                    st->ruled_out = 1;
                    return RT_DONE;
                }
                if (sc->pack > 0 && !exact_pack_holds(pk)) {
                    pk->given_up = 1;
                    return RT_DONE;
                }
            }
            exact_enter(job, sc, s, c_in, pk);
        } else if (c_in - 2 * hc - 1 >= 0) {
            const ptrdiff_t so = ((c_in - 2 * hc - 1) % sc->ring) * sc->vslot;
            const double *po = sc->vps + so;
            for (ptrdiff_t r = 0; r < nr; r++)
                sc->sum[r] -= po[r];
            if (sc->vcs)
                for (ptrdiff_t r = 0; r < nr; r++)
                    sc->cnt[r] -= sc->vcs[so + r];
        }
        /* The sliding form wrote the quotients of its columns already. */
        const ptrdiff_t j = c_in - hc;
        if (j >= 0 && !(sc->slide && c_in < cols)) {
            const double *sum = sc->sum, *cnt = sc->cnt;
            if (sc->pack > 0) {
                exact_unpack(sc->sum, sc->pack, sc->qp, sc->qc, nr);
                sum = sc->qp;
                cnt = sc->qc;
            }
            job->ops->quotients(sum, cnt, job->out->data[j] + s->r0, nr, sc->bypass);
        }
    }
    *st = fill_rows_folded(*st, sc->rs, nr);
    return RT_DONE;
}

/* All strips, packed where pk->k.pack > 0. */
static rt_status exact_strips(const fill_job *job, fill_stats *st, exact_pack *pk)
{
    exact_scratch sc;
    if (!exact_scratch_make(&sc, job, pk->k.pack))
        return RT_OUT_OF_MEMORY;
    rt_status status = RT_DONE;
    for (ptrdiff_t r0 = 0; r0 < job->rows && status == RT_DONE && !st->ruled_out && !pk->given_up;
         r0 += sc.strip) {
        const fill_strip s = fill_strip_at(r0, sc.strip, job->rows, job->rows, job->hr);
        status = exact_strip(job, &sc, &s, st, pk);
    }
    if (sc.bypass)
        job->ops->fence();
    free(sc.mem);
    return status;
}

rt_status fill_exact_stream(const fill_job *job, fill_stats *st)
{
    const fill_stats start = *st;
    exact_pack pk = exact_pack_for(job);
    rt_status status = exact_strips(job, st, &pk);
    if (status != RT_DONE || !(pk.k.pack > 0) || st->ruled_out)
        return status;
    if (!pk.given_up && exact_pack_holds(&pk)) {
        *st = exact_pack_stats(*st, &pk);
        return status;
    }
    *st = start;
    pk.k.pack = 0.0;
    pk.given_up = 0;
    return exact_strips(job, st, &pk);
}
