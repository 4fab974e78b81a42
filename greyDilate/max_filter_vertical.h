/* The vertical pass of max_filter, written once over the vector layer
 * (runtime/rt_simd.h) and compiled per variant by max_filter_plain.c,
 * _sse2.c, _avx2.c and _neon.c, each with the strip driver and the
 * horizontal loops of max_filter_strips.h and with the one-sweep filter of
 * the small sides, max_filter_direct.h (the map is in max_filter.c).
 *
 * A pass takes four input columns at once.  Their rows are transposed so
 * that a quad, 4 / RT_VD_N vectors, holds row q of all four (one 256-bit
 * register with AVX2, two 128-bit ones with SSE2 or NEON, four doubles in
 * plain C), clamped, and reduced down the rows: along one column the
 * prefix/suffix scans are a chain of dependent steps that no compiler
 * vectorises; across four columns each step is one maximum per vector.
 *
 *     columns x0 x1 x2 x3, rows q .. q+N-1 (N = RT_VD_N = 4 here):
 *       load x0[q..q+3], x1[q..q+3], x2[..], x3[..]  -> transpose ->
 *       quad of row q = x0[q] x1[q] x2[q] x3[q], row q+1 = ..., row q+3
 *
 * and back the same way: N finished rows of quads transposed into N
 * consecutive rows of each of the four columns. */
#include "greyDilate/max_filter_direct.h"
#include "greyDilate/max_filter_strips.h"

#if RT_VD_N <= 4
/* Vectors of one quad. */
#define QV (4 / RT_VD_N)

typedef struct quad {
    rt_vd v[QV];
} quad;

RT_SIMD_INLINE quad quad_set(rt_vd x)
{
    quad r;
    for (int c = 0; c < QV; c++)
        r.v[c] = x;
    return r;
}

/* a (+) b lane by lane, a the earlier element (max_filter_strips.h). */
RT_SIMD_INLINE quad quad_max(quad a, quad b)
{
    quad r;
    for (int c = 0; c < QV; c++)
        r.v[c] = rt_vd_first_max(a.v[c], b.v[c]);
    return r;
}

/* The running maximum's start value as a floor; NaN becomes the floor. */
RT_SIMD_INLINE quad quad_clamp(quad a, rt_vd floor_v)
{
    return quad_max(quad_set(floor_v), a);
}

/* A quad as four consecutive doubles (column k at p[k]), and back. */
RT_SIMD_INLINE quad quad_load(const double *p)
{
    quad r;
    for (int c = 0; c < QV; c++)
        r.v[c] = rt_vd_load(p + c * RT_VD_N);
    return r;
}

RT_SIMD_INLINE void quad_store(double *p, quad a)
{
    for (int c = 0; c < QV; c++)
        rt_vd_store(p + c * RT_VD_N, a.v[c]);
}

/* Rows q .. q+N-1 of the four columns, r[k] = row q + k. */
RT_SIMD_INLINE void load_rows(const double *const x[4], int q, quad r[RT_VD_N])
{
    for (int c = 0; c < QV; c++) {
        rt_vd m[RT_VD_N];
        for (int k = 0; k < RT_VD_N; k++)
            m[k] = rt_vd_load(x[c * RT_VD_N + k] + q);
        rt_vd_transpose(m);
        for (int k = 0; k < RT_VD_N; k++)
            r[k].v[c] = m[k];
    }
}

/* Row q of the four columns alone (built in registers: four scalar stores
 * read back as one vector would wait for them). */
RT_SIMD_INLINE quad load_row(const double *const x[4], int q)
{
    quad r;
    for (int c = 0; c < QV; c++)
        r.v[c] = rt_vd_pick(x + c * RT_VD_N, q);
    return r;
}

/* r[k] into row w + k of the four columns, k < N. */
RT_SIMD_INLINE void store_rows(double *const v[4], int w, const quad r[RT_VD_N])
{
    for (int c = 0; c < QV; c++) {
        rt_vd m[RT_VD_N];
        for (int k = 0; k < RT_VD_N; k++)
            m[k] = r[k].v[c];
        rt_vd_transpose(m);
        for (int k = 0; k < RT_VD_N; k++)
            rt_vd_store(v[c * RT_VD_N + k] + w, m[k]);
    }
}

/* ---- larger sides: prefixes and suffixes ----------------------------------
 * rows holds the clamped rows as quads (row q at rows[4q .. 4q+3]),
 * 4 (t + s - 1) doubles; pb, in the same layout, the prefix g[q + s - 1]
 * that ends window q (4 t doubles), then window q itself. */

/* Forward prefixes of the block of rows b .. e-1 into pb; the rows,
 * clamped, into rows.  The block's first row gives pb[b - s + 1] (all of
 * them pb[0] for the first block). */
RT_SIMD_INLINE void prefix_block(const double *const x[4], double *rows, double *pb, int b, int e,
                                 int s)
{
    const rt_vd floor_v = rt_vd_set1(MX_MAX_START);
    double *g = b > 0 ? pb + 4 * (b - s + 1) : pb;
    const int step = b > 0 ? 4 : 0;
    /* Each block's prefix starts from the floor: floor (+) c = c, bit for
     * bit, for every clamped c. */
    quad acc = quad_set(floor_v);
    int q = b;
    for (; q + RT_VD_N <= e; q += RT_VD_N) {
        quad r[RT_VD_N];
        if (q % 8 < RT_VD_N)
            for (int k = 0; k < 4; k++)
                RT_PREFETCH(x[k] + q + PREFETCH_ROWS);
        load_rows(x, q, r);
        for (int k = 0; k < RT_VD_N; k++) {
            r[k] = quad_clamp(r[k], floor_v);
            quad_store(rows + 4 * (q + k), r[k]);
            acc = quad_max(acc, r[k]);
            quad_store(g, acc);
            g += step;
        }
    }
    for (; q < e; q++) {
        const quad r = quad_clamp(load_row(x, q), floor_v);
        quad_store(rows + 4 * q, r);
        acc = quad_max(acc, r);
        quad_store(g, acc);
        g += step;
    }
}

/* v[k][q], q < t, becomes the first maximum of rows q .. q+s-1 of column k,
 * clamped; blocks of s rows start at row 0.  The blocks are interleaved so
 * that what a block writes is read again while it is still in the
 * first-level cache: the prefixes of block k + 1 (which complete pb for the
 * windows starting in block k), then the suffixes of block k, which make the
 * windows starting there.  Windows go to the four columns RT_VD_N rows at a
 * time (transposed), straight from registers where their group of RT_VD_N
 * rows lies in the block; the others wait in pb, in place, until their
 * group is complete (a group that reaches past the block waits for the next
 * one, the rows after the last whole group for the end). */
RT_SIMD_INLINE void block_pass(const double *const x[4], double *const v[4], double *rows,
                               double *pb, int t, int s)
{
    const int len = t + s - 1;
    const rt_vd floor_v = rt_vd_set1(MX_MAX_START);

    prefix_block(x, rows, pb, 0, s < len ? s : len, s);
    for (int b = 0; b < t; b += s) {
        /* Every block that starts below t ends at b + s - 1 <= len - 1, so
         * the next block starts below len. */
        const int nb = b + s;
        prefix_block(x, rows, pb, nb, nb + s < len ? nb + s : len, s);

        /* Suffixes of block b from its end, h[q] = f[q] (+) h[q + 1]; rows
         * at t or beyond only feed them.  Window q is h[q] (+) pb[q]. */
        const int e = b + s - 1;
        const int stop = e < t ? e : t - 1;
        /* Groups below `whole` are complete after this block; those from
         * `inner` up to it lie in the block. */
        const int whole = (stop + 1) / RT_VD_N * RT_VD_N;
        const int inner = (b + RT_VD_N - 1) / RT_VD_N * RT_VD_N;
        quad acc = quad_set(floor_v);
        int q = e;
        for (; q > stop; q--)
            acc = quad_max(quad_load(rows + 4 * q), acc);
        for (; q >= b && (q >= whole || q < inner); q--) {
            acc = quad_max(quad_load(rows + 4 * q), acc);
            quad_store(pb + 4 * q, quad_max(acc, quad_load(pb + 4 * q)));
        }
        for (; q >= inner; q -= RT_VD_N) {
            /* q + 1 is on a group boundary: rows q - N + 1 .. q. */
            quad r[RT_VD_N];
            for (int k = RT_VD_N - 1; k >= 0; k--) {
                const int row = q - (RT_VD_N - 1) + k;
                acc = quad_max(quad_load(rows + 4 * row), acc);
                r[k] = quad_max(acc, quad_load(pb + 4 * row));
            }
            store_rows(v, q - (RT_VD_N - 1), r);
        }
        for (; q >= b; q--) {
            acc = quad_max(quad_load(rows + 4 * q), acc);
            quad_store(pb + 4 * q, quad_max(acc, quad_load(pb + 4 * q)));
        }
        /* The group holding row b began in an earlier block: complete now
         * when it ends below whole. */
        const int g0 = b / RT_VD_N * RT_VD_N;
        if (g0 < b && g0 + RT_VD_N <= whole) {
            quad r[RT_VD_N];
            for (int k = 0; k < RT_VD_N; k++)
                r[k] = quad_load(pb + 4 * (g0 + k));
            store_rows(v, g0, r);
        }
    }
    for (int q = t / RT_VD_N * RT_VD_N; q < t; q++)
        for (int k = 0; k < 4; k++)
            v[k][q] = pb[4 * q + k];
}

#endif /* RT_VD_N <= 4 */

/* ---- along each column: doubling -------------------------------------------
 * The window maximum down one column, vectorised along the column (its
 * rows are contiguous, so nothing is transposed): with m_1 the clamped
 * column and m_2d[i] = m_d[i] (+) m_d[i + d], m_d[i] is the first maximum of
 * rows i .. i + d - 1.  With p the largest power of two not above s, the
 * window of s rows at i is the overlap of two ranges of p:
 *
 *     window(i) = m_p[i] (+) m_p[i + s - p]
 *
 * Exact under the value rule: for ranges A and B with A starting no later
 * and ending no later than B, and A u B a run of rows, a (+) b (a, b their
 * first maxima) is the first maximum of A u B.  If the first maximum of
 * the union lies in A, it is a, and b is not greater, so a stays; if not,
 * every element of A is strictly less, and the first maximum lies in B, is
 * its first maximum b, and wins.  Overlap does not matter, order does: the
 * earlier range always on the left.  Worked example, s = 3 (p = 2) down
 * the column -0 +0 -0 (the scan keeps the first zero, -0):
 *
 *     m_1        -0  +0  -0
 *     m_2        -0  +0         m_2[0] = -0 (+) +0 = -0 (not greater)
 *     window(0)  m_2[0] (+) m_2[1] = -0 (+) +0 = -0
 *
 * (with the later range on the left, +0 (+) -0 = +0: the wrong zero).
 * One pass of contiguous vector loads per doubling, the last doubling
 * and the window in one: two passes up to side 7, each in place and
 * ascending (m_d[i + d] is read before it is overwritten).  Nothing is
 * transposed, but the passes grow with log2 s while the prefixes and
 * suffixes stay at three maxima: this way pays only at the smallest side
 * that goes through the strip driver, and only with four doubles a
 * vector. */

/* Rows of the column that the passes advance by at a time. */
#define DOUBLING_STRETCH 256

/* The input rows this far ahead are fetched towards the cache, once a line:
 * the passes after the first leave the input stream idle between stretches. */
#define DOUBLING_PREFETCH 1024

/* Sides up to this one take the doubling pass, the larger ones the
 * prefixes and suffixes across four columns.  Set by the variant's source
 * where it pays (AVX2: side 7, two passes); none elsewhere (one double a
 * vector, or two, does not beat the prefixes and suffixes). */
#ifndef DOUBLING_SIDE_MAX
#define DOUBLING_SIDE_MAX 0
#endif

/* m[i] <- c(x[i]) (+) c(x[i + 1]), i < n: m_2 of the clamped rows. */
RT_SIMD_INLINE void doubling_first(double *m, const double *x, int n)
{
    const rt_vd floor_v = rt_vd_set1(MX_MAX_START);
    int i = 0;
    for (; i + RT_VD_N <= n; i += RT_VD_N) {
        if (i % 8 < RT_VD_N)
            RT_PREFETCH(x + i + DOUBLING_PREFETCH);
        const rt_vd a = rt_vd_first_max(floor_v, rt_vd_load(x + i));
        const rt_vd b = rt_vd_first_max(floor_v, rt_vd_load(x + i + 1));
        rt_vd_store(m + i, rt_vd_first_max(a, b));
    }
    for (; i < n; i++)
        m[i] = first_max(clamp_start(x[i]), clamp_start(x[i + 1]));
}

/* m[i] <- m[i] (+) m[i + d], i < n, in place. */
RT_SIMD_INLINE void doubling_step(double *m, int n, int d)
{
    int i = 0;
    for (; i + RT_VD_N <= n; i += RT_VD_N)
        rt_vd_store(m + i, rt_vd_first_max(rt_vd_load(m + i), rt_vd_load(m + i + d)));
    for (; i < n; i++)
        m[i] = first_max(m[i], m[i + d]);
}

/* v[i] <- (m[i] (+) m[i + h]) (+) (m[i + off] (+) m[i + off + h]), i < n:
 * the last doubling, m_2h[i] and m_2h[i + off] from m_h, and the window. */
RT_SIMD_INLINE void doubling_last(double *v, const double *m, int n, int h, int off)
{
    int i = 0;
    for (; i + RT_VD_N <= n; i += RT_VD_N) {
        const rt_vd a = rt_vd_first_max(rt_vd_load(m + i), rt_vd_load(m + i + h));
        const rt_vd b = rt_vd_first_max(rt_vd_load(m + i + off), rt_vd_load(m + i + off + h));
        rt_vd_store(v + i, rt_vd_first_max(a, b));
    }
    for (; i < n; i++)
        v[i] = first_max(first_max(m[i], m[i + h]), first_max(m[i + off], m[i + off + h]));
}

/* v[q], q < t, becomes the first maximum of x[q .. q+s-1], clamped (s >= 2);
 * m holds t + s - 2 doubles.  The passes run together down the column, a
 * stretch of DOUBLING_STRETCH rows at a time, each as far as the pass before
 * it allows (m_2d[i] needs m_d[i + d]): so the input is read as one steady
 * stream, and what a pass reads was written a moment before. */
RT_SIMD_INLINE void doubling_column(const double *x, double *v, double *m, int t, int s)
{
    /* m_2 .. m_h in place, h = p / 2 with p the largest power of two not
     * above s (s >= 4); the last doubling goes into the windows at once. */
    int levels = 1;
    while ((8 << (levels - 1)) <= s)
        levels++;
    const int h = 2 << (levels - 1), off = s - 2 * h;
    assert(s >= 4 && h <= s / 2 && 4 * h > s);
    int done[32] = {0}; /* entries of m_2, m_4, .. m_h computed, then of v */
    for (int end = DOUBLING_STRETCH;; end += DOUBLING_STRETCH) {
        int hi = end < t + s - 2 ? end : t + s - 2;
        doubling_first(m + done[0], x + done[0], hi - done[0]);
        done[0] = hi;
        for (int k = 1, d = 2; k < levels; k++, d *= 2) {
            hi = done[k - 1] - d;
            if (hi > done[k]) {
                doubling_step(m + done[k], hi - done[k], d);
                done[k] = hi;
            }
        }
        hi = done[levels - 1] - (off + h);
        if (hi > t)
            hi = t;
        if (hi > done[levels]) {
            doubling_last(v + done[levels], m + done[levels], hi - done[levels], h, off);
            done[levels] = hi;
        }
        if (done[levels] == t)
            return;
    }
}

#if defined(RT_SIMD_AVX512)
/* ---- along each column, eight rows a vector: doubling in registers -------
 * With eight doubles a vector (sides from 8 on) the doublings up to m_q,
 * q = min(p, 64), go
 * in one pass down the column with nothing stored between them: vector j of
 * m_1 (the clamped rows 8j .. 8j+7) comes in, and each level makes one
 * vector of the next from the two newest of its own, shifted across them
 * by d lanes (RT_VD_ALIGN) for d < 8 and whole vectors for d = 8, 16 and
 * 32:
 *
 *     m_2 vector j-1 = m_1[j-1] (+) align(m_1[j-1], m_1[j], 1)
 *     m_4 vector j-2 = m_2[j-2] (+) align(m_2[j-2], m_2[j-1], 2)
 *     m_8 vector j-3 = m_4[j-3] (+) align(m_4[j-3], m_4[j-2], 4)
 *     m_16 vector j-4 = m_8[j-4] (+) m_8[j-3]
 *     m_32 vector j-6 = m_16[j-6] (+) m_16[j-4]
 *     m_64 vector j-10 = m_32[j-10] (+) m_32[j-6]
 *
 * (each level lags the one before by the vectors it reaches ahead; the
 * vectors before 0 that the first steps meet feed no vector at or after 0).
 * Every step is the rule of the doubling above, the earlier range on the
 * left.  Up to side 127 (p = q) the window, m_p[i] (+) m_p[i + s - p], is
 * made in the same pass from the newest vectors of m_p, kept in registers,
 * so per vector of rows: one load of the input, one store of the window
 * and about two maxima per level, nothing transposed and no pass over
 * scratch between the input and the window (which would leave the input
 * stream idle).  From side 128 on, m_64 goes to scratch once and the
 * doublings past 64 and the window are passes over it, in place, while it
 * is in the cache.  Rows past the column's last read one come as the
 * floor, never from memory, and feed only entries of m_q that no window
 * uses. */

/* The doublings' newest vector of each level, the floor before the column. */
typedef struct {
    rt_vd p1, p2, p4, p8, p16a, p16b, p32[4];
} doubling_regs;

RT_SIMD_INLINE doubling_regs doubling_regs_start(void)
{
    const rt_vd floor_v = rt_vd_set1(MX_MAX_START);
    const doubling_regs d = {
        floor_v, floor_v, floor_v, floor_v, floor_v, floor_v, {floor_v, floor_v, floor_v, floor_v}};
    return d;
}

/* Vector j of the clamped rows of x (len rows): rows past the last come as
 * the floor, never from memory.  While x is read, the rows of ahead (the
 * next column's, where the next pass reads) are fetched towards the cache:
 * the input stream stays busy across columns even where a strip takes only
 * part of each. */
RT_SIMD_INLINE rt_vd doubling_rows(const double *x, const double *ahead, int len, int j)
{
    const rt_vd floor_v = rt_vd_set1(MX_MAX_START);
    if (8 * j + 8 <= len) {
        RT_PREFETCH(ahead + 8 * j);
        return rt_vd_first_max(floor_v, rt_vd_load(x + 8 * j));
    }
    return 8 * j < len ? rt_vd_first_max(floor_v, rt_vd_load_first(x + 8 * j, len - 8 * j, floor_v))
                       : floor_v;
}

/* One vector of m_1 in, one of m_q out (q = 8, 16, 32 or 64, a constant
 * where inlined): the vector of m_q that lags x1 by doubling_lag(q). */
RT_SIMD_INLINE rt_vd doubling_next(doubling_regs *d, rt_vd x1, const int q)
{
    const rt_vd m2 = rt_vd_first_max(d->p1, RT_VD_ALIGN(d->p1, x1, 1));
    d->p1 = x1;
    const rt_vd m4 = rt_vd_first_max(d->p2, RT_VD_ALIGN(d->p2, m2, 2));
    d->p2 = m2;
    const rt_vd m8 = rt_vd_first_max(d->p4, RT_VD_ALIGN(d->p4, m4, 4));
    d->p4 = m4;
    if (q < 16)
        return m8;
    const rt_vd m16 = rt_vd_first_max(d->p8, m8);
    d->p8 = m8;
    if (q < 32)
        return m16;
    const rt_vd m32 = rt_vd_first_max(d->p16b, m16);
    d->p16b = d->p16a;
    d->p16a = m16;
    if (q < 64)
        return m32;
    const rt_vd m64 = rt_vd_first_max(d->p32[3], m32);
    for (int k = 3; k > 0; k--)
        d->p32[k] = d->p32[k - 1];
    d->p32[0] = m32;
    return m64;
}

static inline int doubling_lag(int q)
{
    return q == 8 ? 3 : q == 16 ? 4 : q == 32 ? 6 : 10;
}

/* m[i] <- the first maximum of the clamped rows i .. i+q-1 of x, for i < n,
 * from the len rows of x (n = len - q + 1 >= 1; q a constant where
 * inlined).  Whole vectors of m: up to 7 entries past n.  For the sides
 * from 128 on, which double further over m (q = 64). */
RT_SIMD_INLINE void doubling_in_registers(double *m, const double *x, const double *ahead, int len,
                                          int n, const int q)
{
    const int lag = doubling_lag(q);
    const int vectors = (n + 7) / 8;
    doubling_regs d = doubling_regs_start();
    for (int j = 0; j < vectors + lag; j++) {
        const rt_vd out = doubling_next(&d, doubling_rows(x, ahead, len, j), q);
        if (j >= lag)
            rt_vd_store(m + 8 * (j - lag), out);
    }
}

/* v[i] <- m_q[i] (+) m_q[i + off], i < t, with m_q made as in
 * doubling_in_registers from the len = t + off + q - 1 rows of x, and
 * nothing stored but v: the window of a side s = q + off (q = 8 to 64
 * and a = off / 8 constants where inlined, off < q).  Vector k of the
 * windows needs vectors k, k + a and k + a + 1 of m_q, the last two
 * shifted across by off mod 8 lanes, so the newest a + 2 vectors of m_q
 * stay in registers (hist[0] the newest). */
RT_SIMD_INLINE void doubling_windows_in_registers(double *v, const double *x, const double *ahead,
                                                  int t, int off, const int q, const int a)
{
    const int lag = doubling_lag(q) + a + 1;
    const int len = t + off + q - 1, windows = (t + 7) / 8;
    const __m512i lanes = _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                           _mm512_set1_epi64(off % 8));
    doubling_regs d = doubling_regs_start();
    rt_vd hist[9];
    for (int k = 0; k < 9; k++)
        hist[k] = d.p1;
    for (int j = 0; j < windows + lag; j++) {
        for (int k = a + 1; k > 0; k--)
            hist[k] = hist[k - 1];
        hist[0] = doubling_next(&d, doubling_rows(x, ahead, len, j), q);
        if (j < lag)
            continue;
        const int i = 8 * (j - lag);
        const rt_vd w = rt_vd_first_max(hist[a + 1],
                                        _mm512_permutex2var_pd(hist[1], lanes, hist[0]));
        if (i + 8 <= t)
            rt_vd_store(v + i, w);
        else
            _mm512_mask_storeu_pd(v + i, (__mmask8)((1u << (t - i)) - 1u), w);
    }
}

/* v[i] <- m[i] (+) m[i + off], i < n: the window from two ranges of p. */
RT_SIMD_INLINE void doubling_window(double *v, const double *m, int n, int off)
{
    int i = 0;
    for (; i + RT_VD_N <= n; i += RT_VD_N)
        rt_vd_store(v + i, rt_vd_first_max(rt_vd_load(m + i), rt_vd_load(m + i + off)));
    if (i < n) {
        const int r = n - i;
        const rt_vd a = rt_vd_load_first(m + i, r, rt_vd_zero());
        const rt_vd b = rt_vd_load_first(m + i + off, r, rt_vd_zero());
        _mm512_mask_storeu_pd(v + i, (__mmask8)((1u << r) - 1u), rt_vd_first_max(a, b));
    }
}

/* v[q], q < t, becomes the first maximum of x[q .. q+s-1], clamped (s >= 8);
 * m holds t + s + 4 doubles (used from side 128 on). */
RT_SIMD_INLINE void doubling_column8(const double *x, const double *ahead, double *v, double *m,
                                     int t, int s)
{
    int p = 8;
    while (2 * p <= s)
        p *= 2;
    const int len = t + s - 1, off = s - p;
    assert(s >= 8);
    switch (p == 8    ? 0
            : p == 16 ? 1 + off / 8
            : p == 32 ? 3 + off / 8
            : p == 64 ? 7 + off / 8
                      : 15) {
    case 0:
        doubling_windows_in_registers(v, x, ahead, t, off, 8, 0);
        return;
    case 1:
        doubling_windows_in_registers(v, x, ahead, t, off, 16, 0);
        return;
    case 2:
        doubling_windows_in_registers(v, x, ahead, t, off, 16, 1);
        return;
    case 3:
        doubling_windows_in_registers(v, x, ahead, t, off, 32, 0);
        return;
    case 4:
        doubling_windows_in_registers(v, x, ahead, t, off, 32, 1);
        return;
    case 5:
        doubling_windows_in_registers(v, x, ahead, t, off, 32, 2);
        return;
    case 6:
        doubling_windows_in_registers(v, x, ahead, t, off, 32, 3);
        return;
    case 7:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 0);
        return;
    case 8:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 1);
        return;
    case 9:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 2);
        return;
    case 10:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 3);
        return;
    case 11:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 4);
        return;
    case 12:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 5);
        return;
    case 13:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 6);
        return;
    case 14:
        doubling_windows_in_registers(v, x, ahead, t, off, 64, 7);
        return;
    default:
        break;
    }
    const int n = len - 64 + 1;
    doubling_in_registers(m, x, ahead, len, n, 64);
    /* m_2d[i] for i < n - d: the entries that the longer ranges need. */
    for (int d = 64, have = n; d < p; have -= d, d *= 2)
        doubling_step(m, have - d, d);
    doubling_window(v, m, t, off);
}
#endif /* RT_SIMD_AVX512 */

/* The variant's vertical pass (max_filter_vertical in max_filter_strips.h),
 * for sides past DIRECT_SIDE_MAX: doubling down each column up to
 * DOUBLING_SIDE_MAX, prefixes and suffixes past it. */
RT_SIMD_INLINE void vertical_pass(const double *const xp[4], double *const vp[4], double *rows,
                                  double *pb, int t, int s)
{
    /* Held in registers, not reread from the caller's tables. */
    const double *const x[4] = {xp[0], xp[1], xp[2], xp[3]};
    double *const v[4] = {vp[0], vp[1], vp[2], vp[3]};
#if defined(RT_SIMD_AVX512)
    /* The next column's rows, where columns lie evenly apart (as in one
     * block): only ever fetched, so an address computed in integers. */
    const uintptr_t stride = (uintptr_t)x[1] - (uintptr_t)x[0];
    for (int k = 0; k < 4; k++)
        if (k == 0 || x[k] != x[k - 1] || v[k] != v[k - 1])
            doubling_column8(x[k], (const double *)((uintptr_t)x[k] + stride), v[k], rows, t, s);
    (void)pb;
#else
    if (s <= DOUBLING_SIDE_MAX) {
        /* A column repeated into the same place (past the last) once. */
        for (int k = 0; k < 4; k++)
            if (k == 0 || x[k] != x[k - 1] || v[k] != v[k - 1])
                doubling_column(x[k], v[k], rows, t, s);
        return;
    }
    block_pass(x, v, rows, pb, t, s);
#endif
}

/* Sides 2 to DIRECT_SIDE_MAX in one sweep (max_filter_direct.h), the
 * others through the strip driver. */
RT_SIMD_FN rt_status RT_SIMD_NAME(max_filter_strips)(const matx *input, matx *output, matx *scratch,
                                                     int s, const rt_stop *stop)
{
    switch (s) {
#if !defined(RT_SIMD_AVX512)
    case 2:
        return direct_strips(input, output, 2, stop);
    case 3:
        return direct_strips(input, output, 3, stop);
    case 4:
        return direct_strips(input, output, 4, stop);
#if DIRECT_SIDE_MAX >= 5
    case 5:
        return direct_strips(input, output, 5, stop);
#endif
#if DIRECT_SIDE_MAX >= 6
    case 6:
        return direct_strips(input, output, 6, stop);
#endif
#endif
    default:
        return filter_strips(input, output, scratch, s, vertical_pass, stop);
    }
}
