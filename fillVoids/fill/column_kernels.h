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
 *   GROUP_VECS  vectors per output column of a group's block
 *   GROUP_COLS  output columns of a group (4 unless set)
 *   SUM_VECS    vectors of one block of vertical sums
 *   THIN_VECS   vectors of one block of the thin path (16 or 32 lanes)
 *
 * (GROUP_COLS times GROUP_VECS running sums, with the 1 and a loaded value
 * within the registers); where it has them, a second group shape for
 * windows narrower than FILL_WIDE_HALF (GROUP_NARROW_COLS,
 * GROUP_NARROW_VECS), which running sums add on the multiply units
 * (GROUP_ON_FMA(c, g)); and, where it has them, its
 * own quotient sweep and cache-bypassing stores (KERNEL_QUOTIENTS,
 * KERNEL_FENCE) and the exact stream's kernels (KERNEL_EXACT_COLUMN,
 * KERNEL_VERTICAL_SLIDE); NULL in the table where not. */
#include "fillVoids/fill/ops.h"

#ifndef GROUP_COLS
#define GROUP_COLS 4
#endif
#ifndef GROUP_NARROW_COLS
#define GROUP_NARROW_COLS GROUP_COLS
#define GROUP_NARROW_VECS GROUP_VECS
#endif
#ifndef GROUP_ON_FMA
#define GROUP_ON_FMA(c, g) (((c) + (g)) % 2)
#endif
#if GROUP_COLS < 2 || GROUP_COLS > FILL_GROUP_MAX || GROUP_NARROW_COLS < 2 || \
    GROUP_NARROW_COLS > GROUP_COLS
#error "group columns out of range"
#endif
#define GROUP_ROWS (GROUP_VECS * RT_VD_N)
#define GROUP_NARROW_ROWS (GROUP_NARROW_VECS * RT_VD_N)
#define GROUP_MAX_VECS (GROUP_VECS > GROUP_NARROW_VECS ? GROUP_VECS : GROUP_NARROW_VECS)
#define SUM_ROWS (SUM_VECS * RT_VD_N)

/* The shape of a group's blocks: output columns and vectors per column.
 * Constants where the kernels below are inlined. */
typedef struct group_shape {
    int cols, vecs;
} group_shape;

/* The accumulators of one block: sh.vecs vectors for each output column of
 * a group (those past the shape's are never touched, and the compiler
 * drops them). */
typedef struct group_acc {
    rt_vd v[GROUP_COLS][GROUP_MAX_VECS];
} group_acc;

/* The vector at x added into output columns clo..chi-1 of the block's
 * vector g.  Some of the accumulators (GROUP_ON_FMA; by default those with
 * column plus vector odd) add with rt_vd_add_on_fma: with FMA, v * 1 + b,
 * one rounding of v + b (the bits of the addition) on the multiply units,
 * beside the others on the adders.  One load into a register for all the
 * additions (the compiler would fold it into each, loading it again).
 * `pinned`: each sum added in its own register (RT_VD_ADD_TO, whose
 * operands are registers already), for the long straight code, where the
 * compiler would otherwise move the sums between registers and spill
 * some.  clo, chi and pinned are constants where this is inlined, so the
 * loops unroll into straight code on registers. */
RT_SIMD_INLINE void group_add(group_acc *acc, const double *x, int g, int clo, int chi, int pinned,
                              rt_vd one)
{
    rt_vd v = rt_vd_load(x);
    if (!pinned)
        RT_VD_KEEP(v);
    for (int c = clo; c < chi; c++) {
        rt_vd a = acc->v[c][g];
        if (pinned && GROUP_ON_FMA(c, g))
            RT_VD_ADD_TO_ON_FMA(a, v, one);
        else if (pinned)
            RT_VD_ADD_TO(a, v);
        else
            a = GROUP_ON_FMA(c, g) ? rt_vd_add_on_fma(a, v, one) : rt_vd_add(a, v);
        acc->v[c][g] = a;
    }
}

/* Padded columns t0..t1-1 at row offset off added to output columns
 * clo..chi-1 of the block, each loaded value into all of them. */
RT_SIMD_INLINE void group_span(group_acc *acc, const double *const *col, ptrdiff_t t0, ptrdiff_t t1,
                               ptrdiff_t off, int clo, int chi, group_shape sh, rt_vd one)
{
    for (ptrdiff_t t = t0; t < t1; t++)
        for (int g = 0; g < sh.vecs; g++)
            group_add(acc, col[t] + off + RT_VD_N * g, g, clo, chi, 0, one);
}

/* x into the block's columns 0..split-1 and y into split.. on: the
 * straight code between the middle loops, pinned. */
RT_SIMD_INLINE void group_pair(group_acc *acc, const double *x, const double *y, int split,
                               group_shape sh, rt_vd one)
{
    for (int g = 0; g < sh.vecs; g++) {
        group_add(acc, x + RT_VD_N * g, g, 0, split, 1, one);
        group_add(acc, y + RT_VD_N * g, g, split, sh.cols, 1, one);
    }
}

/* Padded columns t0..t1-1 at row offset off at once into all the block's
 * columns, each value loaded once (in this loop the registers suffice): in
 * the two runs either side of the ring's wrap (tw), the columns one slot
 * on at a time. */
RT_SIMD_INLINE void group_run(group_acc *acc, const fill_group *group, ptrdiff_t t0, ptrdiff_t tw,
                              ptrdiff_t t1, ptrdiff_t off, group_shape sh, rt_vd one)
{
    const double *x = group->col[t0] + off;
    for (ptrdiff_t t = t0; t < tw; t++, x += group->stride)
        for (int g = 0; g < sh.vecs; g++)
            group_add(acc, x + RT_VD_N * g, g, 0, sh.cols, 0, one);
    if (tw < t1) {
        x = group->col[tw] + off;
        for (ptrdiff_t t = tw; t < t1; t++, x += group->stride)
            for (int g = 0; g < sh.vecs; g++)
                group_add(acc, x + RT_VD_N * g, g, 0, sh.cols, 0, one);
    }
}

#ifndef KERNEL_OUT_STORE
/* One vector of quotients stored (no stores past the cache in this
 * variant). */
RT_SIMD_INLINE void out_store(double *o, rt_vd q, int bypass)
{
    (void)bypass;
    rt_vd_store(o, q);
}
#define KERNEL_OUT_STORE out_store
#endif

/* The accumulators of a block at zero; and, once its last addition is
 * made, divided by their counts and stored to the group's outputs while
 * still in registers (the vectors one by one: left to itself the compiler
 * vectorises across the columns here: gathers, spills).  Output rows
 * i0.. on, of them those from r0 and before r1; the counts by strip row
 * (from r0: those of rows before it are not used).  A column without a
 * positive value has the sum +0 (it added +0 only), so dividing it by 1 in
 * place of its count 0 gives the +0 it must have. */
RT_SIMD_INLINE void group_start(group_acc *acc, group_shape sh)
{
    for (int c = 0; c < sh.cols; c++)
        for (int g = 0; g < sh.vecs; g++)
            acc->v[c][g] = rt_vd_zero();
}

RT_SIMD_INLINE void group_store(const fill_group *group, const group_acc *acc, ptrdiff_t i0,
                                ptrdiff_t r0, ptrdiff_t r1, group_shape sh)
{
    const rt_vd one = rt_vd_set1(1.0);
    for (int c = 0; c < group->n && c < sh.cols; c++)
        for (int g = 0; g < sh.vecs; g++) {
            const ptrdiff_t i = i0 + RT_VD_N * g;
            const rt_vd q = rt_vd_div(acc->v[c][g],
                                      rt_vd_first_max(rt_vd_load(group->count[c] + (i - r0)), one));
            if (i >= r0 && i + RT_VD_N <= r1) {
                KERNEL_OUT_STORE(group->out[c] + i, q, group->bypass);
            } else {
                double tmp[RT_VD_N];
                rt_vd_store(tmp, q);
                for (ptrdiff_t l = 0; l < RT_VD_N; l++)
                    if (i + l >= r0 && i + l < r1)
                        group->out[c][i + l] = tmp[l];
            }
        }
}

/* The sums of one block: output rows i0..i0+sh.vecs*RT_VD_N-1 of the
 * group's n neighbouring output columns, each lane in the order of the
 * straightforward loop.  For each row offset dk (top to bottom) the padded
 * columns t are walked left to right in spans over which the same output
 * columns clo..chi-1 use them (first <= t < end); each value loaded goes
 * into all of them, so each lane still adds its own columns left to right:
 *
 *     hc = 1, n = 4, interior:  t = 0   1   2   3   4   5
 *                               c0 += x   x   x
 *                               c1 +=     x   x   x
 *                               c2 +=         x   x   x
 *                               c3 +=             x   x   x
 *     spans (clo, chi): [0,1) [0,2) [0,3) [1,4) [2,4) [3,4)
 *                       (6 loads, 12 additions)
 *
 * Away from the edges (group_inner) the spans are known, and inner_sums
 * adds the last columns of each row offset beside the first ones of the
 * next, so that every accumulator is busy at every step; elsewhere
 * edge_sums walks the spans from the columns' ranges.  Each shape's on its
 * own (below), so that the registers are all its own. */

/* Whether the group is away from the edges (as many columns as the shape,
 * every column's range as wide, each one on): its spans are known. */
RT_SIMD_INLINE int group_inner(const fill_group *group, int cols)
{
    int inner = group->n == cols && group->end[0] >= group->n;
    for (int c = 1; c < group->n; c++)
        inner = inner && group->first[c] == c && group->end[c] == group->end[0] + c;
    return inner;
}

/* The sums of one block away from the edges: straight code, with the long
 * middle span in a loop, and the last row offset on its own (the loop over
 * the others without a branch, which the compiler otherwise splits into
 * two sets of registers with copies between them). */
RT_SIMD_INLINE void inner_sums(const fill_group *group, ptrdiff_t i0, ptrdiff_t dk_lo,
                               ptrdiff_t dk_hi, ptrdiff_t r0, ptrdiff_t r1, group_shape sh)
{
    const double *const *col = group->col;
    const ptrdiff_t w = group->end[0];
    const int cols = sh.cols;
    group_acc acc;
    /* Kept from the compiler, which would turn v * 1 + b back into v + b. */
    rt_vd one = rt_vd_set1(1.0);
    RT_VD_KEEP(one);
    group_start(&acc, sh);
#pragma GCC unroll 8
    for (int h = 0; h < cols - 1; h++)
        group_span(&acc, col, h, h + 1, i0 + dk_lo, 0, h + 1, sh, one);
    const ptrdiff_t tw = group->wrap < cols - 1 ? cols - 1 : group->wrap > w ? w : group->wrap;
    ptrdiff_t off = i0 + dk_lo;
    for (; off < i0 + dk_hi; off++) {
        group_run(&acc, group, cols - 1, tw, w, off, sh, one);
        /* The last columns of this row offset (w + h - 1 into columns
         * h.. on) beside the first ones of the next (h - 1 into columns
         * ..h - 1): every column busy. */
#pragma GCC unroll 8
        for (int h = 1; h < cols; h++)
            group_pair(&acc, col[h - 1] + off + 1, col[w + h - 1] + off, h, sh, one);
    }
    group_run(&acc, group, cols - 1, tw, w, off, sh, one);
#pragma GCC unroll 8
    for (int h = 1; h < cols; h++)
        group_span(&acc, col, w + h - 1, w + h, off, h, cols, sh, one);
    group_store(group, &acc, i0, r0, r1, sh);
}

/* The sums of one block at the edges. */
RT_SIMD_INLINE void edge_sums(const fill_group *group, ptrdiff_t i0, ptrdiff_t dk_lo,
                              ptrdiff_t dk_hi, ptrdiff_t r0, ptrdiff_t r1, group_shape sh)
{
    const double *const *col = group->col;
    const int n = group->n;
    const ptrdiff_t e = group->end[n - 1];
    group_acc acc;
    rt_vd one = rt_vd_set1(1.0);
    RT_VD_KEEP(one);
    group_start(&acc, sh);
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
        const ptrdiff_t off = i0 + dk;
        int clo = 0, chi = 0;
        for (ptrdiff_t t = 0; t < e;) {
            while (chi < n && group->first[chi] <= t)
                chi++;
            while (group->end[clo] <= t)
                clo++;
            ptrdiff_t t1 = group->end[clo];
            if (chi < n && group->first[chi] < t1)
                t1 = group->first[chi];
            /* Every span (lo, hi) of up to sh.cols columns, with
             * constant bounds. */
            switch (clo) {
#define GROUP_SPAN(lo, hi)                                        \
    case hi:                                                      \
        if ((lo) < (hi) && (hi) <= GROUP_COLS && (hi) <= sh.cols) \
            group_span(&acc, col, t, t1, off, lo, hi, sh, one);   \
        break;
#define GROUP_SPANS_FROM(lo)  \
    case lo:                  \
        switch (chi) {        \
            GROUP_SPAN(lo, 1) \
            GROUP_SPAN(lo, 2) \
            GROUP_SPAN(lo, 3) \
            GROUP_SPAN(lo, 4) \
            GROUP_SPAN(lo, 5) \
            GROUP_SPAN(lo, 6) \
            GROUP_SPAN(lo, 7) \
        default:              \
            break;            \
        }                     \
        break;
                GROUP_SPANS_FROM(0)
                GROUP_SPANS_FROM(1)
                GROUP_SPANS_FROM(2)
                GROUP_SPANS_FROM(3)
                GROUP_SPANS_FROM(4)
                GROUP_SPANS_FROM(5)
                GROUP_SPANS_FROM(6)
#undef GROUP_SPANS_FROM
#undef GROUP_SPAN
            default:
                break;
            }
            t = t1;
        }
    }
    group_store(group, &acc, i0, r0, r1, sh);
}

typedef void (*group_block_fn)(const fill_group *group, ptrdiff_t i0, ptrdiff_t dk_lo,
                               ptrdiff_t dk_hi, ptrdiff_t r0, ptrdiff_t r1);

/* The whole strip's output rows r0..r1-1, block by block, each block's
 * quotients stored from its registers, each block fetching its share of
 * the columns ahead.  Where the group asks for stores past the cache and
 * its output columns are aligned alike, the blocks start up to a vector
 * before r0, at the first row on a vector boundary (the rows before r0 are
 * computed from the slots' padding and not stored), so that every whole
 * vector goes past the cache: where that takes no block more, or the block
 * more costs less than reading the output in (FILL_SHIFT_WORK); else the
 * stores stay in the cache.  inner and edge: the shape's blocks. */
RT_SIMD_INLINE void group_strip(const fill_group *group, ptrdiff_t rows, int hr, ptrdiff_t r0,
                                ptrdiff_t r1, int block_rows, int cols, group_block_fn inner,
                                group_block_fn edge)
{
    const fill_ahead ahead = group->ahead;
    const group_block_fn sums = group_inner(group, cols) ? inner : edge;
    const uintptr_t vec = RT_VD_N * sizeof(double), a = (uintptr_t)(group->out[0] + r0) % vec;
    fill_group g = *group;
    for (int c = 1; c < g.n; c++)
        g.bypass = g.bypass && (uintptr_t)(g.out[c] + r0) % vec == a;
    const ptrdiff_t early = r0 - (ptrdiff_t)(a / sizeof(double));
    const ptrdiff_t area = (2 * (ptrdiff_t)hr + 1) * (group->end[0] - group->first[0]);
    const ptrdiff_t nb = (r1 - r0 + block_rows - 1) / block_rows;
    g.bypass = g.bypass &&
               ((r1 - early + block_rows - 1) / block_rows == nb || area <= FILL_SHIFT_WORK * nb);
    const ptrdiff_t start = g.bypass ? early : r0;
    const ptrdiff_t per = fill_fetch_per(ahead, (r1 - start + block_rows - 1) / block_rows);
    for (ptrdiff_t i0 = start, l = 0; i0 < r1; i0 += block_rows, l += per) {
        ptrdiff_t dk_lo, dk_hi;
        fill_fetch_lines(ahead, l, per);
        fill_lane_offsets(rows, hr, i0, block_rows, &dk_lo, &dk_hi);
        sums(&g, i0, dk_lo, dk_hi, r0, r1);
    }
}

/* The variant's group shapes' block sums, each on its own: inner_NAME and
 * edge_NAME for blocks of COLS columns of VECS vectors. */
#define GROUP_SHAPE_SUMS(name, cols, vecs)                                                         \
    static RT_NOINLINE RT_SIMD_FN void inner_##name(const fill_group *group, ptrdiff_t i0,         \
                                                    ptrdiff_t dk_lo, ptrdiff_t dk_hi,              \
                                                    ptrdiff_t r0, ptrdiff_t r1)                    \
    {                                                                                              \
        const group_shape sh = {cols, vecs};                                                       \
        inner_sums(group, i0, dk_lo, dk_hi, r0, r1, sh);                                           \
    }                                                                                              \
    static RT_NOINLINE RT_SIMD_FN void edge_##name(const fill_group *group, ptrdiff_t i0,          \
                                                   ptrdiff_t dk_lo, ptrdiff_t dk_hi, ptrdiff_t r0, \
                                                   ptrdiff_t r1)                                   \
    {                                                                                              \
        const group_shape sh = {cols, vecs};                                                       \
        edge_sums(group, i0, dk_lo, dk_hi, r0, r1, sh);                                            \
    }
GROUP_SHAPE_SUMS(wide, GROUP_COLS, GROUP_VECS)

/* fill_ops.stream_group: groups of GROUP_COLS columns. */
static RT_NOINLINE RT_SIMD_FN void stream_group(const fill_group *group, ptrdiff_t rows, int hr,
                                                ptrdiff_t r0, ptrdiff_t r1)
{
    group_strip(group, rows, hr, r0, r1, GROUP_ROWS, GROUP_COLS, inner_wide, edge_wide);
}

#if GROUP_NARROW_COLS != GROUP_COLS || GROUP_NARROW_VECS != GROUP_VECS
GROUP_SHAPE_SUMS(narrow, GROUP_NARROW_COLS, GROUP_NARROW_VECS)

/* fill_ops.stream_group_narrow: groups of GROUP_NARROW_COLS columns. */
static RT_NOINLINE RT_SIMD_FN void stream_group_narrow(const fill_group *group, ptrdiff_t rows,
                                                       int hr, ptrdiff_t r0, ptrdiff_t r1)
{
    group_strip(group, rows, hr, r0, r1, GROUP_NARROW_ROWS, GROUP_NARROW_COLS, inner_narrow,
                edge_narrow);
}
#else
#define stream_group_narrow stream_group
#endif
#undef GROUP_SHAPE_SUMS

/* The window's move folded into one step of vertical sums s at rows
 * acc[i..]: acc = prev + s - vo (vo NULL: prev + s; prev may be acc). */
RT_SIMD_INLINE void move_window(const double *prev, double *acc, const double *vo, ptrdiff_t i,
                                rt_vd s)
{
    rt_vd t = rt_vd_add(rt_vd_load(prev + i), s);
    if (vo)
        t = rt_vd_sub(t, rt_vd_load(vo + i));
    rt_vd_store(acc + i, t);
}

/* The vertical sums of f, SUM_ROWS rows at a time, the window's move in the
 * same sweep.  Beyond FILL_COUNT_SLIDE_HALF sliding down the column RT_VD_N
 * rows at a time, O(1) per row: lane l of v[i..i+N-1] from lane l of
 * v[i-N..i-1], plus the N rows ending at row i+l+hr, minus the N rows
 * ending at row i+l-hr-1.  Used for counts (small whole numbers), and by
 * the exact stream for its sums as well: exact in any order either way. */
RT_SIMD_INLINE void vertical_window(const double *f, int hr, ptrdiff_t n, double *v,
                                    const double *prev, double *acc, const double *vo)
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
            move_window(prev, acc, vo, i, s);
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
            move_window(prev, acc, vo, i0 + RT_VD_N * g, a[g]);
        }
    }
}

/* fill_ops.vertical_sums: the window moved in place. */
static RT_NOINLINE RT_SIMD_FN void vertical_sums(const double *f, int hr, ptrdiff_t n, double *v,
                                                 double *acc, const double *vo)
{
    vertical_window(f, hr, n, v, acc, acc, vo);
}

static RT_NOINLINE RT_SIMD_FN void pad_column(const double *restrict x, double *restrict p,
                                              double *restrict f, ptrdiff_t lo, ptrdiff_t a,
                                              ptrdiff_t b, ptrdiff_t hi)
{
    fill_pad_column(x, p, f, lo, a, b, hi);
}

/* fill_ops.thin_sums: the sums of one block of the thin path, lane l adding
 * q[k * stride + d + l] for rows k 0..nk-1 (outer) and offsets d 0..nd-1
 * (inner), THIN_VECS * RT_VD_N lanes. */
static RT_NOINLINE RT_SIMD_FN void thin_sums(const double *q, ptrdiff_t stride, ptrdiff_t nk,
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

/* One block of a small group: output rows i0..i0+GROUP_NARROW_ROWS-1 of the
 * group's columns, rows up to `keep` of it stored, one vector of rows at a
 * time.  The sums as group_sums makes them (row offset by row offset, each
 * lane its columns left to right, each value loaded once for all the
 * columns that use it); then, while they are still in registers, the
 * counts (the vertical counts of each column's padded columns added up:
 * small whole numbers, exact in any order) and the quotients, stored to the
 * output.  A column without a positive value has the sum +0 (it added +0
 * only), so dividing it by 1 in place of its count 0 gives the +0 it must
 * have.  A vector's columns are a few independent sums, and the next
 * vector's are independent of them: the processor overlaps the two.  With
 * `inner` (every column's range 2 hc + 1 wide, each one on), hc, keep and
 * `bypass` constants where this is inlined, the tests fold away and the
 * loops unroll into straight code on registers. */
RT_SIMD_INLINE void small_block(const fill_small_group *sg, ptrdiff_t i0, ptrdiff_t dk_lo,
                                ptrdiff_t dk_hi, ptrdiff_t keep, int inner, int hc, int bypass,
                                rt_vd one)
{
    const fill_group *group = &sg->g;
    const double *const *col = group->col;
    const ptrdiff_t at = sg->counts_at;
    const int n = inner ? GROUP_NARROW_COLS : group->n;
    const ptrdiff_t e = inner ? GROUP_NARROW_COLS + 2 * hc : group->end[n - 1];
    for (int g = 0; g < GROUP_NARROW_VECS; g++) {
        const ptrdiff_t i = i0 + RT_VD_N * g;
        rt_vd acc[GROUP_NARROW_COLS], vc[GROUP_NARROW_COLS + 2 * FILL_SMALL_HALF];
        for (int c = 0; c < GROUP_NARROW_COLS; c++)
            acc[c] = rt_vd_zero();
        for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
#pragma GCC unroll 8
            for (ptrdiff_t t = 0; t < e; t++) {
                rt_vd v = rt_vd_load(col[t] + i + dk);
                /* One load into a register for all the additions. */
                RT_VD_KEEP(v);
#pragma GCC unroll 4
                for (int c = 0; c < n; c++) {
                    if (inner ? c <= t && t <= c + 2 * hc
                              : group->first[c] <= t && t < group->end[c])
                        acc[c] = c % 2 ? rt_vd_add_on_fma(acc[c], v, one) : rt_vd_add(acc[c], v);
                }
            }
        }
#pragma GCC unroll 8
        for (ptrdiff_t t = 0; t < e; t++)
            vc[t] = rt_vd_load(col[t] + at + i);
        double *const *out = group->out;
#pragma GCC unroll 4
        for (int c = 0; c < n; c++) {
            const ptrdiff_t t0 = inner ? c : group->first[c];
            const ptrdiff_t t1 = inner ? c + 2 * hc + 1 : group->end[c];
            rt_vd cnt = vc[t0];
            for (ptrdiff_t t = t0 + 1; t < t1; t++)
                cnt = rt_vd_add(cnt, vc[t]);
            const rt_vd q = rt_vd_div(acc[c], rt_vd_first_max(cnt, one));
            if (keep >= GROUP_NARROW_ROWS) {
                KERNEL_OUT_STORE(out[c] + i, q, bypass);
            } else {
                double tmp[RT_VD_N];
                rt_vd_store(tmp, q);
                for (ptrdiff_t l = 0; l < RT_VD_N && RT_VD_N * g + l < keep; l++)
                    out[c][i + l] = tmp[l];
            }
        }
    }
}

/* The blocks of a small group for rows r0..r1-1, each fetching its share of
 * the columns ahead: the whole blocks, then the last one's rows; inner, hc
 * and bypass constants where this is inlined. */
RT_SIMD_INLINE void small_blocks(const fill_small_group *sg, ptrdiff_t rows, int hr, ptrdiff_t r0,
                                 ptrdiff_t r1, int inner, int hc, int bypass)
{
    const fill_ahead ahead = sg->g.ahead;
    const ptrdiff_t per = fill_fetch_per(ahead,
                                         (r1 - r0 + GROUP_NARROW_ROWS - 1) / GROUP_NARROW_ROWS);
    rt_vd one = rt_vd_set1(1.0);
    RT_VD_KEEP(one);
    ptrdiff_t i0 = r0, l = 0, dk_lo, dk_hi;
    for (; i0 + GROUP_NARROW_ROWS <= r1; i0 += GROUP_NARROW_ROWS, l += per) {
        fill_fetch_lines(ahead, l, per);
        fill_lane_offsets(rows, hr, i0, GROUP_NARROW_ROWS, &dk_lo, &dk_hi);
        small_block(sg, i0, dk_lo, dk_hi, GROUP_NARROW_ROWS, inner, hc, bypass, one);
    }
    if (i0 < r1) {
        fill_fetch_lines(ahead, l, per);
        fill_lane_offsets(rows, hr, i0, GROUP_NARROW_ROWS, &dk_lo, &dk_hi);
        small_block(sg, i0, dk_lo, dk_hi, r1 - i0, inner, hc, 0, one);
    }
}

/* fill_ops.small_group: the group's output rows r0..r1-1 made and stored
 * block by block (small_block), for half-widths hc up to FILL_SMALL_HALF;
 * the interior groups in straight code for each hc, past the cache where
 * the group asks for it and its outputs from row r0 on are aligned to whole
 * vectors. */
static RT_NOINLINE RT_SIMD_FN void small_group(const fill_small_group *sg, ptrdiff_t rows, int hr,
                                               int hc, ptrdiff_t r0, ptrdiff_t r1)
{
    const fill_group *group = &sg->g;
    int inner = group->n == GROUP_NARROW_COLS, bypass = group->bypass;
    for (int c = 0; c < group->n; c++) {
        inner = inner && group->first[c] == c && group->end[c] == c + 2 * hc + 1;
        bypass = bypass && ((uintptr_t)(group->out[c] + r0) % (RT_VD_N * sizeof(double))) == 0;
    }
    if (inner && hc == 1 && bypass)
        small_blocks(sg, rows, hr, r0, r1, 1, 1, 1);
    else if (inner && hc == 1)
        small_blocks(sg, rows, hr, r0, r1, 1, 1, 0);
    else if (inner && hc == 2 && bypass)
        small_blocks(sg, rows, hr, r0, r1, 1, 2, 1);
    else if (inner && hc == 2)
        small_blocks(sg, rows, hr, r0, r1, 1, 2, 0);
    else
        small_blocks(sg, rows, hr, r0, r1, 0, hc, 0);
}

/* The vertical counts of one padded column's indicators f (by strip row):
 * v[i] = f[i-hr] + ... + f[i+hr] for i in 0..n-1, hr a constant where this
 * is inlined. */
RT_SIMD_INLINE void small_counts(const double *f, int hr, ptrdiff_t n, double *v)
{
    for (ptrdiff_t i = 0; i < n; i += RT_VD_N) {
        rt_vd a = rt_vd_load(f + i - hr);
        for (int dk = 1 - hr; dk <= hr; dk++)
            a = rt_vd_add(a, rt_vd_load(f + i + dk));
        rt_vd_store(v + i, a);
    }
}

/* fill_ops.pad_counts: input column x padded into p (and its indicators
 * into f) as fill_pad_column does over the strip's input rows, and the
 * vertical counts of the strip's rows into v, for every row the blocks of
 * small_group read (the strip's rows rounded up to whole blocks). */
static RT_NOINLINE RT_SIMD_FN void pad_counts(const double *restrict x, double *restrict p,
                                              double *restrict f, ptrdiff_t lo, ptrdiff_t hi,
                                              const fill_strip *s, int hr, double *restrict v)
{
    const ptrdiff_t n = (s->r1 - s->r0 + GROUP_NARROW_ROWS - 1) / GROUP_NARROW_ROWS *
                        GROUP_NARROW_ROWS;
#ifdef KERNEL_PAD_SWEEP
    if (hr <= 2) {
        (void)f;
        KERNEL_PAD_SWEEP(x, p, s, hr, n, v);
        return;
    }
#endif
    fill_pad_column(x, p, f, lo, s->in0, s->in1, hi);
    if (hr == 1)
        small_counts(f + s->r0, 1, n, v);
    else if (hr == 2)
        small_counts(f + s->r0, 2, n, v);
    else
        small_counts(f + s->r0, hr, n, v);
}

/* Rows k..k+RT_VD_N-1 of input column x, +0 for those outside a..b-1. */
RT_SIMD_INLINE rt_vd clipped_rows(const double *x, ptrdiff_t k, ptrdiff_t a, ptrdiff_t b)
{
    if (k + RT_VD_N <= a || k >= b)
        return rt_vd_zero();
    double t[RT_VD_N];
    for (int l = 0; l < RT_VD_N; l++)
        t[l] = k + l >= a && k + l < b ? x[k + l] : 0.0;
    return rt_vd_load(t);
}

/* Rows k..k+RT_VD_N-1 of a column, xv, made into the positive part p and
 * the running sum P of its indicators (into f), carry the sum of the rows
 * before them in every lane. */
RT_SIMD_INLINE void pad_sum_step(rt_vd xv, double *p, double *f, ptrdiff_t k, rt_vd one,
                                 rt_vd *carry)
{
    rt_vd_store(p + k, rt_vd_where_positive(xv, xv));
    const rt_vd c = rt_vd_prefix(rt_vd_where_positive(one, xv));
    rt_vd_store(f + k, rt_vd_add(c, *carry));
    *carry = rt_vd_add(*carry, rt_vd_last(c));
}

/* p[k] = +0 for k in k0..k1-1, whole vectors from k0 while they end by k1. */
RT_SIMD_INLINE void zero_rows(double *p, ptrdiff_t k0, ptrdiff_t k1)
{
    ptrdiff_t k = k0;
    for (; k + RT_VD_N <= k1; k += RT_VD_N)
        rt_vd_store(p + k, rt_vd_zero());
    for (; k < k1; k++)
        p[k] = 0.0;
}

/* fill_ops.pad_window: the column padded as fill_pad_column pads it, then
 * its vertical counts and the window's move into acc, apart from the window
 * before it (prev): no copy of a group's counts is kept aside.  One sweep
 * from row r0-hr-1 makes the positive part and, in place of the indicators,
 * their running sum P (a vector's own, rt_vd_prefix, plus the carry of the
 * rows before it): the vectors up to the first within the strip's input
 * rows, those within (fetching the same rows of the next column, where
 * there is one to fetch), the rest.  Then v[i] = P[i+hr] - P[i-hr-1], two
 * loads per vector whatever hr.  Counts are small whole numbers: exact in
 * any order. */
static RT_NOINLINE RT_SIMD_FN void pad_window(const double *restrict x, double *restrict p,
                                              double *restrict f, ptrdiff_t lo, ptrdiff_t hi,
                                              const fill_strip *s, int hr, double *v,
                                              const double *prev, double *acc, const double *vo,
                                              const double *next)
{
    const ptrdiff_t a = s->in0, b = s->in1, n = s->r1 - s->r0;
    const ptrdiff_t k0 = s->r0 - hr - 1;
    /* The rows the counts of whole vectors of strip rows read, from k0. */
    const ptrdiff_t span = 2 * (ptrdiff_t)hr + 1 + (n + RT_VD_N - 1) / RT_VD_N * RT_VD_N;
    const ptrdiff_t k1 = k0 + (span + RT_VD_N - 1) / RT_VD_N * RT_VD_N;
    zero_rows(p, lo, k0);
    const rt_vd one = rt_vd_set1(1.0);
    rt_vd carry = rt_vd_zero();
    ptrdiff_t k = k0;
    for (; k < k1 && (k < a || k + RT_VD_N > b); k += RT_VD_N)
        pad_sum_step(clipped_rows(x, k, a, b), p, f, k, one, &carry);
    if (next) {
        for (; k < k1 && k + RT_VD_N <= b; k += RT_VD_N) {
            RT_PREFETCH(next + k);
            pad_sum_step(rt_vd_load(x + k), p, f, k, one, &carry);
        }
    }
    for (; k < k1 && k + RT_VD_N <= b; k += RT_VD_N)
        pad_sum_step(rt_vd_load(x + k), p, f, k, one, &carry);
    for (; k < k1; k += RT_VD_N)
        pad_sum_step(clipped_rows(x, k, a, b), p, f, k, one, &carry);
    zero_rows(p, k1, hi);
    const double *const up = f + s->r0 + hr, *const down = f + k0;
    for (ptrdiff_t i = 0; i < n; i += RT_VD_N) {
        const rt_vd c = rt_vd_sub(rt_vd_load(up + i), rt_vd_load(down + i));
        rt_vd_store(v + i, c);
        move_window(prev, acc, vo, i, c);
    }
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
    pad_column,          vertical_sums,       stream_group,
    GROUP_COLS,          stream_group_narrow, GROUP_NARROW_COLS,
    KERNEL_FENCE,        KERNEL_EXACT_COLUMN, KERNEL_VERTICAL_SLIDE,
    KERNEL_QUOTIENTS_OP, thin_sums,           THIN_VECS *RT_VD_N,
    pad_counts,          small_group,         pad_window};
