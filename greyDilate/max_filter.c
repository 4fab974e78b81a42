/* max_filter: the window maximum of greyDilate at a constant cost per pixel.
 *
 * What is computed.  For side s, output (i, j) with s <= i < M - s and
 * s <= j < N - s is the largest input value in the s x s window whose
 * top-left element is (i - s/2, j - s/2), never less than -1,000,000; the
 * band of width s along every edge is not written.  For an even side the
 * window reaches one element further up and left than down and right.
 * Side 4 on a 10 x 10 image:
 *
 *        output                         input, window of output (4, 4)
 *        0 1 2 3 4 5 6 7 8 9            0 1 2 3 4 5 6 7 8 9
 *     0  B B B B B B B B B B         0  . . . . . . . . . .
 *     1  B B B B B B B B B B         1  . . . . . . . . . .
 *     2  B B B B B B B B B B         2  . . w w w w . . . .
 *     3  B B B B B B B B B B         3  . . w w w w . . . .
 *     4  B B B B o o B B B B         4  . . w w C w . . . .
 *     5  B B B B o o B B B B         5  . . w w w w . . . .
 *     6  B B B B B B B B B B         6  . . . . . . . . . .
 *     7..9 all B                     7..9 never read
 *
 *   B  band, never written: as wide as the side (4), not side/2
 *   o  computed, rows and columns s .. M - s - 1 (here 4 .. 5)
 *   w  the window of (4, 4): two rows and columns up and left of its
 *      centre C, one down and right
 *   Input rows and columns that any window reads: s - s/2 .. M - 2 - s/2
 *   (here 2 .. 6); the others never influence the result.
 *
 * The value rule is the library maximum's: a running value starts at
 * -1,000,000 and an element replaces it only when strictly greater, scanning
 * the window column by column, each column top to bottom.  Two facts make
 * that fast without changing a single bit of the result:
 *
 *  1. Clamping each element first, c(x) = x > -1e6 ? x : -1e6 (NaN -> -1e6),
 *     and folding the clamped values with a (+) b = (b > a) ? b : a, where a
 *     is the EARLIER element, gives exactly the running maximum: the value
 *     is the largest, and of equal values (only -0.0 and +0.0 differ in bits)
 *     the first met stays.  On clamped values (no NaN) (+) is associative
 *     and idempotent (x (+) x = x).
 *  2. So a window splits into its columns: first (+) down each column (rows,
 *     contiguous in memory), then (+) across the column results in column
 *     order.  The first column holding the maximum, and within it the first
 *     row holding it, is the scan's first maximum.
 *
 * Each direction uses prefix/suffix blocks (van Herk / Gil-Werman): cut the
 * line f into blocks of s from its start; g runs forward from each block
 * start, h runs backward to each block end, h[q] = f[q] (+) h[q + 1] (the
 * earlier element stays on the left).  The window starting at p covers the
 * tail of one block and the head of the next: window(p) = h[p] (+) g[p+s-1].
 * Worked example, s = 3, line f = 4 1 7 | 2 9 0 | 3 5 8:
 *
 *     f   4 1 7 | 2 9 0 | 3 5 8
 *     g   4 4 7 | 2 9 9 | 3 5 8      forward within each block
 *     h   7 7 7 | 9 9 0 | 8 8 8      backward within each block
 *     window(1) = h[1] (+) g[3] = 7 (+) 2 = 7    (f[1..3] = 1 7 2)
 *     window(2) = h[2] (+) g[4] = 7 (+) 9 = 9    (f[2..4] = 7 2 9)
 *     window(3) = h[3] (+) g[5] = 9 (+) 9 = 9    (a whole block: both halves
 *                                                 are the block itself)
 *
 * Three comparisons per element and direction, whatever the side.
 *
 * Order of work.  The computed rows are cut into strips of at most T rows
 * (the scratch's row count; whole columns unless the side is large).
 * Within a strip the input columns are visited left to right in blocks of
 * s:
 *
 *  - vertical pass, four input columns at a time: their rows are transposed
 *    so that two SSE2 registers hold row q of all four, clamped, and reduced
 *    down their T + s - 1 rows into four columns V of T values (prefixes
 *    while transposing, then suffixes and the combination on the way back).
 *    Along one column the prefix/suffix scans are a chain of dependent steps
 *    that no compiler vectorises; across four columns each step is two
 *    maxpd.  Sides 2 to 4 fold each window directly instead (at most three
 *    comparisons, no block bookkeeping).  Where the processor has AVX2
 *    (checked once per call) sides above 4 hold row q of all four columns
 *    in one 256-bit register instead, transpose four rows at a time, and
 *    run the blocks interleaved (prefixes of block k + 1, then suffixes of
 *    block k) so that the buffers are reread while still in the first-level
 *    cache; the horizontal loops below are compiled for AVX2 there too.
 *  - horizontal pass, whole columns at a time (plain loops the compiler
 *    vectorises): the block's first V column becomes the running prefix G
 *    of the block in place; its other columns keep V until the block is
 *    complete and are then turned into suffixes H in place.  A window that
 *    starts at offset k >= 1 of the previous block is H_prev[k] (+) G and
 *    goes straight to the output; one that starts at a block start is the
 *    whole block, G at the block's end.  H at offset 0 is never needed,
 *    which is why the first column is free to hold G.
 *
 * The V columns live in a ring of 2 s + 3 scratch columns: the previous
 * block's suffixes, the current block and up to three columns that a group
 * of four reaches ahead.  So the buffers are about 2 s T doubles, the input
 * is read about once (T + s - 1 rows per T) and each output element is
 * written once.
 */
#include "greyDilate/max_filter.h"

#include <stdint.h>

/* Strips of at most STRIP_MAX rows, and at most STRIP_BUDGET / side rows so
 * that one block buffer (side columns) stays within STRIP_BUDGET doubles. */
#ifndef STRIP_BUDGET
#define STRIP_BUDGET 262144
#endif
#ifndef STRIP_MAX
#define STRIP_MAX 4096
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MAX_FILTER_SSE2 1
#endif

/* With GCC or Clang on x86-64 an AVX2 variant is built too and chosen once
 * per call when the processor has it; DILATE_PLAIN_ONLY leaves it out. */
#if defined(__GNUC__) && defined(__x86_64__) && !defined(DILATE_PLAIN_ONLY)
#include <immintrin.h>
#define MAX_FILTER_AVX2 1
#define AVX2_TARGET __attribute__((target("avx2")))
#endif

/* The strip driver and the horizontal loops are inlined into each variant
 * so that the compiler vectorises them for that variant's registers. */
#if defined(__GNUC__)
#define HOT_INLINE static inline __attribute__((always_inline))
#else
#define HOT_INLINE static inline
#endif

/* a (+) b with a the earlier element: b replaces a only when strictly
 * greater.  One instruction: maxsd/maxpd(x, y) give x > y ? x : y (y when
 * unordered or equal), so first_max(a, b) is maxpd(b, a), with the operands
 * in that order.  The SSE2 code below writes _mm_max_pd(later, earlier)
 * for the same reason. */
static inline double first_max(double a, double b)
{
    return b > a ? b : a;
}

/* The running maximum's start value as a floor; NaN becomes the floor. */
static inline double clamp_start(double x)
{
    return x > MX_MAX_START ? x : MX_MAX_START;
}

/* Strip height for out_rows computed rows and this side.  Tall strips win:
 * every strip restarts one memory stream per input and per output column,
 * and a stream only runs at full speed once the hardware has seen it for a
 * while (measured on 2048 x 2048: whole-height strips about 1.5x faster
 * than 256-row ones), and the vertical overlap of s - 1 extra rows per strip
 * shrinks.  The budget keeps the 2 s T doubles of column buffers bounded
 * for large sides.  Even, so that the scratch columns keep the 16-byte
 * alignment of the block. */
static int strip_rows(int out_rows, int side)
{
    int64_t t = (int64_t)STRIP_BUDGET / side;
    if (t > STRIP_MAX)
        t = STRIP_MAX;
    if (t < 32)
        t = 32;
    if (t > out_rows)
        t = out_rows;
    return (int)(t + (t & 1));
}

/* Scratch columns of t rows: a ring of 2 s + 3 for the vertical results,
 * one spare, then one region of 8 t + 4 s - 4 doubles for the vertical pass
 * (4 (t + s - 1) transposed rows and 4 t prefixes). */
static int64_t scratch_cols(int t, int side)
{
    return 2 * (int64_t)side + 3 + 1 + 8 + (4 * (int64_t)side - 4 + t - 1) / t;
}

matx *max_filter_scratch(int rows, int cols, int side)
{
    /* Side 1 is a clamped copy and needs no buffers either. */
    if (side <= 1 || rows <= 2 * (int64_t)side || cols <= 2 * (int64_t)side)
        return mx_new(0, 0);
    int t = strip_rows(rows - 2 * side, side);
    int64_t n = scratch_cols(t, side);
    if (n * t > INT32_MAX)
        return 0;
    return mx_new(t, (int)n);
}

#ifdef MAX_FILTER_SSE2
/* Running state of the direct fold for sides 2 .. 4, for one register (two
 * of the four columns): the previous row a, and for side 3 the pair
 * p = row n-2 (+) row n-1, for side 4 the pairs p1 = rows n-3, n-2 and
 * p2 = rows n-2, n-1. */
typedef struct {
    __m128d a, p1, p2;
} fold_state;

/* Takes row n (clamped) into the fold and returns the window that ends at
 * it, rows n-s+1 .. n folded in order (meaningful once n >= s - 1).  Every
 * step keeps the earlier operand second: _mm_max_pd(later, earlier). */
static inline __m128d fold_row(fold_state *f, __m128d r, const int s)
{
    __m128d w;
    const __m128d pair = _mm_max_pd(r, f->a); /* rows n-1, n */
    if (s == 2) {
        w = pair;
    } else if (s == 3) {
        w = _mm_max_pd(r, f->p1); /* (rows n-2, n-1) then n */
        f->p1 = pair;
    } else {
        w = _mm_max_pd(pair, f->p1); /* (rows n-3, n-2) then (n-1, n) */
        f->p1 = f->p2;
        f->p2 = pair;
    }
    f->a = r;
    return w;
}

/* Vertical pass over four columns for sides 2 .. 4, where folding each
 * window directly (at most three comparisons per element) beats prefixes
 * and suffixes: the rows are transposed and clamped as in column_quad_pass
 * and folded as they arrive, so nothing goes through a buffer.  s is a
 * constant where this is inlined. */
static inline void column_quad_direct(const double *const x[4], double *const v[4], int t,
                                      const int s)
{
    const int len = t + s - 1;
    const __m128d floor_v = _mm_set1_pd(MX_MAX_START);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
    /* Starting from the floor (which (+) leaves every clamped value as it
     * is), the state is right from row 0 on. */
    fold_state lo = {floor_v, floor_v, floor_v}, hi = lo;
    int q = 0;
    for (; q + 1 < len; q += 2) {
        const __m128d a0 = _mm_loadu_pd(x0 + q), a1 = _mm_loadu_pd(x1 + q);
        const __m128d a2 = _mm_loadu_pd(x2 + q), a3 = _mm_loadu_pd(x3 + q);
        const __m128d l0 = fold_row(&lo, _mm_max_pd(_mm_unpacklo_pd(a0, a1), floor_v), s);
        const __m128d h0 = fold_row(&hi, _mm_max_pd(_mm_unpacklo_pd(a2, a3), floor_v), s);
        const int w0 = q - s + 1; /* the window ending at row q */
        if (w0 >= 0) {
            _mm_storel_pd(v0 + w0, l0);
            _mm_storeh_pd(v1 + w0, l0);
            _mm_storel_pd(v2 + w0, h0);
            _mm_storeh_pd(v3 + w0, h0);
        }
        const __m128d l1 = fold_row(&lo, _mm_max_pd(_mm_unpackhi_pd(a0, a1), floor_v), s);
        const __m128d h1 = fold_row(&hi, _mm_max_pd(_mm_unpackhi_pd(a2, a3), floor_v), s);
        if (w0 + 1 >= 0) {
            _mm_storel_pd(v0 + w0 + 1, l1);
            _mm_storeh_pd(v1 + w0 + 1, l1);
            _mm_storel_pd(v2 + w0 + 1, h1);
            _mm_storeh_pd(v3 + w0 + 1, h1);
        }
    }
    if (q < len) {
        const int w0 = q - s + 1; /* >= 0: len - 1 - s + 1 = t - 1 */
        const __m128d l0 = fold_row(
            &lo, _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x0 + q), x1 + q), floor_v), s);
        const __m128d h0 = fold_row(
            &hi, _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x2 + q), x3 + q), floor_v), s);
        _mm_storel_pd(v0 + w0, l0);
        _mm_storeh_pd(v1 + w0, l0);
        _mm_storel_pd(v2 + w0, h0);
        _mm_storeh_pd(v3 + w0, h0);
    }
}
#endif

/* Vertical pass over four columns at once.  x[k] points at the strip's first
 * input row of column k; v[k][q], q < t, becomes the first maximum of rows
 * q .. q+s-1 of that column, clamped.  Blocks of s rows start at row 0.
 *
 * rows holds the clamped rows transposed, four doubles per row (row q of
 * columns 0..3 at rows[4q .. 4q+3], two SSE2 registers), 4 (t + s - 1)
 * doubles; pb holds, in the same layout, the prefix g[q + s - 1] that ends
 * window q (4 t doubles), so v[q] = h[q] (+) pb[q]. */
static void column_quad_pass(const double *const x[4], double *const v[4], double *rows,
                             double *pb, int t, int s)
{
    const int len = t + s - 1;
#ifdef MAX_FILTER_SSE2
    /* _mm_max_pd(b, a) is b > a ? b : a in each lane: first_max(a, b). */
    const __m128d floor_v = _mm_set1_pd(MX_MAX_START);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    __m128d lo, hi;
    int q;

    /* Transpose and clamp the rows, running the forward prefixes as the rows
     * arrive.  Each block's prefix starts from the floor, which (+) leaves
     * every clamped value as it is (floor (+) c = c, bit for bit).  Rows of
     * the first block only feed pb[0]; row q of a later block gives
     * pb[q - s + 1]. */
    for (int b = 0; b < len; b += s) {
        const int e = b + s < len ? b + s : len;
        double *g = b > 0 ? pb + 4 * (b - s + 1) : pb;
        const int step = b > 0 ? 4 : 0;
        lo = floor_v;
        hi = floor_v;
        for (q = b; q + 1 < e; q += 2) {
            const __m128d a0 = _mm_loadu_pd(x0 + q), a1 = _mm_loadu_pd(x1 + q);
            const __m128d a2 = _mm_loadu_pd(x2 + q), a3 = _mm_loadu_pd(x3 + q);
            const __m128d r0 = _mm_max_pd(_mm_unpacklo_pd(a0, a1), floor_v);
            const __m128d r1 = _mm_max_pd(_mm_unpacklo_pd(a2, a3), floor_v);
            const __m128d r2 = _mm_max_pd(_mm_unpackhi_pd(a0, a1), floor_v);
            const __m128d r3 = _mm_max_pd(_mm_unpackhi_pd(a2, a3), floor_v);
            double *r = rows + 4 * q;
            _mm_storeu_pd(r, r0);
            _mm_storeu_pd(r + 2, r1);
            _mm_storeu_pd(r + 4, r2);
            _mm_storeu_pd(r + 6, r3);
            lo = _mm_max_pd(r0, lo);
            hi = _mm_max_pd(r1, hi);
            _mm_storeu_pd(g, lo);
            _mm_storeu_pd(g + 2, hi);
            g += step;
            lo = _mm_max_pd(r2, lo);
            hi = _mm_max_pd(r3, hi);
            _mm_storeu_pd(g, lo);
            _mm_storeu_pd(g + 2, hi);
            g += step;
        }
        if (q < e) {
            const __m128d r0 = _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x0 + q), x1 + q), floor_v);
            const __m128d r1 = _mm_max_pd(_mm_loadh_pd(_mm_load_sd(x2 + q), x3 + q), floor_v);
            _mm_storeu_pd(rows + 4 * q, r0);
            _mm_storeu_pd(rows + 4 * q + 2, r1);
            lo = _mm_max_pd(r0, lo);
            hi = _mm_max_pd(r1, hi);
            _mm_storeu_pd(g, lo);
            _mm_storeu_pd(g + 2, hi);
        }
    }

    /* Backward suffixes, combined with the prefixes, again from the floor.
     * Every block that starts below t ends at b + s - 1 <= len - 1; rows of
     * it at t or beyond only feed the suffix. */
    double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
    for (int b = 0; b < t; b += s) {
        const int e = b + s - 1;
        const int stop = e < t ? e : t - 1;
        lo = floor_v;
        hi = floor_v;
        for (q = e; q > stop; q--) {
            lo = _mm_max_pd(lo, _mm_loadu_pd(rows + 4 * q));
            hi = _mm_max_pd(hi, _mm_loadu_pd(rows + 4 * q + 2));
        }
        for (; q >= b; q--) {
            lo = _mm_max_pd(lo, _mm_loadu_pd(rows + 4 * q));
            hi = _mm_max_pd(hi, _mm_loadu_pd(rows + 4 * q + 2));
            const __m128d rl = _mm_max_pd(_mm_loadu_pd(pb + 4 * q), lo);
            const __m128d rh = _mm_max_pd(_mm_loadu_pd(pb + 4 * q + 2), hi);
            _mm_storel_pd(v0 + q, rl);
            _mm_storeh_pd(v1 + q, rl);
            _mm_storel_pd(v2 + q, rh);
            _mm_storeh_pd(v3 + q, rh);
        }
    }
#else
    /* The same steps, one column after the other. */
    for (int k = 0; k < 4; k++) {
        const double *xk = x[k];
        double *f = rows, *g = pb, *vk = v[k];
        for (int q = 0; q < len; q++)
            f[q] = clamp_start(xk[q]);
        double acc = f[0];
        for (int q = 1; q < s; q++)
            acc = first_max(acc, f[q]);
        g[0] = acc;
        for (int b = s; b < len; b += s) {
            const int e = b + s < len ? b + s : len;
            acc = f[b];
            g[b - s + 1] = acc;
            for (int q = b + 1; q < e; q++) {
                acc = first_max(acc, f[q]);
                g[q - s + 1] = acc;
            }
        }
        for (int b = 0; b < t; b += s) {
            const int e = b + s - 1;
            acc = f[e];
            for (int q = e; q >= b; q--) {
                acc = first_max(f[q], acc);
                if (q < t)
                    vk[q] = first_max(acc, g[q]);
            }
        }
    }
#endif
}

/* dst[r] <- clamped src[r]. */
HOT_INLINE void clamp_column(double *restrict dst, const double *restrict src, int len)
{
    for (int r = 0; r < len; r++)
        dst[r] = clamp_start(src[r]);
}

/* g[r] <- g[r] (+) v[r]: the block prefix grows by one later column. */
HOT_INLINE void grow_prefix(double *restrict g, const double *restrict v, int t)
{
    for (int r = 0; r < t; r++)
        g[r] = first_max(g[r], v[r]);
}

/* As grow_prefix, and dst[r] <- h[r] (+) g[r]: the window made of a suffix
 * of the previous block and the grown prefix. */
HOT_INLINE void grow_prefix_and_emit(double *restrict g, const double *restrict v,
                                 const double *restrict h, double *restrict dst, int t)
{
    for (int r = 0; r < t; r++) {
        const double gv = first_max(g[r], v[r]);
        g[r] = gv;
        dst[r] = first_max(h[r], gv);
    }
}

/* grow_prefix_and_emit for two consecutive columns v0, v1 at once, with the
 * suffixes h0, h1 that go with them and their two output columns: the
 * running prefix stays in a register between them. */
HOT_INLINE void grow_prefix_and_emit2(double *restrict g, const double *restrict v0,
                                  const double *restrict v1, const double *restrict h0,
                                  const double *restrict h1, double *restrict d0,
                                  double *restrict d1, int t)
{
    for (int r = 0; r < t; r++) {
        const double g0 = first_max(g[r], v0[r]);
        d0[r] = first_max(h0[r], g0);
        const double g1 = first_max(g0, v1[r]);
        d1[r] = first_max(h1[r], g1);
        g[r] = g1;
    }
}

/* dst[r] <- h[r] (+) g[r]. */
HOT_INLINE void emit(double *restrict dst, const double *restrict h, const double *restrict g, int t)
{
    for (int r = 0; r < t; r++)
        dst[r] = first_max(h[r], g[r]);
}

/* dst[r] <- g[r] (+) v[r]: the prefix completed by the block's last column
 * is the window of the whole block; it is not needed after that. */
HOT_INLINE void emit_grown(double *restrict dst, const double *restrict g, const double *restrict v,
                       int t)
{
    for (int r = 0; r < t; r++)
        dst[r] = first_max(g[r], v[r]);
}

/* h[r] <- h[r] (+) later[r]: one more suffix step, in place. */
HOT_INLINE void grow_suffix(double *restrict h, const double *restrict later, int t)
{
    for (int r = 0; r < t; r++)
        h[r] = first_max(h[r], later[r]);
}

/* Two suffix steps at once: h1 <- h1 (+) later, then h0 <- h0 (+) h1. */
HOT_INLINE void grow_suffix2(double *restrict h0, double *restrict h1, const double *restrict later,
                         int t)
{
    for (int r = 0; r < t; r++) {
        const double a = first_max(h1[r], later[r]);
        h1[r] = a;
        h0[r] = first_max(h0[r], a);
    }
}

#ifdef MAX_FILTER_AVX2
/* In place, rows r0..r3 of four doubles become their transpose: with
 * r0 = a b c d, r1 = e f g h, r2 = i j k l, r3 = m n o p, afterwards
 * r0 = a e i m, r1 = b f j n, r2 = c g k o, r3 = d h l p.  Four
 * consecutive doubles of four columns turn into four rows of the four
 * columns, and back. */
AVX2_TARGET static inline void transpose4(__m256d *r0, __m256d *r1, __m256d *r2, __m256d *r3)
{
    const __m256d t0 = _mm256_unpacklo_pd(*r0, *r1); /* a e c g */
    const __m256d t1 = _mm256_unpackhi_pd(*r0, *r1); /* b f d h */
    const __m256d t2 = _mm256_unpacklo_pd(*r2, *r3); /* i m k o */
    const __m256d t3 = _mm256_unpackhi_pd(*r2, *r3); /* j n l p */
    *r0 = _mm256_permute2f128_pd(t0, t2, 0x20);
    *r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
    *r2 = _mm256_permute2f128_pd(t0, t2, 0x31);
    *r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

/* Forward prefixes of the block of rows b .. e-1 into pb, four columns per
 * register, as in column_quad_pass: the rows are transposed four at a time
 * (transpose4), clamped and kept in rows; the block's first row gives
 * pb[b - s + 1] (all of them pb[0] for the first block). */
AVX2_TARGET static inline void quad_prefix_block(const double *const x[4], double *rows,
                                                 double *pb, int b, int e, int s)
{
    /* _mm256_max_pd(b, a) is b > a ? b : a in each lane: first_max(a, b). */
    const __m256d floor_v = _mm256_set1_pd(MX_MAX_START);
    const double *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
    double *g = b > 0 ? pb + 4 * (b - s + 1) : pb;
    const int step = b > 0 ? 4 : 0;
    __m256d acc = floor_v;
    int q = b;
    for (; q + 3 < e; q += 4) {
        __m256d r0 = _mm256_loadu_pd(x0 + q), r1 = _mm256_loadu_pd(x1 + q);
        __m256d r2 = _mm256_loadu_pd(x2 + q), r3 = _mm256_loadu_pd(x3 + q);
        transpose4(&r0, &r1, &r2, &r3);
        r0 = _mm256_max_pd(r0, floor_v);
        r1 = _mm256_max_pd(r1, floor_v);
        r2 = _mm256_max_pd(r2, floor_v);
        r3 = _mm256_max_pd(r3, floor_v);
        double *r = rows + 4 * q;
        _mm256_storeu_pd(r, r0);
        _mm256_storeu_pd(r + 4, r1);
        _mm256_storeu_pd(r + 8, r2);
        _mm256_storeu_pd(r + 12, r3);
        acc = _mm256_max_pd(r0, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
        acc = _mm256_max_pd(r1, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
        acc = _mm256_max_pd(r2, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
        acc = _mm256_max_pd(r3, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
    }
    for (; q < e; q++) {
        const __m256d r = _mm256_max_pd(_mm256_set_pd(x3[q], x2[q], x1[q], x0[q]), floor_v);
        _mm256_storeu_pd(rows + 4 * q, r);
        acc = _mm256_max_pd(r, acc);
        _mm256_storeu_pd(g, acc);
        g += step;
    }
}

/* column_quad_pass with row q of all four columns in one 256-bit register,
 * same layout of rows and pb, same results bit for bit.  The blocks are
 * interleaved so that what a block writes is read again while it is still
 * in the first-level cache: the prefixes of block k + 1 (which complete
 * pb for the windows starting in block k), then the suffixes of block k,
 * combined into pb in place so that pb[q] becomes window q, then the rows
 * of pb now final transposed back into the four columns, four at a time,
 * instead of storing every lane on its own. */
AVX2_TARGET static void column_quad_pass_avx2(const double *const x[4], double *const v[4],
                                              double *rows, double *pb, int t, int s)
{
    const int len = t + s - 1;
    const __m256d floor_v = _mm256_set1_pd(MX_MAX_START);
    double *v0 = v[0], *v1 = v[1], *v2 = v[2], *v3 = v[3];
    int out = 0; /* rows of v written */

    quad_prefix_block(x, rows, pb, 0, s < len ? s : len, s);
    for (int b = 0; b < t; b += s) {
        /* Every block that starts below t ends at b + s - 1 <= len - 1, so
         * the next block starts below len. */
        const int nb = b + s;
        quad_prefix_block(x, rows, pb, nb, nb + s < len ? nb + s : len, s);

        /* Suffixes of block b from its end; rows at t or beyond only feed
         * them. */
        const int e = b + s - 1;
        const int stop = e < t ? e : t - 1;
        __m256d acc = floor_v;
        int q = e;
        for (; q > stop; q--)
            acc = _mm256_max_pd(acc, _mm256_loadu_pd(rows + 4 * q));
        for (; q >= b; q--) {
            acc = _mm256_max_pd(acc, _mm256_loadu_pd(rows + 4 * q));
            _mm256_storeu_pd(pb + 4 * q, _mm256_max_pd(_mm256_loadu_pd(pb + 4 * q), acc));
        }

        /* Windows out .. stop are final. */
        for (; out + 3 <= stop; out += 4) {
            const double *p = pb + 4 * out;
            __m256d r0 = _mm256_loadu_pd(p), r1 = _mm256_loadu_pd(p + 4);
            __m256d r2 = _mm256_loadu_pd(p + 8), r3 = _mm256_loadu_pd(p + 12);
            transpose4(&r0, &r1, &r2, &r3);
            _mm256_storeu_pd(v0 + out, r0);
            _mm256_storeu_pd(v1 + out, r1);
            _mm256_storeu_pd(v2 + out, r2);
            _mm256_storeu_pd(v3 + out, r3);
        }
    }
    for (; out < t; out++) {
        v0[out] = pb[4 * out];
        v1[out] = pb[4 * out + 1];
        v2[out] = pb[4 * out + 2];
        v3[out] = pb[4 * out + 3];
    }
}
#endif

/* The vertical pass for this side: direct folds for sides 2 .. 4,
 * prefixes and suffixes beyond; wide (a constant where this is inlined)
 * picks the AVX2 form. */
HOT_INLINE void vertical_pass(const double *const x[4], double *const v[4], double *rows,
                              double *pb, int t, int s, const int wide)
{
#ifdef MAX_FILTER_AVX2
    if (wide && s > 4) {
        column_quad_pass_avx2(x, v, rows, pb, t, s);
        return;
    }
#else
    (void)wide;
#endif
#ifdef MAX_FILTER_SSE2
    switch (s) {
    case 2:
        column_quad_direct(x, v, t, 2);
        return;
    case 3:
        column_quad_direct(x, v, t, 3);
        return;
    case 4:
        column_quad_direct(x, v, t, 4);
        return;
    default:
        break;
    }
#endif
    column_quad_pass(x, v, rows, pb, t, s);
}

/* The whole filter for side s > 0 on an image larger than 2 s each way;
 * wide is a constant where this is inlined: 1 in the AVX2 variant. */
HOT_INLINE void filter_strips(const matx *input, matx *output, matx *scratch, const int s,
                              const int wide)
{
    const int m = input->rows, n = input->cols;

    const int out_rows = m - 2 * s, out_cols = n - 2 * s;
    const int first_in = s - s / 2;     /* first input row and column read */
    const int vcols = out_cols + s - 1; /* input columns read */
    const int tmax = scratch->rows;

    /* side 1: each window is one element, clamped. */
    if (s == 1) {
        for (int j = 1; j < n - 1; j++)
            clamp_column(output->data[j] + 1, input->data[j] + 1, m - 2);
        return;
    }

    /* Scratch: the first 2s + 3 columns are a ring; V column c (input column
     * first_in + c) lives in ring slot c mod (2s + 3).  While block b is
     * built the live columns are b - s + 1 .. b + s + 2 (the previous block's
     * suffixes, the current block, up to three filled ahead): 2s + 2 of
     * them, so a column only ever reuses the slot of a dead one.  Column
     * 2s + 3 is a spare for the vertical results of columns past the last;
     * the rest is one region for the vertical pass. */
    const int ring = 2 * s + 3;
    double **buf = scratch->data;
    double *spare = buf[ring];
    double *pb = buf[ring + 1];
    double *rows = pb + 4 * (int64_t)tmax;

    for (int t0 = 0; t0 < out_rows; t0 += tmax) {
        const int t = out_rows - t0 < tmax ? out_rows - t0 : tmax;
        const int in_row = first_in + t0;
        const int out_row = s + t0;
        int next_v = 0; /* first V column not yet computed */

        for (int b = 0; b < vcols; b += s) {
            const int e = b + s < vcols ? b + s : vcols;
            double *g = buf[b % ring]; /* V of the block start, then G */
            for (int w = b; w < e; w++) {
                const int o = w - b;
                double *v = buf[w % ring];
                if (w == next_v) {
                    /* V of columns w .. w+3; columns past the last read
                     * column repeat it into the spare. */
                    const double *x[4];
                    double *vk[4];
                    const int count = vcols - w < 4 ? vcols - w : 4;
                    for (int k = 0; k < 4; k++) {
                        const int c = k < count ? w + k : w + count - 1;
                        x[k] = input->data[first_in + c] + in_row;
                        vk[k] = k < count ? buf[(w + k) % ring] : spare;
                    }
                    vertical_pass(x, vk, rows, pb, t, s, wide);
                    next_v = w + count;
                }

                /* Window u = w - s + 1: at a block end the whole block (G);
                 * otherwise it starts at offset o + 1 of the previous block,
                 * whose suffix there is V column u, made a suffix in place. */
                const int u = w - s + 1;
                const int emits = u >= 0 && u < out_cols; /* always at o = s-1 */
                double *dst = emits ? output->data[s + u] + out_row : 0;
                if (o == s - 1) {
                    emit_grown(dst, g, v, t);
                } else if (o == 0) {
                    if (emits)
                        emit(dst, buf[u % ring], g, t);
                } else if (emits && o + 1 < s - 1 && w + 1 < next_v && u + 1 < out_cols) {
                    /* This column and the next, both inside the block. */
                    grow_prefix_and_emit2(g, v, buf[(w + 1) % ring], buf[u % ring],
                                          buf[(u + 1) % ring], dst,
                                          output->data[s + u + 1] + out_row, t);
                    w++;
                } else if (emits) {
                    grow_prefix_and_emit(g, v, buf[u % ring], dst, t);
                } else {
                    grow_prefix(g, v, t);
                }
            }

            /* Suffixes of a complete block, in place, offsets s-2 down to 1.
             * A partial last block starts no window. */
            if (e - b == s) {
                int o = s - 2;
                for (; o >= 2; o -= 2)
                    grow_suffix2(buf[(b + o - 1) % ring], buf[(b + o) % ring],
                                 buf[(b + o + 1) % ring], t);
                if (o == 1)
                    grow_suffix(buf[(b + 1) % ring], buf[(b + 2) % ring], t);
            }
        }
    }
}

#ifdef MAX_FILTER_AVX2
AVX2_TARGET static void filter_strips_avx2(const matx *input, matx *output, matx *scratch, int s)
{
    filter_strips(input, output, scratch, s, 1);
}
#endif

void max_filter(const matx *input, matx *output, matx *scratch, int side)
{
    if (side <= 0)
        return;
    if (input->rows <= 2 * (int64_t)side || input->cols <= 2 * (int64_t)side)
        return;
#ifdef MAX_FILTER_AVX2
    if (__builtin_cpu_supports("avx2")) {
        filter_strips_avx2(input, output, scratch, side);
        return;
    }
#endif
    filter_strips(input, output, scratch, side, 0);
}
