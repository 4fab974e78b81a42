/* The column kernels of the streamed path and of the thin path, written once
 * over the vector layer (runtime/rt_simd.h) and compiled per variant into
 * one table each (fill_ops_plain, _sse2, _avx2, _neon: plain.c, sse2.c,
 * avx2.c, neon.c; the driver that runs them is stream.c, and thin.c).
 *
 * Every lane adds the values of its own neighbourhood in the order of the
 * straightforward loop, one rounding per addition, so every variant gives
 * the bits of that loop; only the number of lanes per block differs.  The
 * variant's source names its register budget before including this:
 *
 *   PAIR_VECS   vectors per output column of a pair's block
 *   SUM_VECS    vectors of one block of vertical sums
 *   THIN_VECS   vectors of one block of the thin path (16 or 32 lanes)
 *
 * and, where it has them, its own quotient sweep and cache-bypassing stores
 * (KERNEL_QUOTIENTS, KERNEL_FENCE) and the exact stream's kernels
 * (KERNEL_EXACT_COLUMN, KERNEL_VERTICAL_SLIDE); NULL in the table where
 * not. */
#include "fillVoids/fill/ops.h"

#define PAIR_ROWS (PAIR_VECS * RT_VD_N)
#define SUM_ROWS (SUM_VECS * RT_VD_N)

/* The sums of one block: output rows i0..i0+PAIR_ROWS-1 of two
 * neighbouring output columns A and B (B one to the right of A), each lane
 * in the order of the straightforward loop.  col[0..e-1] are the padded
 * columns of the union of their clipped ranges (row k of col[t] at
 * col[t][k]): A's are t = 0..q-1, B's t = p..e-1, with p, q, e the pair's
 * b_first, a_end, b_end (ops.h).  Each value loaded for p <= t < q goes
 * into both:
 *
 *     hc = 1, interior:   t = 0     1     2     3
 *                         A +=  c0    c1    c2
 *                         B +=        c1    c2    c3     (4 loads, 6 adds)
 *
 * For each row offset dk (top to bottom) A's lanes add t = 0..q-1 and B's
 * t = p..e-1, left to right: each lane's own order is unchanged.  Column
 * B's additions are rt_vd_add_on_fma: with FMA, v * 1 + b, one rounding of
 * v + b (the bits of the addition) on the multiply units, beside A's on the
 * adders, so the block adds at up to twice the adders' rate.  The vectors
 * are written out (left to itself the compiler vectorises across the
 * columns here: gathers, spills). */
RT_SIMD_INLINE void pair_sums(const fill_pair *pair, ptrdiff_t i0, ptrdiff_t dk_lo, ptrdiff_t dk_hi,
                              double *sa, double *sb)
{
    const double *const *col = pair->col;
    const ptrdiff_t p = pair->b_first, q = pair->a_end, e = pair->b_end;
    rt_vd a[PAIR_VECS], b[PAIR_VECS];
    /* Kept from the compiler, which would turn v * 1 + b back into v + b. */
    rt_vd one = rt_vd_set1(1.0);
    RT_VD_KEEP(one);
    for (int g = 0; g < PAIR_VECS; g++)
        a[g] = b[g] = rt_vd_zero();
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
        ptrdiff_t t = 0;
        for (; t < p; t++) {
            const double *x = col[t] + i0 + dk;
            for (int g = 0; g < PAIR_VECS; g++)
                a[g] = rt_vd_add(a[g], rt_vd_load(x + RT_VD_N * g));
        }
        for (; t < q; t++) {
            const double *x = col[t] + i0 + dk;
            for (int g = 0; g < PAIR_VECS; g++) {
                rt_vd v = rt_vd_load(x + RT_VD_N * g);
                /* One load into a register for both additions (the compiler
                 * would fold it into each, loading twice). */
                RT_VD_KEEP(v);
                a[g] = rt_vd_add(a[g], v);
                b[g] = rt_vd_add_on_fma(b[g], v, one);
            }
        }
        for (; t < e; t++) {
            const double *x = col[t] + i0 + dk;
            for (int g = 0; g < PAIR_VECS; g++)
                b[g] = rt_vd_add_on_fma(b[g], rt_vd_load(x + RT_VD_N * g), one);
        }
    }
    for (int g = 0; g < PAIR_VECS; g++) {
        rt_vd_store(sa + RT_VD_N * g, a[g]);
        rt_vd_store(sb + RT_VD_N * g, b[g]);
    }
}

#ifndef KERNEL_QUOTIENTS
/* o[i] = s[i] / n[i] where n[i] > 0, +0 where not, for i in 0..len-1 (no
 * stores past the cache in this variant). */
RT_SIMD_INLINE void quotient_sweep(const double *s, const double *n, double *o, ptrdiff_t len,
                                   int bypass)
{
    (void)bypass;
    ptrdiff_t i = 0;
    for (; i + RT_VD_N <= len; i += RT_VD_N) {
        const rt_vd c = rt_vd_load(n + i);
        rt_vd_store(o + i, rt_vd_where_positive(rt_vd_div(rt_vd_load(s + i), c), c));
    }
    fill_quotients(s + i, n + i, o + i, len - i);
}
#define KERNEL_QUOTIENTS quotient_sweep
#endif

/* fill_ops.stream_pair: the sums of the whole strip go to the pair's sums
 * (the strip's rows, rounded up to whole blocks, for each column), each
 * block fetching its share of the columns ahead; then the quotients in one
 * sweep each. */
static FILL_NOINLINE RT_SIMD_FN void stream_pair(const fill_pair *pair, ptrdiff_t rows, int hr,
                                                 ptrdiff_t r0, ptrdiff_t r1)
{
    double *sa = pair->sums, *sb = pair->sums + pair->sums_stride;
    const fill_ahead ahead = pair->ahead;
    const ptrdiff_t per = fill_fetch_per(ahead, (r1 - r0 + PAIR_ROWS - 1) / PAIR_ROWS);
    for (ptrdiff_t i0 = r0, l = 0; i0 < r1; i0 += PAIR_ROWS, l += per) {
        ptrdiff_t dk_lo, dk_hi;
        fill_fetch_lines(ahead, l, per);
        fill_lane_offsets(rows, hr, i0, PAIR_ROWS, &dk_lo, &dk_hi);
        pair_sums(pair, i0, dk_lo, dk_hi, sa + (i0 - r0), sb + (i0 - r0));
    }
    KERNEL_QUOTIENTS(sa, pair->count_a, pair->out_a + r0, r1 - r0, pair->bypass);
    if (pair->out_b)
        KERNEL_QUOTIENTS(sb, pair->count_b, pair->out_b + r0, r1 - r0, pair->bypass);
}

/* The window's move folded into one step of vertical sums s at rows
 * acc[i..]: acc = acc + s - vo (vo NULL: acc + s). */
RT_SIMD_INLINE void move_window(double *acc, const double *vo, ptrdiff_t i, rt_vd s)
{
    rt_vd t = rt_vd_add(rt_vd_load(acc + i), s);
    if (vo)
        t = rt_vd_sub(t, rt_vd_load(vo + i));
    rt_vd_store(acc + i, t);
}

/* fill_ops.vertical_sums, SUM_ROWS rows at a time, the window's move in the
 * same sweep.  Beyond FILL_COUNT_SLIDE_HALF sliding down the column RT_VD_N
 * rows at a time, O(1) per row: lane l of v[i..i+N-1] from lane l of
 * v[i-N..i-1], plus the N rows ending at row i+l+hr, minus the N rows
 * ending at row i+l-hr-1.  Used for counts (small whole numbers), and by
 * the exact stream for its sums as well: exact in any order either way. */
static FILL_NOINLINE RT_SIMD_FN void vertical_sums(const double *f, int hr, ptrdiff_t n, double *v,
                                                   double *acc, const double *vo)
{
    if (hr > FILL_COUNT_SLIDE_HALF) {
        rt_vd s = rt_vd_zero();
        for (ptrdiff_t dk = -hr; dk <= hr; dk++)
            s = rt_vd_add(s, rt_vd_load(f + dk));
        for (ptrdiff_t i = 0; i < n; i += RT_VD_N) {
            if (i > 0) {
                const double *e = f + i + hr, *o = f + i - hr - 1;
                rt_vd in = rt_vd_load(e), out = rt_vd_load(o);
                for (int k = 1; k < RT_VD_N; k++) {
                    in = rt_vd_add(in, rt_vd_load(e - k));
                    out = rt_vd_add(out, rt_vd_load(o - k));
                }
                s = rt_vd_add(s, rt_vd_sub(in, out));
            }
            rt_vd_store(v + i, s);
            move_window(acc, vo, i, s);
        }
        return;
    }
    for (ptrdiff_t i0 = 0; i0 < n; i0 += SUM_ROWS) {
        rt_vd a[SUM_VECS];
        for (int g = 0; g < SUM_VECS; g++)
            a[g] = rt_vd_zero();
        for (ptrdiff_t dk = -hr; dk <= hr; dk++)
            for (int g = 0; g < SUM_VECS; g++)
                a[g] = rt_vd_add(a[g], rt_vd_load(f + i0 + dk + RT_VD_N * g));
        for (int g = 0; g < SUM_VECS; g++) {
            rt_vd_store(v + i0 + RT_VD_N * g, a[g]);
            move_window(acc, vo, i0 + RT_VD_N * g, a[g]);
        }
    }
}

static FILL_NOINLINE RT_SIMD_FN void pad_column(const double *restrict x, double *restrict p,
                                                double *restrict f, ptrdiff_t lo, ptrdiff_t a,
                                                ptrdiff_t b, ptrdiff_t hi)
{
    fill_pad_column(x, p, f, lo, a, b, hi);
}

/* fill_ops.thin_sums: the sums of one block of the thin path, lane l adding
 * q[k * stride + d + l] for rows k 0..nk-1 (outer) and offsets d 0..nd-1
 * (inner), THIN_VECS * RT_VD_N lanes. */
static FILL_NOINLINE RT_SIMD_FN void thin_sums(const double *q, ptrdiff_t stride, ptrdiff_t nk,
                                               ptrdiff_t nd, double *s)
{
    rt_vd a[THIN_VECS];
    for (int g = 0; g < THIN_VECS; g++)
        a[g] = rt_vd_zero();
    for (ptrdiff_t k = 0; k < nk; k++)
        for (ptrdiff_t d = 0; d < nd; d++) {
            const double *r = q + k * stride + d;
            for (int g = 0; g < THIN_VECS; g++)
                a[g] = rt_vd_add(a[g], rt_vd_load(r + RT_VD_N * g));
        }
    for (int g = 0; g < THIN_VECS; g++)
        rt_vd_store(s + RT_VD_N * g, a[g]);
}

#ifndef KERNEL_FENCE
#define KERNEL_FENCE NULL
#define KERNEL_EXACT_COLUMN NULL
#define KERNEL_VERTICAL_SLIDE NULL
#define KERNEL_QUOTIENTS_OP NULL
#else
#define KERNEL_QUOTIENTS_OP KERNEL_QUOTIENTS
#endif

const fill_ops RT_SIMD_NAME(fill_ops) = {
    pad_column,          vertical_sums,       stream_pair,
    KERNEL_FENCE,        KERNEL_EXACT_COLUMN, KERNEL_VERTICAL_SLIDE,
    KERNEL_QUOTIENTS_OP, thin_sums,           THIN_VECS *RT_VD_N};
