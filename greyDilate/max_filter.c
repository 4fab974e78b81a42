/* max_filter: the window maximum of greyDilate at a constant cost per pixel.
 *
 * What is computed.  For side s, output (i, j) with s <= i < M - s and
 * s <= j < N - s is the largest input value in the s x s window whose
 * top-left element is (i - s/2, j - s/2), never less than -1,000,000; the
 * band of width s along every edge is +0.  For an even side the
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
 *   B  band, +0: as wide as the side (4), not side/2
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
 * Sides 2 to 4 (max_filter_direct.h) fold each window directly in both
 * directions instead, at most three comparisons each and no block
 * bookkeeping: output columns in groups of four, each group folding the
 * input columns it needs down their contiguous rows in registers and
 * writing every output element once, past the caches on a large output.
 * Nothing goes through scratch.  What follows is the way of the larger
 * sides.
 *
 * Order of work.  The computed rows are cut into strips of at most T rows
 * (the scratch's row count; whole columns unless the side is large).
 * Within a strip the input columns are visited left to right in blocks of
 * s:
 *
 *  - vertical pass, four input columns at a time: their rows are transposed
 *    so that one quad (a 256-bit register with AVX2, two 128-bit ones with
 *    SSE2 or NEON, four doubles in plain C) holds row q of all four,
 *    clamped, and reduced down their T + s - 1 rows into four columns V of
 *    T values.  Along one column the prefix/suffix scans are a chain of
 *    dependent steps that no compiler vectorises; across four columns each
 *    step is one maximum per vector.  The blocks run interleaved (prefixes
 *    of block k + 1, then suffixes of block k) so that the buffers are
 *    reread while still in the first-level cache.  At side 7 with AVX2
 *    (DOUBLING_SIDE_MAX) each column is reduced on its own instead, along
 *    its contiguous rows: maxima of pairs, then of two overlapping pairs
 *    or longer doublings, nothing transposed (max_filter_vertical.h shows
 *    why that keeps the first maximum).  With AVX-512 (sides from 8 on,
 *    MAX_FILTER_AVX512_SIDE_MIN) every column is reduced that way, eight
 *    rows a vector, the doublings up to 64 rows in registers in one pass
 *    down the column (lanes shifted across two vectors), whatever the
 *    side, and up to side 127 the window too; the smaller sides run the
 *    AVX2 code.  That code (and that of
 *    the small sides) is written once (max_filter_vertical.h) over
 *    the vector layer (runtime/rt_simd.h) and compiled once per variant,
 *    with the strip driver and the horizontal loops, for its own target
 *    (max_filter_plain.c, _sse2.c, _avx2.c, _avx512.c, _neon.c); which runs
 *    is chosen once per call (runtime/rt_cpu.h), and with AVX-512 by side.
 *  - horizontal pass, whole columns at a time (max_filter_strips.h: plain
 *    loops the compiler vectorises, the output stores in the vector layer
 *    so that on a large output they go past the caches, as those of the
 *    small sides): the block's first V column becomes the
 *    running prefix G of the block in place; its other columns keep V until
 *    the block is complete and are then turned into suffixes H in place.  A window that
 *    starts at offset k >= 1 of the previous block is H_prev[k] (+) G and
 *    goes straight to the output; one that starts at a block start is the
 *    whole block, G at the block's end.  H at offset 0 is never needed,
 *    which is why the first column is free to hold G.
 *
 * The V columns live in a ring of s + 3 scratch columns.  A column is done
 * with once the window that starts at it is out (or, for a block's first
 * column, the window of its block): while block b is built, up to column
 * w, the previous block's suffixes that windows still need are those from
 * w - s + 1 on, and they die one by one as the current block's columns
 * come in.  So the live columns are w - s + 1 .. w and the up to three
 * that a group of four reaches ahead, s + 3 consecutive ones.  Side 4,
 * the vertical pass of columns 4 .. 7 just done, block 4 .. 7 about to be
 * built (windows 1, 2 and 3 still to come, the window of block 0 out):
 *
 *     column   0  1  2  3 | 4  5  6  7 | 8 ..
 *              .  H  H  H | V  V  V  V |         . dead, H suffix, V vertical
 *     slot     0  1  2  3   4  5  6  0           (7 mod 7: column 0's slot)
 *
 * The buffers are about s T doubles, the input is read about once
 * (T + s - 1 rows per T) and each output element is written once.  When
 * the heap refuses them, max_filter_scratch halves T (down to 2 rows): the
 * same bits, a little slower.  The strip driver asks
 * the caller's stop check before each vertical pass, every four input
 * columns of a strip (max_filter_with).
 */
#include "greyDilate/max_filter.h"

#include "greyDilate/max_filter_strips.h"
#include "runtime/rt_cpu.h"
#include "runtime/rt_pages.h"

#include <stdint.h>
#include <string.h>

/* Strips of at most STRIP_MAX rows, and at most STRIP_BUDGET / side rows so
 * that the ring (about side columns) stays within STRIP_BUDGET doubles. */
#define STRIP_BUDGET 524288
#define STRIP_MAX 4096

/* Strip height for out_rows computed rows and this side.  Tall strips win:
 * every strip restarts one memory stream per input and per output column,
 * and a stream only runs at full speed once the hardware has seen it for a
 * while, and the vertical overlap of s - 1 extra rows per strip shrinks.
 * The budget keeps the s T doubles of column buffers bounded for large
 * sides.  Even, so that the scratch columns keep the 16-byte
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

/* Scratch columns of t rows: a ring of s + 3 for the vertical results,
 * one spare, then one region of 8 t + 4 s - 4 doubles for the vertical pass
 * (4 (t + s - 1) transposed rows and 4 t prefixes). */
static int64_t scratch_cols(int t, int side)
{
    return (int64_t)side + 3 + 1 + 8 + (4 * (int64_t)side - 4 + t - 1) / t;
}

matx *max_filter_scratch(int rows, int cols, int side)
{
    /* Side 1 is a clamped copy and sides 2 to 4 fold their windows in
     * registers: they need no buffers either. */
    if (side <= MAX_FILTER_DIRECT_SIDE || rows <= 2 * (int64_t)side || cols <= 2 * (int64_t)side)
        return mx_new(0, 0);
    /* Halving keeps t even (and at least 2). */
    for (int t = strip_rows(rows - 2 * side, side);; t = (t / 2 + 1) & ~1) {
        int64_t n = scratch_cols(t, side);
        matx *scratch = n * t > INT32_MAX ? NULL : mx_new(t, (int)n);
        rt_advise_huge(scratch ? scratch->data[0] : NULL, sizeof(double) * (size_t)(n * t));
        if (scratch || t <= 2)
            return scratch;
    }
}

rt_status max_filter(const matx *input, matx *output, matx *scratch, int side)
{
    return max_filter_with(input, output, scratch, side, rt_cpu_vector(), NULL);
}

/* The variant asked for, where this build and processor can run it. */
static max_filter_variant *max_filter_variant_for(rt_vector wanted, int side)
{
    (void)side; /* only the AVX-512 choice asks */
    switch (rt_vector_usable(wanted)) {
#if RT_HAVE_AVX512
    case RT_VECTOR_AVX512:
        /* Below MAX_FILTER_AVX512_SIDE_MIN the AVX2 variant's four-double
         * code does as well (the small sides fold their windows in
         * registers, side 7 doubles down each column): the AVX-512 choice
         * runs it there. */
        if (side >= MAX_FILTER_AVX512_SIDE_MIN)
            return max_filter_strips_avx512;
        return max_filter_strips_avx2;
#endif
#if RT_HAVE_AVX2
#if !RT_HAVE_AVX512
    case RT_VECTOR_AVX512:
#endif
    case RT_VECTOR_AVX2:
        return max_filter_strips_avx2;
#endif
#if RT_HAVE_SSE2
    case RT_VECTOR_SSE2:
        return max_filter_strips_sse2;
#endif
#if RT_HAVE_NEON
    case RT_VECTOR_NEON:
        return max_filter_strips_neon;
#endif
    default:
        return max_filter_strips_plain;
    }
}

/* +0 into the band: rows 0..b-1 and rows-b..rows-1 of every column, and
 * whole columns 0..b-1 and cols-b..cols-1; with b = 0 nothing, with b past
 * half the rows or columns everything.  Worked example, 6 x 7, b = 2:
 *
 *     0 0 0 0 0 0 0
 *     0 0 0 0 0 0 0
 *     0 0 o o o 0 0      o  left to the filter
 *     0 0 o o o 0 0
 *     0 0 0 0 0 0 0
 *     0 0 0 0 0 0 0
 */
static void clear_band(matx *output, int64_t b)
{
    int64_t rows = output->rows, cols = output->cols;
    int whole = 2 * b >= rows || 2 * b >= cols;
    for (int64_t j = 0; j < cols; j++) {
        double *o = output->data[j];
        if (whole || j < b || j >= cols - b) {
            memset(o, 0, sizeof(double) * (size_t)rows);
        } else {
            memset(o, 0, sizeof(double) * (size_t)b);
            memset(o + rows - b, 0, sizeof(double) * (size_t)b);
        }
    }
}

rt_status max_filter_with(const matx *input, matx *output, matx *scratch, int side,
                          rt_vector vector, const rt_stop *stop)
{
    /* Every element outside the computed ones is +0: the whole output for a
     * side that computes nothing, the band otherwise. */
    clear_band(output, side <= 0 ? (int64_t)output->rows + output->cols : side);
    if (side <= 0)
        return RT_DONE;
    if (input->rows <= 2 * (int64_t)side || input->cols <= 2 * (int64_t)side)
        return RT_DONE;
    return max_filter_variant_for(vector, side)(input, output, scratch, side, stop);
}
