/* Positive-mean fill.
 *
 * Output (i, j) is the mean of the strictly positive inputs in rows
 * i-half..i+half and columns j-half..j+half clipped to the matrix, summed as
 * one running double in the order rows top to bottom, columns left to right.
 * Only elements whose neighbourhood holds a positive value are written.  The
 * result is bit for bit that of the straightforward loop; two ways get there
 * much faster.
 *
 * 1. The exact shortcut: O(1) per element whatever the size.
 *
 *    Let 2^e be the largest power of two dividing every positive finite
 *    input.  Each such value is an integer number of "units" of 2^e:
 *
 *        values 3, 0.5, 6   ->   e = -1,  units 6, 1, 12,  total 19
 *
 *    When the total of all units is below 2^53 (and total * 2^e is finite),
 *    every partial sum of any subset, in any order, is an integer multiple of
 *    2^e below 2^53 * 2^e: a double holds it exactly.  So is every difference
 *    of two such sums.  The ordered sum of the reference is then the exact
 *    sum, and sliding-window box sums done in plain doubles (add the row or
 *    column that enters, subtract the one that leaves) give the very same
 *    bits.  Dividing by the count is the reference's single rounding.  +Inf
 *    is kept out of the sums and counted in a box of its own: any +Inf in
 *    the neighbourhood makes the element +Inf.  Depth maps from integer
 *    sensors and data that went through single precision land here.
 *
 *    The box pass runs optimistically: while it computes the result it also
 *    gathers 2^e, the total and the +Inf count.  If the data did not qualify
 *    the written elements are recomputed by path 2 (the set of written
 *    elements depends on the counts only, which are exact either way).
 *
 * 2. Every other input: the same additions in the same order, several output
 *    elements side by side.  The positive part of the input (x > 0 ? x : +0)
 *    is copied into columns padded with LANES-1 zero rows above and below.
 *    One block computes output rows i..i+LANES-1 of one column j, each lane
 *    with its own running sum; for every row offset dk (top to bottom) and
 *    every column m (left to right) lane l adds P[m][i+l+dk]:
 *
 *        padded column m          dk runs over the union of the lanes'
 *          0  0  0   <- pad       clipped ranges; a lane whose own range is
 *          x0 x1 ..               shorter reads padding there, and adding
 *          .. .. ..               +0.0 to a sum that is >= +0 changes no bit
 *          0  0  0   <- pad
 *        lanes l = 0..LANES-1 read LANES consecutive doubles: one vector load
 *
 *    Columns are clipped exactly (the lanes share j).  Counts come from the
 *    box pass.  When half is large, rows whose clipped range is the whole
 *    column range (and likewise columns) share one neighbourhood: one of
 *    them is computed, the others copied.
 *
 * If the scratch memory cannot be had, a plain loop that needs none gives the
 * same bits.
 */
#include "fillVoids/fill_positive_mean.h"

#include <float.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "matx/mx_side.h"

/* Output columns the box pass finishes together (independent running sums). */
#define GROUP 4
/* Output rows one block of the general path computes side by side. */
#define LANES 16
/* Bytes of input the box pass tries to keep in the second-level cache. */
#define BOX_CACHE_BYTES (256 * 1024)

#define POS_INF (1.0 / 0.0)

enum box_mode {
    BOX_MEAN,  /* write sum / count of the positive finite values, gather stats */
    BOX_INF,   /* write +Inf where the neighbourhood holds a +Inf */
    BOX_COUNT  /* store the count of positive values into a dense array */
};

/* What the optimistic box pass learns about the positive finite inputs. */
typedef struct scan_stats {
    double sum[4]; /* their sum, in lanes (only an estimate: order free) */
    double low[4]; /* smallest lowest-set-bit value 2^q over them, in lanes */
    double ninf;   /* number of +Inf inputs */
} scan_stats;

/* Scratch of the box pass, all sized once per call. */
typedef struct box_scratch {
    double *hs, *hc;  /* running horizontal sums and counts, one per row */
    double *zero;     /* a column of +0.0: stands for columns outside */
    double *bs, *bc;  /* GROUP columns of finished horizontal sums, interleaved */
    ptrdiff_t strip;  /* output rows per strip */
} box_scratch;

static double bits_to_double(uint64_t u)
{
    double x;
    memcpy(&x, &u, sizeof x);
    return x;
}

static uint64_t double_to_bits(double x)
{
    uint64_t u;
    memcpy(&u, &x, sizeof u);
    return u;
}

/* 2^k for -1074 <= k <= 1023, built from its bits. */
static double pow2(int k)
{
    if (k >= -1022)
        return bits_to_double((uint64_t)(k + 1023) << 52);
    return bits_to_double((uint64_t)1 << (k + 1074));
}

/* k of a power of two 2^k (normal or subnormal). */
static int log2_of_pow2(double p)
{
    uint64_t u = double_to_bits(p);
    int biased = (int)(u >> 52);
    if (biased > 0)
        return biased - 1023;
    int k = -1074;
    while (u > 1) {
        u >>= 1;
        k++;
    }
    return k;
}

/* ---- the straightforward loop, the fallback when memory is short -------- */

static void fill_plain(const matx *in, matx *out, int half)
{
    ptrdiff_t rows = in->rows, cols = in->cols;
    for (ptrdiff_t i = 0; i < rows; i++) {
        ptrdiff_t k0 = i - half < 0 ? 0 : i - half;
        ptrdiff_t k1 = i + half > rows - 1 ? rows - 1 : i + half;
        for (ptrdiff_t j = 0; j < cols; j++) {
            ptrdiff_t m0 = j - half < 0 ? 0 : j - half;
            ptrdiff_t m1 = j + half > cols - 1 ? cols - 1 : j + half;
            double sum = 0.0;
            int count = 0;
            for (ptrdiff_t k = k0; k <= k1; k++)
                for (ptrdiff_t m = m0; m <= m1; m++) {
                    double x = in->data[m][k];
                    if (x > 0) {
                        sum += x;
                        count++;
                    }
                }
            if (count > 0)
                out->data[j][i] = sum / count;
        }
    }
}

/* ---- the box pass ------------------------------------------------------- */

/* What one input value contributes to the sum and to the count. */
static inline double box_value(double x, int mode)
{
    if (mode == BOX_INF)
        return x == POS_INF ? 1.0 : 0.0;
    return x > 0 && x < POS_INF ? x : 0.0;
}

static inline double box_count(double x)
{
    return x > 0 ? 1.0 : 0.0;
}

/* One step of the horizontal window over n rows: column `in_col` enters,
 * `out_col` leaves (either may be the zero column). */
static inline void box_step(double *restrict hs, double *restrict hc,
                            const double *restrict in_col,
                            const double *restrict out_col, ptrdiff_t n,
                            int mode)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double a = in_col[r], b = out_col[r];
        hs[r] += box_value(a, mode) - box_value(b, mode);
        if (mode != BOX_INF)
            hc[r] += box_count(a) - box_count(b);
    }
}

/* Statistics of one column segment entering the window (rows counted once).
 * The lowest set bit of a positive finite x, as the value 2^q: clearing that
 * bit gives x' with the same exponent, and x - x' is exact; when the fraction
 * field is empty x is itself the power of two. */
static void scan_segment(const double *col, ptrdiff_t n, scan_stats *st)
{
    const uint64_t frac = ((uint64_t)1 << 52) - 1;
    double sum[4], low[4], ninf = st->ninf;
    for (int l = 0; l < 4; l++) {
        sum[l] = st->sum[l];
        low[l] = st->low[l];
    }
    ptrdiff_t r = 0;
    for (; r + 4 <= n; r += 4) {
        for (int l = 0; l < 4; l++) {
            double x = col[r + l];
            uint64_t u = double_to_bits(x);
            double xl = bits_to_double(u & (u - 1));
            double d = (u & frac) ? x - xl : x;
            int ok = x > 0 && x < POS_INF;
            double dv = ok ? d : POS_INF;
            sum[l] += ok ? x : 0.0;
            low[l] = dv < low[l] ? dv : low[l];
        }
    }
    for (; r < n; r++) {
        double x = col[r];
        uint64_t u = double_to_bits(x);
        double xl = bits_to_double(u & (u - 1));
        double d = (u & frac) ? x - xl : x;
        if (x > 0 && x < POS_INF) {
            sum[0] += x;
            low[0] = d < low[0] ? d : low[0];
        }
    }
    for (r = 0; r < n; r++)
        ninf += col[r] == POS_INF;
    for (int l = 0; l < 4; l++) {
        st->sum[l] = sum[l];
        st->low[l] = low[l];
    }
    st->ninf = ninf;
}

/* Box sums of the clipped (2*hr+1) x (2*hc+1) windows, strip of rows by strip.
 *
 * For a strip of output rows r0..r1-1 the horizontal window sums H_j of the
 * rows a..b-1 it needs (the strip plus hr rows each side, clipped) slide
 * across the columns: H_j = H_{j-1} + f(column j+hc) - f(column j-hc-1).
 * GROUP consecutive H_j are stored interleaved, row t holding
 * H_j0[t] H_j0+1[t] ... , with zero rows standing for rows outside the
 * matrix; the vertical window then slides down all GROUP columns at once:
 *
 *     row t:      H_j0  H_j0+1  H_j0+2  H_j0+3
 *     acc(i) = acc(i-1) + row(i+hr) - row(i-hr-1)      (GROUP lanes)
 *
 * The leaving column was read 2*hc+1 columns earlier: the strip height keeps
 * those columns in cache. */
static void box_pass(const matx *in, matx *out, double *counts, int hr, int hc,
                     int mode, const box_scratch *bx, scan_stats *st)
{
    const ptrdiff_t rows = in->rows, cols = in->cols;
    double *hs = bx->hs, *hc_ = bx->hc, *bs = bx->bs, *bc = bx->bc;
    for (ptrdiff_t r0 = 0; r0 < rows; r0 += bx->strip) {
        ptrdiff_t r1 = r0 + bx->strip < rows ? r0 + bx->strip : rows;
        ptrdiff_t a = r0 - hr < 0 ? 0 : r0 - hr;
        ptrdiff_t b = r1 + hr > rows ? rows : r1 + hr;
        ptrdiff_t ext = b - a;
        /* Interleaved row t holds matrix row t + base; rows outside stay 0. */
        ptrdiff_t base = r0 - hr - 1;
        ptrdiff_t nb = (r1 - r0) + 2 * (ptrdiff_t)hr + 1;
        memset(bs, 0, sizeof(double) * (size_t)(nb * GROUP));
        memset(bc, 0, sizeof(double) * (size_t)(nb * GROUP));
        memset(hs, 0, sizeof(double) * (size_t)ext);
        memset(hc_, 0, sizeof(double) * (size_t)ext);
        const double *zero = bx->zero;

        /* Columns 0..hc-1 enter before the first output column. */
        for (ptrdiff_t c = 0; c < hc; c++) {
            const double *col = in->data[c] + a;
            if (mode == BOX_MEAN) {
                box_step(hs, hc_, col, zero, ext, BOX_MEAN);
                scan_segment(in->data[c] + r0, r1 - r0, st);
            } else if (mode == BOX_INF) {
                box_step(hs, hc_, col, zero, ext, BOX_INF);
            } else {
                box_step(hs, hc_, col, zero, ext, BOX_COUNT);
            }
        }

        for (ptrdiff_t j0 = 0; j0 < cols; j0 += GROUP) {
            int gn = cols - j0 < GROUP ? (int)(cols - j0) : GROUP;
            for (int g = 0; g < gn; g++) {
                ptrdiff_t j = j0 + g;
                int enters = j + hc < cols, leaves = j - hc - 1 >= 0;
                const double *add = enters ? in->data[j + hc] + a : zero;
                const double *sub = leaves ? in->data[j - hc - 1] + a : zero;
                if (mode == BOX_MEAN) {
                    box_step(hs, hc_, add, sub, ext, BOX_MEAN);
                    if (enters)
                        scan_segment(in->data[j + hc] + r0, r1 - r0, st);
                } else if (mode == BOX_INF) {
                    box_step(hs, hc_, add, sub, ext, BOX_INF);
                } else {
                    box_step(hs, hc_, add, sub, ext, BOX_COUNT);
                }
                double *ds = bs + (a - base) * GROUP + g;
                double *dc = bc + (a - base) * GROUP + g;
                for (ptrdiff_t t = 0; t < ext; t++) {
                    ds[t * GROUP] = hs[t];
                    dc[t * GROUP] = hc_[t];
                }
            }

            /* The vertical window for the strip's rows, GROUP lanes. */
            double as[GROUP], ac[GROUP];
            for (int g = 0; g < GROUP; g++)
                as[g] = ac[g] = 0.0;
            for (ptrdiff_t t = 0; t < 2 * (ptrdiff_t)hr + 1; t++)
                for (int g = 0; g < GROUP; g++) {
                    as[g] += bs[t * GROUP + g];
                    ac[g] += bc[t * GROUP + g];
                }
            const double *ns = bs + (2 * (ptrdiff_t)hr + 1) * GROUP;
            const double *nc = bc + (2 * (ptrdiff_t)hr + 1) * GROUP;
            double *o[GROUP];
            for (int g = 0; g < GROUP; g++)
                o[g] = g < gn ? out->data[j0 + g] : NULL;
            for (ptrdiff_t i = r0; i < r1; i++) {
                ptrdiff_t t = (i - r0) * GROUP;
                double q[GROUP];
                for (int g = 0; g < GROUP; g++) {
                    as[g] += ns[t + g] - bs[t + g];
                    ac[g] += nc[t + g] - bc[t + g];
                    q[g] = as[g] / ac[g];
                }
                if (mode == BOX_MEAN) {
                    for (int g = 0; g < gn; g++)
                        if (ac[g] > 0)
                            o[g][i] = q[g];
                } else if (mode == BOX_INF) {
                    for (int g = 0; g < gn; g++)
                        if (as[g] > 0)
                            o[g][i] = POS_INF;
                } else {
                    for (int g = 0; g < gn; g++)
                        counts[(j0 + g) * rows + i] = ac[g];
                }
            }
        }
    }
}

/* Whether the positive finite inputs qualify for the exact shortcut: the
 * largest power of two 2^e dividing them all, and their total below 2^53
 * units of 2^e and finite.  The estimated total decides unless it is within
 * its rounding error of a limit; then an exact integer count of the units
 * decides. */
static int shortcut_is_exact(const matx *in, const scan_stats *st)
{
    double low = POS_INF, sum = 0.0;
    for (int l = 0; l < 4; l++) {
        low = st->low[l] < low ? st->low[l] : low;
        sum += st->sum[l];
    }
    if (low == POS_INF)
        return 1; /* no positive finite value: every sum is +0 */
    int e = log2_of_pow2(low);
    /* total < 2^(53+e) means fewer than 2^53 units. */
    double limit = 53 + e <= 1023 ? pow2(53 + e) : POS_INF;
    /* A sum of n <= 2^31 non-negative terms is within a factor
     * (1 +- 2^-21) of the exact total. */
    const double slack = 1.0 / (1 << 20);
    if (sum < POS_INF && sum < limit * (1.0 - slack) && sum < DBL_MAX * (1.0 - slack))
        return 1;
    if (sum > limit * (1.0 + slack))
        return 0;
    /* Too close to call: count the units exactly.  Here every value is below
     * 2^54 units, so x * 2^-e is an exact integer; two scalings keep 2^-e
     * representable. */
    int s1 = -e / 2, s2 = -e - s1;
    double f1 = pow2(s1), f2 = pow2(s2);
    const uint64_t cap = (uint64_t)1 << 53;
    uint64_t total = 0;
    for (ptrdiff_t c = 0; c < in->cols; c++) {
        const double *col = in->data[c];
        for (ptrdiff_t r = 0; r < in->rows; r++) {
            double x = col[r];
            if (x > 0 && x < POS_INF) {
                total += (uint64_t)(x * f1 * f2);
                if (total >= cap)
                    return 0;
            }
        }
    }
    /* total * 2^e must not exceed the largest double: with fewer than 2^53
     * units that holds for every e <= 971, beyond it the units are fewer. */
    return e <= 971 || total < ((uint64_t)1 << (1024 - e));
}

/* ---- the general path ----------------------------------------------------- */

/* Output rows i0..i0+LANES-1 of column j, each lane in the reference order.
 * p points at padded row 0 of column 0; stride is the padded column length. */
static void lane_block(const double *p, ptrdiff_t stride, ptrdiff_t i0,
                       ptrdiff_t dk_lo, ptrdiff_t dk_hi, ptrdiff_t m0,
                       ptrdiff_t m1, double s[LANES])
{
    double acc[LANES];
    for (int l = 0; l < LANES; l++)
        acc[l] = 0.0;
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
        const double *q = p + m0 * stride + i0 + dk;
        for (ptrdiff_t m = m0; m <= m1; m++, q += stride)
            for (int l = 0; l < LANES; l++)
                acc[l] += q[l];
    }
    for (int l = 0; l < LANES; l++)
        s[l] = acc[l];
}

/* The band of indices whose clipped range [i-h, i+h] covers all of 0..n-1:
 * [lo, hi]; empty (lo > hi) unless h is at least about n/2. */
static void full_band(ptrdiff_t n, ptrdiff_t h, ptrdiff_t *lo, ptrdiff_t *hi)
{
    *lo = n - 1 - h < 0 ? 0 : n - 1 - h;
    *hi = h < n - 1 ? h : n - 1;
}

static void general_path(const matx *in, matx *out, const double *counts,
                         int hr, int hc, double *padded)
{
    const ptrdiff_t rows = in->rows, cols = in->cols;
    const ptrdiff_t pad = LANES - 1, stride = rows + 2 * pad;
    for (ptrdiff_t c = 0; c < cols; c++) {
        double *d = padded + c * stride;
        const double *x = in->data[c];
        for (ptrdiff_t r = 0; r < pad; r++)
            d[r] = d[pad + rows + r] = 0.0;
        for (ptrdiff_t r = 0; r < rows; r++)
            d[pad + r] = x[r] > 0 ? x[r] : 0.0;
    }
    const double *p0 = padded + pad;

    /* Rows (columns) inside the full band all share one neighbourhood row
     * range (column range): compute the first of them, copy it to the rest. */
    ptrdiff_t rb_lo, rb_hi, cb_lo, cb_hi;
    full_band(rows, hr, &rb_lo, &rb_hi);
    full_band(cols, hc, &cb_lo, &cb_hi);
    ptrdiff_t row_end[2], row_start[2], col_start[2], col_end[2];
    int nrr = 1, ncr = 1;
    row_start[0] = 0;
    row_end[0] = rows;
    if (rb_lo < rb_hi) {
        row_end[0] = rb_lo + 1;
        row_start[1] = rb_hi + 1;
        row_end[1] = rows;
        nrr = 2;
    }
    col_start[0] = 0;
    col_end[0] = cols;
    if (cb_lo < cb_hi) {
        col_end[0] = cb_lo + 1;
        col_start[1] = cb_hi + 1;
        col_end[1] = cols;
        ncr = 2;
    }

    double s[LANES];
    for (int rr = 0; rr < nrr; rr++) {
        for (ptrdiff_t i0 = row_start[rr]; i0 < row_end[rr]; i0 += LANES) {
            ptrdiff_t nl = row_end[rr] - i0 < LANES ? row_end[rr] - i0 : LANES;
            /* Union of the lanes' clipped row offsets; padding absorbs the
             * rest. */
            ptrdiff_t dk_lo = -(ptrdiff_t)hr > -(i0 + LANES - 1) ? -(ptrdiff_t)hr : -(i0 + LANES - 1);
            ptrdiff_t dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
            for (int cr = 0; cr < ncr; cr++) {
                for (ptrdiff_t j = col_start[cr]; j < col_end[cr]; j++) {
                    ptrdiff_t m0 = j - hc < 0 ? 0 : j - hc;
                    ptrdiff_t m1 = j + hc > cols - 1 ? cols - 1 : j + hc;
                    lane_block(p0, stride, i0, dk_lo, dk_hi, m0, m1, s);
                    const double *cnt = counts + j * rows + i0;
                    double *o = out->data[j] + i0;
                    for (ptrdiff_t l = 0; l < nl; l++)
                        if (cnt[l] > 0)
                            o[l] = s[l] / cnt[l];
                }
            }
        }
    }
    /* Copies: first the band columns (computed rows), then the band rows
     * (every column).  An element is written exactly when its
     * representative's count is positive, which is its own count. */
    if (ncr == 2) {
        const double *cnt = counts + cb_lo * rows;
        const double *src = out->data[cb_lo];
        for (ptrdiff_t j = cb_lo + 1; j <= cb_hi; j++) {
            double *o = out->data[j];
            for (int rr = 0; rr < nrr; rr++)
                for (ptrdiff_t i = row_start[rr]; i < row_end[rr]; i++)
                    if (cnt[i] > 0)
                        o[i] = src[i];
        }
    }
    if (nrr == 2) {
        for (ptrdiff_t j = 0; j < cols; j++) {
            double *o = out->data[j];
            if (counts[j * rows + rb_lo] > 0)
                for (ptrdiff_t i = rb_lo + 1; i <= rb_hi; i++)
                    o[i] = o[rb_lo];
        }
    }
}

/* ---- the entry ------------------------------------------------------------ */

void fill_positive_mean(const matx *input, matx *output, double size)
{
    int half = mx_side_from_size(size) / 2;
    if (half < 0)
        return;
    const ptrdiff_t rows = input->rows, cols = input->cols;
    if (rows <= 0 || cols <= 0)
        return;
    /* A half-width beyond the matrix clips to the same ranges as M-1 (N-1). */
    int hr = half < rows - 1 ? half : (int)(rows - 1);
    int hc = half < cols - 1 ? half : (int)(cols - 1);

    if (hr == 0 && hc == 0) {
        /* One-element neighbourhoods: x / 1 is x. */
        for (ptrdiff_t c = 0; c < cols; c++) {
            const double *x = input->data[c];
            double *o = output->data[c];
            for (ptrdiff_t r = 0; r < rows; r++)
                if (x[r] > 0)
                    o[r] = x[r];
        }
        return;
    }

    box_scratch bx;
    ptrdiff_t per_row = (2 * (ptrdiff_t)hc + 2) * (ptrdiff_t)sizeof(double);
    ptrdiff_t strip = BOX_CACHE_BYTES / per_row - 2 * (ptrdiff_t)hr;
    if (strip < 64)
        strip = 64;
    if (strip > rows)
        strip = rows;
    bx.strip = strip;
    size_t nb = (size_t)(strip + 2 * (ptrdiff_t)hr + 1) * GROUP;
    size_t ncol = (size_t)rows;
    double *block = malloc(sizeof(double) * (3 * ncol + 2 * nb));
    if (!block) {
        fill_plain(input, output, half);
        return;
    }
    bx.hs = block;
    bx.hc = block + ncol;
    bx.zero = block + 2 * ncol;
    bx.bs = block + 3 * ncol;
    bx.bc = bx.bs + nb;
    memset(bx.zero, 0, sizeof(double) * ncol);

    scan_stats st;
    for (int l = 0; l < 4; l++) {
        st.sum[l] = 0.0;
        st.low[l] = POS_INF;
    }
    st.ninf = 0.0;
    box_pass(input, output, NULL, hr, hc, BOX_MEAN, &bx, &st);
    if (shortcut_is_exact(input, &st)) {
        if (st.ninf > 0)
            box_pass(input, output, NULL, hr, hc, BOX_INF, &bx, NULL);
        free(block);
        return;
    }

    /* The general path: counts from the box pass, sums lane by lane. */
    size_t n = (size_t)rows * (size_t)cols;
    double *counts = malloc(sizeof(double) * n);
    double *padded = malloc(sizeof(double) * ((size_t)rows + 2 * (LANES - 1)) * (size_t)cols);
    if (!counts || !padded) {
        free(counts);
        free(padded);
        free(block);
        fill_plain(input, output, half);
        return;
    }
    box_pass(input, output, counts, hr, hc, BOX_COUNT, &bx, NULL);
    free(block);
    general_path(input, output, counts, hr, hc, padded);
    free(counts);
    free(padded);
}
