/* The AVX-512 variant of the column kernels (fill_ops_avx512): those written
 * once over the vector layer (column_kernels.h) on eight-double vectors,
 * within the thirty-two registers; its own quotient sweep, whose ends are
 * masked stores, and stores that bypass the cache for outputs far larger
 * than it; the exact stream's packed sums and the making of its packed
 * columns on eight rows a vector (three-row windows added directly, taller
 * ones slid down the column by eight rows a step); its other kernels and
 * the small sides' pad are the AVX2 ones (avx2.c: what they cost is the
 * memory's, not the additions').  The same additions in the same order as every other
 * variant, so the same bits (the exact stream's sums are exact, in any
 * order). */
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX512

#define RT_SIMD_AVX512 1
#include "runtime/rt_simd.h"

#include "fillVoids/fill/ops.h"

/* The lanes of a vector of quotients at o stored, those on in k: o[l] =
 * s[l] / c[l] where c[l] > 0, +0 where not (the lanes off neither divided
 * nor stored, their loads never made); with `bypass` (o 64-byte aligned,
 * every lane on), past the cache. */
RT_INLINE RT_SIMD_FN void store8(double *o, const double *s, const double *c, __mmask8 k,
                                 int bypass)
{
    const __m512d n = _mm512_maskz_loadu_pd(k, c);
    const __m512d d = _mm512_maskz_div_pd(k, _mm512_maskz_loadu_pd(k, s), n);
    const __m512d q = rt_vd_where_positive(d, n);
    if (bypass)
        _mm512_stream_pd(o, q);
    else
        _mm512_mask_storeu_pd(o, k, q);
}

/* fill_ops.quotients: o[i] = s[i] / n[i] where n[i] > 0, +0 where not, for i
 * in 0..len-1: whole vectors, the rest in one masked one.  With `bypass`,
 * the vectors from the first 64-byte boundary on go past the cache.  (The
 * caller fences.) */
static RT_NOINLINE RT_SIMD_FN void quotients(const double *s, const double *n, double *o,
                                             ptrdiff_t len, int bypass)
{
    ptrdiff_t i = 0;
    if (bypass && ((uintptr_t)o & 7) == 0) {
        /* Up to the first 64-byte boundary. */
        i = (ptrdiff_t)((64 - ((uintptr_t)o & 63)) & 63) / (ptrdiff_t)sizeof(double);
        i = i < len ? i : len;
        store8(o, s, n, (__mmask8)((1u << i) - 1), 0);
    } else {
        bypass = 0;
    }
    for (; i + 8 <= len; i += 8)
        store8(o + i, s + i, n + i, 0xff, bypass);
    if (i < len)
        store8(o + i, s + i, n + i, (__mmask8)((1u << (len - i)) - 1), 0);
}

/* One vector of quotients of a small group stored, past the cache where
 * `bypass` (o then on a 64-byte boundary). */
RT_INLINE RT_SIMD_FN void out_store(double *o, __m512d q, int bypass)
{
    if (bypass)
        _mm512_stream_pd(o, q);
    else
        _mm512_storeu_pd(o, q);
}

static RT_SIMD_FN void fence(void)
{
    _mm_sfence();
}

/* The exact stream's packed form (exact_stream.c, avx2.c) on eight rows a
 * vector.  Every sum the pass makes is exact under its bounds, so sums in
 * other groupings than the AVX2 ones give the same bits; the statistics
 * are order free (a sum, largest values, checks). */

/* Lanes l with lo <= l < hi on (clipped to 0..8). */
RT_INLINE __mmask8 lanes8(ptrdiff_t lo, ptrdiff_t hi)
{
    lo = lo < 0 ? 0 : lo;
    hi = hi > 8 ? 8 : hi;
    return (__mmask8)(hi <= lo ? 0u : ((1u << hi) - 1) & ~((1u << lo) - 1));
}

/* The making of a packed column (fill_packing) in running lanes: the sum
 * and largest value of f, the largest of the inputs (+Inf where one is),
 * and the bits in which (f + big) - big and f differ (avx2.c's packed4:
 * none where f is a whole multiple of the unit). */
typedef struct maker8 {
    __m512d pack, big;
    __m512d sum, high, top;
    __m512i finer;
} maker8;

RT_INLINE RT_SIMD_FN maker8 maker8_start(const fill_packing *pk)
{
    maker8 m;
    m.pack = _mm512_set1_pd(pk->pack);
    m.big = _mm512_set1_pd(pk->unit * 4503599627370496.0); /* 2^52 unit */
    m.sum = m.high = m.top = _mm512_setzero_pd();
    m.finer = _mm512_setzero_si512();
    return m;
}

/* Eight rows v made into p = f + pack c (the lanes on in k stored), with
 * their statistics; the made rows returned. */
RT_INLINE RT_SIMD_FN __m512d make8(maker8 *m, __m512d v, double *p, __mmask8 k, const int whole)
{
    const __mmask8 ok = _mm512_mask_cmp_pd_mask(
        _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_GT_OQ), v, _mm512_set1_pd(FILL_INF),
        _CMP_LT_OQ);
    const __m512d f = _mm512_maskz_mov_pd(ok, v);
    const __m512d w = _mm512_maskz_add_pd(ok, v, m->pack);
    if (whole)
        _mm512_storeu_pd(p, w);
    else
        _mm512_mask_storeu_pd(p, k, w);
    const __m512d q = _mm512_sub_pd(_mm512_add_pd(f, m->big), m->big);
    m->sum = _mm512_add_pd(m->sum, f);
    m->high = _mm512_max_pd(m->high, f);
    m->top = _mm512_max_pd(v, m->top); /* a NaN in v keeps top */
    m->finer = _mm512_or_si512(m->finer,
                               _mm512_xor_si512(_mm512_castpd_si512(q), _mm512_castpd_si512(f)));
    return w;
}

/* Rows ra..rb-1 of x into p with their statistics, eight at a time, the
 * last in a masked vector (the lanes off load +0, which counts as
 * nothing). */
RT_INLINE RT_SIMD_FN void make_rows8(maker8 *m, const double *x, double *p, ptrdiff_t ra,
                                     ptrdiff_t rb)
{
    ptrdiff_t t = ra;
    for (; t + 8 <= rb; t += 8)
        make8(m, _mm512_loadu_pd(x + t), p + t, 0xff, 1);
    if (t < rb) {
        const __mmask8 k = lanes8(0, rb - t);
        make8(m, _mm512_maskz_loadu_pd(k, x + t), p + t, k, 0);
    }
}

/* The statistics gathered added to lane 0 of rs (the sum) and to pk. */
RT_INLINE RT_SIMD_FN void maker8_end(const maker8 *m, fill_row_stats rs, fill_packing *pk)
{
    double ls[8], lh[8];
    _mm512_storeu_pd(ls, m->sum);
    _mm512_storeu_pd(lh, m->high);
    for (int l = 0; l < 8; l++) {
        rs.sum[0] += ls[l];
        pk->high = lh[l] > pk->high ? lh[l] : pk->high;
    }
    pk->finer |= _mm512_test_epi64_mask(m->finer, m->finer) != 0;
    pk->inf |= _mm512_cmp_pd_mask(m->top, _mm512_set1_pd(FILL_INF), _CMP_EQ_OQ) != 0;
}

/* What the steps of the packed sliding sums work on (avx2.c's
 * packed_slide_env on eight rows). */
typedef struct slide8 {
    const double *fp, *mx, *vpo, *next, *qin, *qout;
    double *mp, *sum, *vp, *o, *qn;
    ptrdiff_t n, t0, tf, te, r0;
    __m512d k, inv_k;
    int bypass;
} slide8;

/* The vertical sums of rows t..t+7 of a three-row window, added directly. */
RT_INLINE RT_SIMD_FN __m512d sums8(const slide8 *e, ptrdiff_t t)
{
    const double *f = e->fp + t;
    return _mm512_add_pd(_mm512_add_pd(_mm512_loadu_pd(f - 1), _mm512_loadu_pd(f)),
                         _mm512_loadu_pd(f + 1));
}

/* The eight-row sums Q[s] = f[s-7] + ... + f[s] of a packed column f for
 * s in qa..qb-1 (and up to seven beyond) into q[s - qa], one load a vector:
 * the sums of two, four and eight rows, each from the one before and its
 * lanes moved up by one, two and four rows (those moved in from the vector
 * before).  Every one is a sum of up to eight values: exact.  (ROWS_UP a
 * macro: the lane count must be a constant where nothing is inlined.) */
#define ROWS_UP(cur, prev, k) \
    _mm512_castsi512_pd(      \
        _mm512_alignr_epi64(_mm512_castpd_si512(cur), _mm512_castpd_si512(prev), 8 - (k)))

/* The vector before the next one of a column and its sums of two and
 * four rows (in the lanes the next takes of them, 6 and 7, 4 to 7). */
typedef struct eights8 {
    __m512d f, t, u;
} eights8;

/* eights8 from the vector f1 alone. */
RT_INLINE RT_SIMD_FN eights8 eights8_start(__m512d f1)
{
    eights8 e;
    e.f = f1;
    e.t = _mm512_add_pd(f1, ROWS_UP(f1, f1, 1));
    e.u = _mm512_add_pd(e.t, ROWS_UP(e.t, e.t, 2));
    return e;
}

/* The eight-row sums of the vector f0 after e's into q; e moved on. */
RT_INLINE RT_SIMD_FN void eights8_next(eights8 *e, __m512d f0, double *q)
{
    const __m512d t0 = _mm512_add_pd(f0, ROWS_UP(f0, e->f, 1));
    const __m512d u0 = _mm512_add_pd(t0, ROWS_UP(t0, e->t, 2));
    _mm512_storeu_pd(q, _mm512_add_pd(u0, ROWS_UP(u0, e->u, 4)));
    e->f = f0;
    e->t = t0;
    e->u = u0;
}

static RT_SIMD_FN void sums_of_eight(const double *f, ptrdiff_t qa, ptrdiff_t qb, double *q)
{
    eights8 e = eights8_start(_mm512_loadu_pd(f + qa - 8));
    for (ptrdiff_t s = qa; s < qb; s += 8)
        eights8_next(&e, _mm512_loadu_pd(f + s), q + (s - qa));
}

/* The vertical sums of rows t..t+7 of a window of 2 hr + 1 rows made
 * directly, from the eight-row sums q of f (fill_slide.qt, by row from
 * t + 7 - hr on) where whole blocks of eight rows fit and from f for the
 * rows left over: a few loads where adding the rows one by one would be a
 * chain as long as the window.  Two running sums, so that the chain is half
 * as long; every sum is of values of one window: exact. */
RT_INLINE RT_SIMD_FN __m512d first_sums8(const double *f, const double *q, ptrdiff_t t,
                                         ptrdiff_t hr)
{
    const ptrdiff_t rows = 2 * hr + 1, blocks = rows / 8, top = t - hr;
    __m512d a = _mm512_setzero_pd(), b = _mm512_setzero_pd();
    ptrdiff_t i = 0;
    for (; i + 2 <= blocks; i += 2) {
        a = _mm512_add_pd(a, _mm512_loadu_pd(q + top + 7 + 8 * i));
        b = _mm512_add_pd(b, _mm512_loadu_pd(q + top + 15 + 8 * i));
    }
    if (i < blocks)
        a = _mm512_add_pd(a, _mm512_loadu_pd(q + top + 7 + 8 * i));
    for (ptrdiff_t d = 8 * blocks; d < rows; d++)
        b = _mm512_add_pd(b, _mm512_loadu_pd(f + top + d));
    return _mm512_add_pd(a, b);
}

/* The vertical sums of rows t..t+7: of a three-row window added directly;
 * of a taller one (`tall`) slid from those of rows t-8..t-1 in *sp (at the
 * first step made directly before),
 *
 *     v[t..t+7] = v[t-8..t-1] + (Q[t+hr..t+hr+7] - Q[t-hr-1..t-hr+6]). */
RT_INLINE RT_SIMD_FN __m512d vsums8(const slide8 *e, ptrdiff_t t, __m512d *sp, const int tall,
                                    const int first)
{
    if (!tall)
        return sums8(e, t);
    if (!first)
        *sp = _mm512_add_pd(
            *sp, _mm512_sub_pd(_mm512_loadu_pd(e->qin + t), _mm512_loadu_pd(e->qout + t)));
    return *sp;
}

/* How many rows ahead the steady steps fetch the leaving column's sums:
 * with wide windows its ring slot is far out of the nearest caches, and
 * each column's restarts the fetcher of the hardware (what is fetched
 * past the slot is still scratch: other arrays follow the ring). */
#define VPO_AHEAD 128
/* The quotients of eight packed window sums w (avx2.c's store4_packed). */
RT_INLINE RT_SIMD_FN __m512d packed_quotients8(__m512d w, __m512d k, __m512d inv_k)
{
    /* C = floor(w / K) by truncation: w >= 0 and C < 2^30 (exact_stream.c). */
    const __m512d c = _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(_mm512_mul_pd(w, inv_k)));
    return _mm512_div_pd(_mm512_fnmadd_pd(c, k, w), _mm512_max_pd(c, _mm512_set1_pd(1.0)));
}

/* Lanes a..b-1 of q stored to o one by one: the ends of an output column
 * (avx2.c's store4_packed). */
RT_INLINE RT_SIMD_FN void store_some8(double *o, __m512d q, ptrdiff_t a, ptrdiff_t b)
{
    double lane[8];
    _mm512_storeu_pd(lane, q);
    for (ptrdiff_t l = a; l < b; l++)
        o[l] = lane[l];
}

/* Rows t..t+7 of the packed sliding sums: with `steady`, a step where
 * every condition holds (not the first, rows whole, the next column made
 * where `make`, a leaving column and an output), `make` and `bypass` then
 * constants too. */
RT_INLINE RT_SIMD_FN void step8(const slide8 *e, ptrdiff_t t, maker8 *m, __m512d *vs, eights8 *qe,
                                const int tall, const int steady, const int make, const int bypass)
{
    _mm_prefetch((const char *)(e->next + (t < 0 ? 0 : t)), _MM_HINT_T0);
    if (steady)
        _mm_prefetch((const char *)(e->vpo + t + VPO_AHEAD), _MM_HINT_T0);
    if (steady && make)
        _mm_prefetch(
            (const char *)((uintptr_t)(e->mx + e->r0 + t) + FILL_EXACT_MAKE_AHEAD * sizeof(double)),
            _MM_HINT_T0);
    if (steady ? make : e->mx && t >= e->tf && t < e->te) {
        const __m512d w = make8(m, _mm512_loadu_pd(e->mx + e->r0 + t), e->mp + e->r0 + t, 0xff, 1);
        if (tall)
            eights8_next(qe, w, e->qn + t);
    }
    const __m512d sp = vsums8(e, t, vs, tall, !steady && t == e->t0);
    __m512d ts = _mm512_add_pd(_mm512_loadu_pd(e->sum + t), sp);
    if (steady || e->vpo)
        ts = _mm512_sub_pd(ts, _mm512_loadu_pd(e->vpo + t));
    _mm512_storeu_pd(e->vp + t, sp);
    _mm512_storeu_pd(e->sum + t, ts);
    if (!steady && !e->o)
        return; /* not a finished window yet */
    const __m512d q = packed_quotients8(ts, e->k, e->inv_k);
    const int whole = steady || (t >= 0 && t + 8 <= e->n);
    if (whole && (steady ? bypass : e->bypass))
        _mm512_stream_pd(e->o + t, q);
    else if (whole)
        _mm512_storeu_pd(e->o + t, q);
    else /* lanes of rows 0..n-1 only */
        store_some8(e->o + t, q, t < 0 ? -t : 0, e->n - t < 8 ? e->n - t : 8);
}

/* The steady steps ta..tb-1 (step8). */
RT_INLINE RT_SIMD_FN void steady8(const slide8 *e, ptrdiff_t ta, ptrdiff_t tb, maker8 *m,
                                  __m512d *vs, eights8 *qe, const int tall, const int make,
                                  const int bypass)
{
    for (ptrdiff_t t = ta; t < tb; t += 8)
        step8(e, t, m, vs, qe, tall, 1, make, bypass);
}

/* The steady steps with their constants decided once. */
RT_INLINE RT_SIMD_FN void steady8_for(const slide8 *e, ptrdiff_t ta, ptrdiff_t tb, maker8 *m,
                                      __m512d *vs, eights8 *qe, const int tall)
{
    if (e->mx && e->bypass)
        steady8(e, ta, tb, m, vs, qe, tall, 1, 1);
    else if (e->mx)
        steady8(e, ta, tb, m, vs, qe, tall, 1, 0);
    else if (e->bypass)
        steady8(e, ta, tb, m, vs, qe, tall, 0, 1);
    else
        steady8(e, ta, tb, m, vs, qe, tall, 0, 0);
}

/* avx2.c's packed_slide on eight rows a step: the vertical sums of a
 * three-row window added directly, of a taller one (`tall`) slid down the
 * column from the eight-row sums of fp, made first (into slide->qp,
 * sums_of_eight); the steps start up to seven rows early where that puts
 * o + t on a 64-byte boundary (rows -7..-1 and n..n+7 of vp and sum are
 * scratch then, FILL_SLIDE_SPARE; their lanes are never stored to o); the
 * next column (mx, where not NULL) made in the steps whole within rows
 * 0..n-1, its other rows before. */
RT_INLINE RT_SIMD_FN void packed_slide8(const fill_slide *slide, const int tall)
{
    slide8 e;
    e.fp = slide->fp;
    e.mx = slide->mx;
    e.vpo = slide->vpo;
    e.next = slide->next;
    e.mp = slide->mp;
    e.sum = slide->sum;
    e.vp = slide->vp;
    e.o = slide->o;
    e.n = slide->n;
    e.r0 = slide->strip->r0;
    e.k = _mm512_set1_pd(slide->pack);
    e.inv_k = _mm512_set1_pd(1.0 / slide->pack);
    const int aligned = e.o && ((uintptr_t)e.o & 7) == 0;
    e.bypass = slide->bypass && aligned;
    e.t0 = aligned ? -(ptrdiff_t)(((uintptr_t)e.o >> 3) & 7) : 0;
    e.tf = e.t0 + 8 < e.n ? (e.t0 < 0 ? e.t0 + 8 : 0) : e.n;
    e.te = e.tf + (e.n - e.tf) / 8 * 8;
    /* The line of the output's last rows fetched now (avx2.c's
     * packed_slide). */
    if (e.o && e.n > 0)
        _mm_prefetch((const char *)(e.o + e.n - 1), _MM_HINT_T0);
    const fill_packing none = {1.0, 1.0, 0.0, 0, 0};
    maker8 m = maker8_start(e.mx ? slide->pk : &none);
    if (e.mx) {
        fill_avx2_packed_edges(e.mx, e.mp, slide->lo, slide->hi, slide->strip, slide->pack);
        make_rows8(&m, e.mx, e.mp, e.r0, e.r0 + e.tf);
        make_rows8(&m, e.mx, e.mp, e.r0 + e.te, e.r0 + e.n);
    }
    __m512d vs = _mm512_setzero_pd();
    e.qin = e.qout = NULL;
    e.qn = tall && e.mx ? slide->qtn : NULL;
    const ptrdiff_t hr = slide->hr;
    eights8 qe = eights8_start(_mm512_setzero_pd());
    if (tall) {
        /* Q over rows qa..n+hr+6, what the steps after the first read
         * (rows t-hr-1.. leave, t+hr.. enter; where the column before's
         * slide made them, -hr on), the first step's sums added directly. */
        const ptrdiff_t qa = e.t0 + 7 - hr;
        if (!slide->q_made)
            sums_of_eight(e.fp, qa, e.n + hr + 7, slide->qt + qa);
        e.qin = slide->qt + hr;
        e.qout = slide->qt - hr - 1;
        vs = first_sums8(e.fp, slide->qt, e.t0, hr);
        /* The next column's Q, of its rows made in the steps, from the
         * rows before them (made above). */
        if (e.qn)
            qe = eights8_start(_mm512_loadu_pd(e.mp + e.r0 + e.tf - 8));
    }
    /* Steady steps: ts..te-1 (after the first, from row 0 on, whole). */
    const ptrdiff_t ts = e.vpo && e.o ? (e.tf > e.t0 ? e.tf : e.t0 + 8) : e.n,
                    tz = ts < e.te ? e.te : ts;
    ptrdiff_t t = e.t0;
    for (; t < e.n && t < ts; t += 8)
        step8(&e, t, &m, &vs, &qe, tall, 0, 0, 0);
    if (t < e.te)
        steady8_for(&e, t, e.te, &m, &vs, &qe, tall);
    for (t = tz; t < e.n; t += 8)
        step8(&e, t, &m, &vs, &qe, tall, 0, 0, 0);
    if (e.mx)
        maker8_end(&m, slide->rs, slide->pk);
    /* The rest of the next column's Q: rows -hr..tf-1 and te..n+hr+6 (the
     * most its steps read, whatever its first row). */
    if (e.qn) {
        sums_of_eight(e.mp + e.r0, -hr, e.tf, e.qn - hr);
        sums_of_eight(e.mp + e.r0, e.te, e.n + hr + 7, e.qn + e.te);
    }
}

/* fill_ops.vertical_slide: the packed sums above (the eight-row sliding
 * steps gain over avx2.c's four-row ones once their eight-row sums take
 * one load and three lane moves a vector, not eight loads; make bench,
 * general/avx2/int against general/avx512/int); the unpacked sums
 * avx2.c's. */
static RT_NOINLINE RT_SIMD_FN void packed_slide8_short(const fill_slide *slide)
{
    packed_slide8(slide, 0);
}

static RT_NOINLINE RT_SIMD_FN void packed_slide8_tall(const fill_slide *slide)
{
    packed_slide8(slide, 1);
}

static RT_SIMD_FN void vertical_slide(const fill_slide *slide)
{
    if (slide->pack > 0 && slide->hr == 1)
        packed_slide8_short(slide);
    else if (slide->pack > 0)
        packed_slide8_tall(slide);
    else
        fill_avx2_vertical_slide(slide);
}

/* fill_ops.exact_column: packed, a strip's first column made as the
 * steps above make the others; unpacked, avx2.c's. */
static RT_SIMD_FN void exact_column(const double *x, double *p, double *c, ptrdiff_t lo,
                                    ptrdiff_t hi, const fill_strip *strip, fill_row_stats rs,
                                    fill_packing *pk)
{
    if (!pk) {
        fill_avx2_exact_column(x, p, c, lo, hi, strip, rs, pk);
        return;
    }
    maker8 m = maker8_start(pk);
    fill_avx2_packed_edges(x, p, lo, hi, strip, pk->pack);
    make_rows8(&m, x, p, strip->r0, strip->r1);
    maker8_end(&m, rs, pk);
}

/* The kernels written once (column_kernels.h), with the quotients and
 * stores above.  A group's block: seven output columns of 24 rows, 21
 * running sums (as fast as 28 of them, and as four columns of 32 rows:
 * what these leave is the passes around the additions); below
 * FILL_WIDE_HALF four columns of 32 rows.  Half the additions as fused
 * multiply-adds by 1. */
#define GROUP_COLS 7
#define GROUP_VECS 3
#define GROUP_NARROW_COLS 4
#define GROUP_NARROW_VECS 4
#define SUM_VECS 4
#define THIN_VECS 4
#define KERNEL_QUOTIENTS quotients
#define KERNEL_OUT_STORE out_store
#define KERNEL_PAD_SWEEP fill_avx2_pad_sweep
#define KERNEL_FENCE fence
#define KERNEL_EXACT_COLUMN exact_column
#define KERNEL_VERTICAL_SLIDE vertical_slide
#include "fillVoids/fill/column_kernels.h"

#endif
