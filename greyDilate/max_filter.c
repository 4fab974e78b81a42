/* max_filter: the window maximum of greyDilate at a constant cost per pixel.
 *
 * What is computed.  For side s, output (i, j) with s <= i < M - s and
 * s <= j < N - s is the largest input value in the s x s window whose
 * top-left element is (i - s/2, j - s/2), never less than -1,000,000; the
 * band of width s along every edge is not written.  For an even side the
 * window reaches one element further up and left than down and right:
 *
 *     side 4, 10 x 10 image            columns  0 1 2 3 4 5 6 7 8 9
 *                                        row 0  . . . . . . . . . .
 *     B  band (never written)            row 1  . . . . . . . . . .
 *     o  computed: rows/cols 4..5        row 2  . . w w w w . . . .
 *     w  window of (4, 4):               row 3  . . w w w w . . . .
 *        rows 2..5, cols 2..5            row 4  . . w w O w . . . .
 *        (two up/left, one down/right)   row 5  . . w w w w . . . .
 *                                        ...
 *     output rows 0..3 and 6..9, columns 0..3 and 6..9 are band (stay 0);
 *     input rows/cols read: s - s/2 .. M - 2 - s/2, here 2 .. 6.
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
 * (the scratch's row count).  Within a strip the columns are visited left to
 * right in blocks of s: each input column is reduced down its rows into a
 * column V of T values (the vertical pass, over T + s - 1 input rows); the
 * running g across the current block of columns is kept in one column G, and
 * the suffixes h of the previous block (computed in place once that block is
 * complete) wait in another set of s columns.  A finished output column is
 * H (+) G, written straight to the output.  So every buffer is
 * about 2 s T doubles, the input is read about once (T + s - 1 rows per T),
 * and each output element is written once.
 */
#include "greyDilate/max_filter.h"

#include <stdint.h>

/* a (+) b with a the earlier element: b replaces a only when strictly
 * greater.  Compiles to one max instruction (maxsd/maxpd take the second
 * operand unless the first is strictly greater, which is this rule). */
static inline double first_max(double a, double b)
{
    return b > a ? b : a;
}

/* The running maximum's start value as a floor; NaN becomes the floor. */
static inline double clamp_start(double x)
{
    return x > MX_MAX_START ? x : MX_MAX_START;
}

/* Strip height for out_rows computed rows and this side: tall strips keep
 * the vertical overlap (s - 1 extra rows per strip) small, short ones keep
 * the 2 s T doubles of column buffers in the core's cache. */
static int strip_rows(int out_rows, int side)
{
    int64_t t = (int64_t)16384 / side;
    if (t > 256)
        t = 256;
    if (t < 32)
        t = 32;
    if (t > out_rows)
        t = out_rows;
    return (int)t;
}

/* Scratch columns: s for the block being built, s for the previous block's
 * suffixes, one for the running prefix G, one for the vertical prefixes. */
static int64_t scratch_cols(int side)
{
    return 2 * (int64_t)side + 2;
}

matx *max_filter_scratch(int rows, int cols, int side)
{
    if (side <= 0 || rows <= 2 * (int64_t)side || cols <= 2 * (int64_t)side)
        return mx_new(0, 0);
    int t = strip_rows(rows - 2 * side, side);
    int64_t n = scratch_cols(side);
    if (n * t > INT32_MAX)
        return 0;
    return mx_new(t, (int)n);
}

/* Vertical pass over one column: x[0 .. t + s - 2] are the clamped-to-be
 * input rows of the strip; v[q] = first maximum of x[q .. q + s - 1] for
 * q < t.  Blocks start at x[0].  gb[q] holds g[q + s - 1], the forward
 * prefix that ends each window, so v[q] = h[q] (+) gb[q]. */
static void column_pass(const double *x, double *v, double *gb, int t, int s)
{
    int len = t + s - 1;

    /* Forward prefixes.  The first block only feeds gb[0]. */
    double acc = clamp_start(x[0]);
    for (int q = 1; q < s; q++)
        acc = first_max(acc, clamp_start(x[q]));
    gb[0] = acc;
    for (int b = s; b < len; b += s) {
        int e = b + s < len ? b + s : len;
        acc = clamp_start(x[b]);
        gb[b - s + 1] = acc;
        for (int q = b + 1; q < e; q++) {
            acc = first_max(acc, clamp_start(x[q]));
            gb[q - s + 1] = acc;
        }
    }

    /* Backward suffixes, block by block, combined with the prefixes.  Every
     * block that starts below t ends at b + s - 1 <= len - 1, inside x. */
    for (int b = 0; b < t; b += s) {
        int e = b + s - 1;
        int stop = e < t ? e : t - 1;
        acc = clamp_start(x[e]);
        for (int q = e - 1; q > stop; q--)
            acc = first_max(clamp_start(x[q]), acc);
        if (stop == e) {
            v[e] = first_max(acc, gb[e]);
            stop--;
        }
        for (int q = stop; q >= b; q--) {
            acc = first_max(clamp_start(x[q]), acc);
            v[q] = first_max(acc, gb[q]);
        }
    }
}

void max_filter(const matx *input, matx *output, matx *scratch, int side)
{
    if (side <= 0)
        return;
    const int s = side;
    const int m = input->rows, n = input->cols;
    if (m <= 2 * (int64_t)s || n <= 2 * (int64_t)s)
        return;

    const int out_rows = m - 2 * s, out_cols = n - 2 * s;
    const int reach = s / 2;          /* rows/cols above and left of centre */
    const int first_in = s - reach;   /* first input row and column read */
    const int vcols = out_cols + s - 1; /* input columns read */
    const int tmax = scratch->rows;

    /* Scratch columns: [0, s) and [s, 2s) alternate as "block being built"
     * and "previous block's suffixes"; then G; then the vertical prefixes. */
    double **buf = scratch->data;
    double *gcol = buf[2 * s];
    double *gb = buf[2 * s + 1];

    for (int t0 = 0; t0 < out_rows; t0 += tmax) {
        const int t = out_rows - t0 < tmax ? out_rows - t0 : tmax;
        const int in_row = first_in + t0;
        const int out_row = s + t0;
        double **cur = buf, **prev = buf + s;

        for (int b = 0; b < vcols; b += s) {
            const int e = b + s < vcols ? b + s : vcols;
            for (int w = b; w < e; w++) {
                const int o = w - b;
                double *v = cur[o];
                column_pass(input->data[first_in + w] + in_row, v, gb, t, s);

                if (o == 0) {
                    for (int r = 0; r < t; r++)
                        gcol[r] = v[r];
                } else {
                    for (int r = 0; r < t; r++)
                        gcol[r] = first_max(gcol[r], v[r]);
                }

                /* Window u = w - s + 1.  At a block end it is the whole
                 * block, G itself; otherwise it starts at offset o + 1 of
                 * the previous block: H_prev[o + 1] (+) G. */
                const int u = w - s + 1;
                if (u < 0 || u >= out_cols)
                    continue;
                double *dst = output->data[s + u] + out_row;
                if (o == s - 1) {
                    for (int r = 0; r < t; r++)
                        dst[r] = gcol[r];
                } else {
                    const double *h = prev[o + 1];
                    for (int r = 0; r < t; r++)
                        dst[r] = first_max(h[r], gcol[r]);
                }
            }

            /* Suffixes of this block, in place, for the windows that start
             * in it.  A partial last block starts no window. */
            if (e - b == s) {
                for (int o = s - 2; o >= 0; o--) {
                    double *h = cur[o];
                    const double *later = cur[o + 1];
                    for (int r = 0; r < t; r++)
                        h[r] = first_max(h[r], later[r]);
                }
            }
            double **tmp = cur;
            cur = prev;
            prev = tmp;
        }
    }
}
