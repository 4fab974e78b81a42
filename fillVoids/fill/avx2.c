/* The AVX2 variant of the column kernels (fill_ops_avx2): those written
 * once over the vector layer (column_kernels.h; blocks of seven output
 * columns of 8 rows, fourteen running sums, five of them adding as fused
 * multiply-adds by 1), and what only this variant has: masked quotient
 * stores, stores that bypass the cache for outputs far larger than it (an
 * output is then not read in just to be overwritten), and the exact stream's kernels (the
 * exact stream, exact_stream.c, only runs with these).  The same additions
 * in the same order as every other variant, so the same bits. */
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX2

#define RT_SIMD_AVX2 1
#include "runtime/rt_simd.h"

#include "fillVoids/fill/ops.h"

/* The quotient store of four lanes: o[l] = s[l] / c[l] where c[l] > 0, +0
 * (all bits clear) where not, for the lanes on in `lanes`; with `bypass` (o
 * 32-byte aligned, every lane on), the four go past the cache. */
RT_INLINE RT_SIMD_FN void store4(double *o, __m256d s, __m256d c, __m256i lanes, int bypass)
{
    __m256d q = _mm256_and_pd(_mm256_div_pd(s, c),
                              _mm256_cmp_pd(c, _mm256_setzero_pd(), _CMP_GT_OQ));
    if (bypass)
        _mm256_stream_pd(o, q);
    else
        _mm256_maskstore_pd(o, lanes, q);
}

/* Lanes l with lo <= l < hi on. */
RT_INLINE RT_SIMD_FN __m256i lanes_between(ptrdiff_t lo, ptrdiff_t hi)
{
    const __m256i idx = _mm256_set_epi64x(3, 2, 1, 0);
    return _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(lo), idx),
                               _mm256_cmpgt_epi64(_mm256_set1_epi64x(hi), idx));
}

/* fill_ops.quotients: o[i] = s[i] / n[i] where n[i] > 0, +0 where not, for i
 * in 0..len-1.  With `bypass`, the runs of four from the first
 * 32-byte boundary on go past the cache.  (The caller fences.) */
static RT_NOINLINE RT_SIMD_FN void quotients(const double *s, const double *n, double *o,
                                             ptrdiff_t len, int bypass)
{
    const __m256i all = _mm256_set1_epi64x(-1);
    if (len < 4) {
        fill_quotients(s, n, o, len);
        return;
    }
    ptrdiff_t i = 0;
    if (bypass) {
        /* Up to the first 32-byte boundary: lanes 0..h-1 of one vector. */
        ptrdiff_t h = (ptrdiff_t)((32 - ((uintptr_t)o & 31)) & 31) / (ptrdiff_t)sizeof(double);
        if (h > 0)
            store4(o, _mm256_loadu_pd(s), _mm256_loadu_pd(n), lanes_between(0, h), 0);
        i = h;
    }
    for (; i + 4 <= len; i += 4)
        store4(o + i, _mm256_loadu_pd(s + i), _mm256_loadu_pd(n + i), all, bypass);
    /* The rest: the last four elements, lanes from i on (the others were
     * written already, with the same values). */
    if (i < len)
        store4(o + len - 4, _mm256_loadu_pd(s + len - 4), _mm256_loadu_pd(n + len - 4),
               lanes_between(i - (len - 4), 4), 0);
}

/* One vector of quotients of a small group stored, past the cache where
 * `bypass` (o then on a 32-byte boundary). */
RT_INLINE RT_SIMD_FN void out_store(double *o, __m256d q, int bypass)
{
    if (bypass)
        _mm256_stream_pd(o, q);
    else
        _mm256_storeu_pd(o, q);
}

static RT_SIMD_FN void fence(void)
{
    _mm_sfence();
}

/* The quotients of four packed window sums w = S + K C (S < K, K = pack a
 * power of two, C a small whole number): C = floor(w / K) and S = w - K C
 * (one fused step: K C is exact, and so is the difference), then S / C,
 * dividing by 1 where C = 0: the window holds no positive value there, w
 * and S are +0 exactly, and +0 / 1 = +0, what store4 stores.  Stored past
 * the cache with `bypass` (o 32-byte aligned, every lane on), in one plain
 * store with `whole` (every lane on), else lanes a..b-1 one by one: the
 * ends of an output column, whose lines it shares with the columns before
 * and after it (a masked store to such a line, among the stores past the
 * cache, holds the stores after it up longer). */
RT_INLINE RT_SIMD_FN void store4_packed(double *o, __m256d w, __m256d k, __m256d inv_k, ptrdiff_t a,
                                        ptrdiff_t b, int bypass, const int whole)
{
    __m256d c = _mm256_round_pd(_mm256_mul_pd(w, inv_k), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    __m256d q = _mm256_div_pd(_mm256_fnmadd_pd(c, k, w), _mm256_max_pd(c, _mm256_set1_pd(1.0)));
    if (bypass)
        _mm256_stream_pd(o, q);
    else if (whole)
        _mm256_storeu_pd(o, q);
    else {
        double lane[4];
        _mm256_storeu_pd(lane, q);
        for (ptrdiff_t l = a; l < b; l++)
            o[l] = lane[l];
    }
}

/* Four rows of fill_finite_part: p the positive finite part, c its
 * indicators; packed, p = f + pack c alone (c unused).  f is returned. */
RT_INLINE RT_SIMD_FN __m256d finite4(__m256d v, double *p, double *c, __m256d pack,
                                     const int packed)
{
    const __m256d inf = _mm256_set1_pd(FILL_INF);
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ),
                               _mm256_cmp_pd(v, inf, _CMP_LT_OQ));
    __m256d f = _mm256_and_pd(v, ok);
    if (packed) {
        _mm256_storeu_pd(p, _mm256_add_pd(f, _mm256_and_pd(ok, pack)));
    } else {
        _mm256_storeu_pd(p, f);
        _mm256_storeu_pd(c, _mm256_and_pd(ok, _mm256_set1_pd(1.0)));
    }
    return f;
}

/* The unit statistics of four rows (fill_scan_rows), into running lanes:
 * f's sum, the smallest lowest set bit (fill_lowest_bit) of its positive
 * lanes, and the +Inf among v. */
RT_INLINE RT_SIMD_FN void stats4(__m256d v, __m256d f, __m256d *sum, __m256d *low, __m256d *ninf)
{
    const __m256d inf = _mm256_set1_pd(FILL_INF);
    __m256d y = _mm256_castsi256_pd(_mm256_and_si256(
        _mm256_castpd_si256(f), _mm256_add_epi64(_mm256_castpd_si256(f), _mm256_set1_epi64x(-1))));
    __m256d d = _mm256_sub_pd(f, y);
    __m256d b = _mm256_blendv_pd(
        f, d, _mm256_cmp_pd(d, _mm256_mul_pd(_mm256_set1_pd(0.5), f), _CMP_LT_OQ));
    b = _mm256_blendv_pd(inf, b, _mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_GT_OQ));
    *sum = _mm256_add_pd(*sum, f);
    *low = _mm256_min_pd(*low, b);
    *ninf = _mm256_add_pd(*ninf,
                          _mm256_and_pd(_mm256_cmp_pd(v, inf, _CMP_EQ_OQ), _mm256_set1_pd(1.0)));
}

/* The packed form's making of a column (fill_packing): its constants, and
 * its statistics in running lanes. */
typedef struct packed_maker {
    __m256d pack, big;
    __m256d sum, high, finer, inf_seen;
} packed_maker;

RT_INLINE RT_SIMD_FN packed_maker packed_start(const fill_packing *pk)
{
    packed_maker m;
    m.pack = _mm256_set1_pd(pk->pack);
    m.big = _mm256_set1_pd(pk->unit * 4503599627370496.0); /* 2^52 unit */
    m.sum = m.high = m.finer = m.inf_seen = _mm256_setzero_pd();
    return m;
}

/* Four rows x[0..3] made into p[0..3] = f + pack c, with their statistics:
 * f's sum and largest value, the +Inf, and the lanes of f that are no whole
 * multiple of the unit u: with big = 2^52 u, (f + big) - big is always one
 * (f + big rounds to a multiple of its ulp, u or more, and so does what the
 * difference rounds to), so it equals f only where f is one (from 2^52 u on
 * a multiple may be missed, never taken for one). */
RT_INLINE RT_SIMD_FN void packed4(packed_maker *m, __m256d v, double *p)
{
    __m256d f = finite4(v, p, NULL, m->pack, 1);
    __m256d q = _mm256_sub_pd(_mm256_add_pd(f, m->big), m->big);
    m->sum = _mm256_add_pd(m->sum, f);
    m->high = _mm256_max_pd(m->high, f);
    m->finer = _mm256_or_pd(m->finer, _mm256_cmp_pd(q, f, _CMP_NEQ_OQ));
    m->inf_seen = _mm256_or_pd(m->inf_seen, _mm256_cmp_pd(v, _mm256_set1_pd(FILL_INF), _CMP_EQ_OQ));
}

/* Rows ra..rb-1 of x into p with their statistics, four at a time, the last
 * in a vector padded with +0 (which counts as nothing). */
RT_INLINE RT_SIMD_FN void packed_rows(packed_maker *m, const double *x, double *p, ptrdiff_t ra,
                                      ptrdiff_t rb)
{
    ptrdiff_t t = ra;
    for (; t + 4 <= rb; t += 4)
        packed4(m, _mm256_loadu_pd(x + t), p + t);
    if (t < rb) {
        double tail[4], fp[4];
        for (ptrdiff_t l = 0; l < 4; l++)
            tail[l] = t + l < rb ? x[t + l] : 0.0;
        packed4(m, _mm256_loadu_pd(tail), fp);
        for (ptrdiff_t l = 0; t + l < rb; l++)
            p[t + l] = fp[l];
    }
}

/* Rows ra..rb-1 of x into p, made but not counted. */
RT_INLINE void packed_part(const double *restrict x, double *restrict p, ptrdiff_t ra, ptrdiff_t rb,
                           double pack)
{
    for (ptrdiff_t t = ra; t < rb; t++) {
        const double v = x[t];
        p[t] = ((v > 0) & (v < FILL_INF)) ? v + pack : 0.0;
    }
}

/* The rows of a packed column outside its strip's output rows: zeros on
 * lo..a-1 and b..hi-1, the window's overlap with the neighbouring strips
 * (a..r0-1, r1..b-1) made, not counted. */
RT_INLINE void packed_edges(const double *restrict x, double *restrict p, ptrdiff_t lo,
                            ptrdiff_t hi, const fill_strip *strip, double pack)
{
    for (ptrdiff_t t = lo; t < strip->in0; t++)
        p[t] = 0.0;
    packed_part(x, p, strip->in0, strip->r0, pack);
    packed_part(x, p, strip->r1, strip->in1, pack);
    for (ptrdiff_t t = strip->in1; t < hi; t++)
        p[t] = 0.0;
}

/* The statistics gathered added to lane 0 of rs (the sum) and to pk. */
RT_INLINE RT_SIMD_FN void packed_end(const packed_maker *m, fill_row_stats rs, fill_packing *pk)
{
    double ls[4], lh[4];
    _mm256_storeu_pd(ls, m->sum);
    _mm256_storeu_pd(lh, m->high);
    for (int l = 0; l < 4; l++) {
        rs.sum[0] += ls[l];
        pk->high = lh[l] > pk->high ? lh[l] : pk->high;
    }
    pk->finer |= _mm256_movemask_pd(m->finer) != 0;
    pk->inf |= _mm256_movemask_pd(m->inf_seen) != 0;
}

/* Q[s..s+3] of the sliding form: rows s-3..s of each lane added. */
RT_INLINE RT_SIMD_FN __m256d sum4(const double *p)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(p - 3), _mm256_loadu_pd(p - 2)),
                         _mm256_add_pd(_mm256_loadu_pd(p - 1), _mm256_loadu_pd(p)));
}

/* The vertical sums of rows 0..3 of f over windows of 2 hr + 1 rows,
 * added directly: four running sums, so that the chain of additions is a
 * quarter as long as the window (every sum is of values of one window:
 * exact where the sliding sums are). */
RT_INLINE RT_SIMD_FN __m256d window4(const double *f, ptrdiff_t hr)
{
    __m256d a = _mm256_setzero_pd(), b = a, c = a, d = a;
    ptrdiff_t dk = -hr;
    for (; dk + 3 <= hr; dk += 4) {
        a = _mm256_add_pd(a, _mm256_loadu_pd(f + dk));
        b = _mm256_add_pd(b, _mm256_loadu_pd(f + dk + 1));
        c = _mm256_add_pd(c, _mm256_loadu_pd(f + dk + 2));
        d = _mm256_add_pd(d, _mm256_loadu_pd(f + dk + 3));
    }
    for (; dk <= hr; dk++)
        a = _mm256_add_pd(a, _mm256_loadu_pd(f + dk));
    return _mm256_add_pd(_mm256_add_pd(a, b), _mm256_add_pd(c, d));
}

/* fill_ops.vertical_slide: the vertical sums of two padded columns (fp:
 * positive finite parts, fc: indicators) for the exact stream's
 * neighbourhoods of three rows or more, sliding down the rows instead of
 * added directly: O(1) per row whatever hr.  The four-row sums Q[s] = f[s-3] + f[s-2] + f[s-1] + f[s]
 * are made first (into qp, qc); then, four rows at a time,
 *
 *     v[t..t+3] = v[t-4..t-1] + (Q[t+hr..t+hr+3] - Q[t-hr-1..t-hr+2])
 *
 * e.g. hr = 7, the lane of row t: rows t-7..t+7 = rows t-11..t+3 (the lane's
 * last value) + rows t+4..t+7 - rows t-11..t-8.  The first four rows are
 * added directly.  The window's move is folded in as in vertical_sums
 * (sum += v - vo), and so are the quotients of the finished window, output
 * column o (rows 0..n-1; none when o is NULL; with `bypass`, runs of four
 * past the cache as in quotients).  The steps of four start a row or three
 * early where that puts o + t on a 32-byte boundary: rows -3..-1 and
 * n..n+3 of vp, vc, sum and cnt are scratch then (FILL_SLIDE_SPARE; their
 * lanes are never stored to o).  The next input column (`next`) is fetched
 * meanwhile.  Every value here is a sum of some of the column's values, or
 * the difference of two: exact under the shortcut, and exact for the
 * indicators always (small whole numbers).  Packed sums (slide->pack > 0)
 * take packed_slide below. */
RT_INLINE RT_SIMD_FN void slide_sums(const fill_slide *slide)
{
    const double *fp = slide->fp, *fc = slide->fc;
    const int hr = slide->hr;
    const ptrdiff_t n = slide->n;
    double *restrict qp = slide->qp, *restrict qc = slide->qc, *restrict vp = slide->vp,
                     *restrict vc = slide->vc, *restrict sum = slide->sum,
                     *restrict cnt = slide->cnt;
    const double *vpo = slide->vpo, *vco = slide->vco, *next = slide->next;
    double *o = slide->o;
    int bypass = slide->bypass;
    const __m256i all = _mm256_set1_epi64x(-1);
    ptrdiff_t t0 = 0;
    if (bypass && ((uintptr_t)o & 7) == 0)
        t0 = -(ptrdiff_t)(((uintptr_t)o >> 3) & 3);
    else
        bypass = 0;
    const ptrdiff_t q0 = t0 - hr - 1;
    /* Q over rows q0 .. n+hr+2 (what the loop below reads), Q[s] at q[s - q0]. */
    for (ptrdiff_t s = q0; s < n + hr + 3; s += 4) {
        const double *p = fp + s, *c = fc + s;
        __m256d a = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(p - 3), _mm256_loadu_pd(p - 2)),
                                  _mm256_add_pd(_mm256_loadu_pd(p - 1), _mm256_loadu_pd(p)));
        __m256d b = _mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(c - 3), _mm256_loadu_pd(c - 2)),
                                  _mm256_add_pd(_mm256_loadu_pd(c - 1), _mm256_loadu_pd(c)));
        _mm256_storeu_pd(qp + (s - q0), a);
        _mm256_storeu_pd(qc + (s - q0), b);
    }
    __m256d sp = window4(fp + t0, hr), sc = window4(fc + t0, hr);
    /* Entering rows end at t+hr, leaving ones at t-hr-1. */
    const double *qpn = qp + hr - q0, *qcn = qc + hr - q0, *qpo = qp - q0 - hr - 1,
                 *qco = qc - q0 - hr - 1;
    for (ptrdiff_t t = t0; t < n; t += 4) {
        if ((t & 4) == 0)
            _mm_prefetch((const char *)(next + (t < 0 ? 0 : t)), _MM_HINT_T0);
        if (t > t0) {
            sp = _mm256_add_pd(sp,
                               _mm256_sub_pd(_mm256_loadu_pd(qpn + t), _mm256_loadu_pd(qpo + t)));
            sc = _mm256_add_pd(sc,
                               _mm256_sub_pd(_mm256_loadu_pd(qcn + t), _mm256_loadu_pd(qco + t)));
        }
        __m256d ts = _mm256_add_pd(_mm256_loadu_pd(sum + t), sp);
        __m256d tc = _mm256_add_pd(_mm256_loadu_pd(cnt + t), sc);
        if (vpo) {
            ts = _mm256_sub_pd(ts, _mm256_loadu_pd(vpo + t));
            tc = _mm256_sub_pd(tc, _mm256_loadu_pd(vco + t));
        }
        _mm256_storeu_pd(vp + t, sp);
        _mm256_storeu_pd(vc + t, sc);
        _mm256_storeu_pd(sum + t, ts);
        _mm256_storeu_pd(cnt + t, tc);
        if (!o)
            continue; /* not a finished window yet */
        if (t >= 0 && t + 4 <= n)
            store4(o + t, ts, tc, all, bypass);
        else /* lanes of rows 0..n-1 only */
            store4(o + t, ts, tc, lanes_between(-t, n - t), 0);
    }
}

/* What one step of the packed sliding sums works on. */
typedef struct packed_slide_env {
    const double *fp, *mx, *vpo, *next;
    double *mp, *sum, *vp, *o;
    int hr;
    ptrdiff_t n, t0, tf, te, r0;
    __m256d k, inv_k;
    int bypass;
} packed_slide_env;

/* Rows t..t+3 of the packed sliding sums (slide_sums' loop, one array):
 * with `steady`, a step where every condition holds (not the first, rows
 * whole, the next column made where `make`, a leaving column and an
 * output), `make` and `bypass` then constants too. */
RT_INLINE RT_SIMD_FN void packed_step(const packed_slide_env *e, ptrdiff_t t, __m256d *sp,
                                      packed_maker *m, const int steady, const int make,
                                      const int bypass, const int fetch)
{
    if (steady ? fetch : (t & 4) == 0)
        _mm_prefetch((const char *)(e->next + (t < 0 ? 0 : t)), _MM_HINT_T0);
    if (steady && make && fetch)
        _mm_prefetch(
            (const char *)((uintptr_t)(e->mx + e->r0 + t) + FILL_EXACT_MAKE_AHEAD * sizeof(double)),
            _MM_HINT_T0);
    if (steady ? make : e->mx && t >= e->tf && t < e->te)
        packed4(m, _mm256_loadu_pd(e->mx + e->r0 + t), e->mp + e->r0 + t);
    if (steady || t > e->t0)
        *sp = _mm256_add_pd(*sp,
                            _mm256_sub_pd(sum4(e->fp + t + e->hr), sum4(e->fp + t - e->hr - 1)));
    __m256d ts = _mm256_add_pd(_mm256_loadu_pd(e->sum + t), *sp);
    if (steady || e->vpo)
        ts = _mm256_sub_pd(ts, _mm256_loadu_pd(e->vpo + t));
    _mm256_storeu_pd(e->vp + t, *sp);
    _mm256_storeu_pd(e->sum + t, ts);
    if (steady) {
        store4_packed(e->o + t, ts, e->k, e->inv_k, 0, 4, bypass, 1);
    } else if (e->o) {
        if (t >= 0 && t + 4 <= e->n)
            store4_packed(e->o + t, ts, e->k, e->inv_k, 0, 4, e->bypass, 1);
        else /* lanes of rows 0..n-1 only */
            store4_packed(e->o + t, ts, e->k, e->inv_k, t < 0 ? -t : 0, e->n - t < 4 ? e->n - t : 4,
                          0, 0);
    }
}

/* The steady steps ta..tb-1 (packed_step). */
RT_INLINE RT_SIMD_FN void packed_steady(const packed_slide_env *e, ptrdiff_t ta, ptrdiff_t tb,
                                        __m256d *sp, packed_maker *m, const int make,
                                        const int bypass)
{
    /* Two steps a turn, one fetch of the next column's eight rows. */
    ptrdiff_t t = ta;
    for (; t + 4 < tb; t += 8) {
        packed_step(e, t, sp, m, 1, make, bypass, 1);
        packed_step(e, t + 4, sp, m, 1, make, bypass, 0);
    }
    if (t < tb)
        packed_step(e, t, sp, m, 1, make, bypass, 1);
}

/* slide_sums for packed sums (slide->pack > 0): fp holds f + pack c in one
 * array and the counts ride along in the same sums (fc, qc, qp, vc, cnt, vco
 * unused); Q is made in the loop from fp; and the loop also makes the next
 * column (mx, where not NULL) as exact_column does, four rows a step beside
 * the sums, the rows outside its whole steps before.  The steps where every
 * condition holds run apart, their branches decided once. */
RT_INLINE RT_SIMD_FN void packed_slide(const fill_slide *slide)
{
    packed_slide_env e;
    e.fp = slide->fp;
    e.mx = slide->mx;
    e.vpo = slide->vpo;
    e.next = slide->next;
    e.mp = slide->mp;
    e.sum = slide->sum;
    e.vp = slide->vp;
    e.o = slide->o;
    e.hr = slide->hr;
    e.n = slide->n;
    e.r0 = slide->strip->r0;
    e.k = _mm256_set1_pd(slide->pack);
    e.inv_k = _mm256_set1_pd(1.0 / slide->pack);
    e.bypass = slide->bypass && ((uintptr_t)e.o & 7) == 0;
    e.t0 = e.bypass ? -(ptrdiff_t)(((uintptr_t)e.o >> 3) & 3) : 0;
    /* The next column: strip rows tf..te-1 in the loop (its steps from row
     * 0 on, whole), the others before it. */
    e.tf = e.t0 + 4 < e.n ? (e.t0 < 0 ? e.t0 + 4 : 0) : e.n;
    e.te = e.tf + (e.n - e.tf) / 4 * 4;
    /* The line of the output's last rows, which the last step stores in
     * part (and the next column's first step the rest of it, where the
     * columns follow each other): fetched now, it is in the cache by then
     * (a store in part to a line that is not waits for it, and the stores
     * after it with it). */
    if (e.o && e.n > 0)
        _mm_prefetch((const char *)(e.o + e.n - 1), _MM_HINT_T0);
    const fill_packing none = {1.0, 1.0, 0.0, 0, 0};
    packed_maker m = packed_start(e.mx ? slide->pk : &none);
    if (e.mx) {
        packed_edges(e.mx, e.mp, slide->lo, slide->hi, slide->strip, slide->pack);
        packed_rows(&m, e.mx, e.mp, e.r0, e.r0 + e.tf);
        packed_rows(&m, e.mx, e.mp, e.r0 + e.te, e.r0 + e.n);
    }
    __m256d sp = window4(e.fp + e.t0, e.hr);
    /* Steady steps: ts..te-1 (after the first, from row 0 on, whole). */
    const ptrdiff_t ts = e.vpo && e.o ? (e.tf > e.t0 ? e.tf : e.t0 + 4) : e.n,
                    tz = ts < e.te ? e.te : ts;
    ptrdiff_t t = e.t0;
    for (; t < e.n && t < ts; t += 4)
        packed_step(&e, t, &sp, &m, 0, 0, 0, 0);
    if (t < e.te) {
        if (e.mx && e.bypass)
            packed_steady(&e, t, e.te, &sp, &m, 1, 1);
        else if (e.mx)
            packed_steady(&e, t, e.te, &sp, &m, 1, 0);
        else if (e.bypass)
            packed_steady(&e, t, e.te, &sp, &m, 0, 1);
        else
            packed_steady(&e, t, e.te, &sp, &m, 0, 0);
    }
    for (t = tz; t < e.n; t += 4)
        packed_step(&e, t, &sp, &m, 0, 0, 0, 0);
    if (e.mx)
        packed_end(&m, slide->rs, slide->pk);
}

static RT_NOINLINE RT_SIMD_FN void vertical_slide(const fill_slide *slide)
{
    if (slide->pack > 0)
        packed_slide(slide);
    else
        slide_sums(slide);
}

/* fill_ops.exact_column: one input column of the exact stream in one
 * sweep: its positive finite part p and indicators c over the strip's
 * input rows a..b-1 (zeros on lo..a-1 and b..hi-1, p and c indexed by
 * matrix row), and, from the same loads, the unit statistics of its output
 * rows r0..r1-1, as the exact box gathers them (each value once), summed
 * up in registers and added to lane 0 of rs (the statistics are order
 * free).  Rows a..r0-1 and r1..b-1 are the window's overlap with the
 * neighbouring strips: made, not counted.  Packed (pk not NULL): p = f +
 * pack c alone, the statistics as packed4 gathers them. */
static RT_NOINLINE RT_SIMD_FN void exact_column(const double *restrict x, double *restrict p,
                                                double *restrict c, ptrdiff_t lo, ptrdiff_t hi,
                                                const fill_strip *strip, fill_row_stats rs,
                                                fill_packing *pk)
{
    const ptrdiff_t a = strip->in0, b = strip->in1, r0 = strip->r0, r1 = strip->r1;
    if (pk) {
        packed_maker m = packed_start(pk);
        packed_edges(x, p, lo, hi, strip, pk->pack);
        packed_rows(&m, x, p, r0, r1);
        packed_end(&m, rs, pk);
        return;
    }
    for (ptrdiff_t t = lo; t < a; t++)
        p[t] = c[t] = 0.0;
    fill_finite_part(x + a, r0 - a, p + a, c + a);
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, n0 = s0, n1 = s0;
    __m256d l0 = _mm256_set1_pd(FILL_INF), l1 = l0;
    ptrdiff_t t = r0;
    for (; t + 8 <= r1; t += 8) {
        __m256d v0 = _mm256_loadu_pd(x + t), v1 = _mm256_loadu_pd(x + t + 4);
        stats4(v0, finite4(v0, p + t, c + t, one, 0), &s0, &l0, &n0);
        stats4(v1, finite4(v1, p + t + 4, c + t + 4, one, 0), &s1, &l1, &n1);
    }
    double tail[4];
    for (; t < r1; t += 4) {
        /* The last rows, in a vector of four padded with +0 (which counts
         * as nothing). */
        ptrdiff_t k = r1 - t < 4 ? r1 - t : 4;
        for (ptrdiff_t l = 0; l < 4; l++)
            tail[l] = l < k ? x[t + l] : 0.0;
        __m256d v = _mm256_loadu_pd(tail);
        double fp[4], fc[4];
        stats4(v, finite4(v, fp, fc, one, 0), &s0, &l0, &n0);
        for (ptrdiff_t l = 0; l < k; l++) {
            p[t + l] = fp[l];
            c[t + l] = fc[l];
        }
    }
    fill_finite_part(x + r1, b - r1, p + r1, c + r1);
    for (ptrdiff_t u = b; u < hi; u++)
        p[u] = c[u] = 0.0;
    double ls[4], ll[4], ln[4];
    _mm256_storeu_pd(ls, _mm256_add_pd(s0, s1));
    _mm256_storeu_pd(ll, _mm256_min_pd(l0, l1));
    _mm256_storeu_pd(ln, _mm256_add_pd(n0, n1));
    for (int l = 0; l < 4; l++) {
        rs.sum[0] += ls[l];
        rs.low[0] = ll[l] < rs.low[0] ? ll[l] : rs.low[0];
        rs.ninf[0] += ln[l];
    }
}

/* Rows k..k+3 of input column x as the ordered sums pad it: the positive
 * part into p[k..k+3], +0 for rows outside the strip's input rows a..b-1;
 * returned: their indicators (1 for each positive value). */
RT_INLINE RT_SIMD_FN __m256d pad4(const double *x, double *p, ptrdiff_t k, ptrdiff_t a, ptrdiff_t b)
{
    __m256d v;
    if (k >= a && k + 4 <= b) {
        v = _mm256_loadu_pd(x + k);
    } else {
        double t[4];
        for (int l = 0; l < 4; l++)
            t[l] = k + l >= a && k + l < b ? x[k + l] : 0.0;
        v = _mm256_loadu_pd(t);
    }
    const __m256d m = _mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ);
    _mm256_storeu_pd(p + k, _mm256_and_pd(v, m));
    return _mm256_and_pd(m, _mm256_set1_pd(1.0));
}

/* The small sides' pad (pad_counts) in one sweep: input column x padded
 * into p over rows r0-4 .. r0+n+3 (all the small groups read; p and x by
 * matrix row), and the vertical counts v[i - r0] of rows i = r0..r0+n-1
 * (n a whole number of vectors) for half-heights hr up to 2, from the
 * indicators as they are made: the rows one and two up and down are
 * shuffled out of the neighbouring vectors of indicators, none stored. */
static RT_NOINLINE RT_SIMD_FN void pad_sweep(const double *restrict x, double *restrict p,
                                             const fill_strip *s, int hr, ptrdiff_t n,
                                             double *restrict v)
{
    const ptrdiff_t r0 = s->r0, a = s->in0, b = s->in1;
    __m256d prev = pad4(x, p, r0 - 4, a, b), cur = pad4(x, p, r0, a, b);
    for (ptrdiff_t i = 0; i < n; i += 4) {
        const __m256d next = pad4(x, p, r0 + i + 4, a, b);
        __m256d c = cur;
        if (hr > 0) {
            const __m256d m2 = _mm256_permute2f128_pd(prev, cur, 0x21);         /* rows -2..1 */
            const __m256d p2 = _mm256_permute2f128_pd(cur, next, 0x21);         /* rows 2..5 */
            c = _mm256_add_pd(c, _mm256_add_pd(_mm256_shuffle_pd(m2, cur, 5),   /* -1..2 */
                                               _mm256_shuffle_pd(cur, p2, 5))); /* 1..4 */
            if (hr > 1)
                c = _mm256_add_pd(c, _mm256_add_pd(m2, p2));
        }
        _mm256_storeu_pd(v + i, c);
        prev = cur;
        cur = next;
    }
}

/* The kernels written once (column_kernels.h), with the quotients, stores
 * and exact stream above.  Fourteen running sums (two adders of three
 * cycles, two multiply-adders of four): the two units run best with more
 * of them on the adders.  Narrow windows: four columns of 12 rows. */
#define GROUP_COLS 7
#define GROUP_VECS 2
#define GROUP_NARROW_COLS 4
#define GROUP_NARROW_VECS 3
#define GROUP_ON_FMA(c, g) (((c) + (g)) % 2 && (c) < 5)
#define SUM_VECS 8
#define THIN_VECS 8
#define KERNEL_QUOTIENTS quotients
#define KERNEL_OUT_STORE out_store
#define KERNEL_PAD_SWEEP pad_sweep
#define KERNEL_FENCE fence
#define KERNEL_EXACT_COLUMN exact_column
#define KERNEL_VERTICAL_SLIDE vertical_slide
#include "fillVoids/fill/column_kernels.h"

#if RT_HAVE_AVX512
/* The exact stream's kernels and the small sides' pad, shared with the
 * AVX-512 table (avx512.c). */
void fill_avx2_exact_column(const double *x, double *p, double *c, ptrdiff_t lo, ptrdiff_t hi,
                            const fill_strip *strip, fill_row_stats rs, fill_packing *pk)
{
    exact_column(x, p, c, lo, hi, strip, rs, pk);
}

void fill_avx2_vertical_slide(const fill_slide *slide)
{
    vertical_slide(slide);
}

void fill_avx2_pad_sweep(const double *x, double *p, const fill_strip *s, int hr, ptrdiff_t n,
                         double *v)
{
    pad_sweep(x, p, s, hr, n, v);
}

void fill_avx2_packed_edges(const double *x, double *p, ptrdiff_t lo, ptrdiff_t hi,
                            const fill_strip *strip, double pack)
{
    packed_edges(x, p, lo, hi, strip, pack);
}
#endif

#endif
