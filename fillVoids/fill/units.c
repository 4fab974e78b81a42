/* The exact unit test: when do sums in any order give the bits of the
 * ordered sum?
 *
 * Let 2^e be the largest power of two dividing every positive finite input.
 * Each such value is an integer number of "units" of 2^e:
 *
 *     values 3, 0.5, 6   ->   e = -1,  units 6, 1, 12,  total 19
 *
 * When the total of all units is below 2^53 (and total * 2^e is finite),
 * every partial sum of any subset, in any order, is an integer multiple of
 * 2^e below 2^53 * 2^e: a double holds it exactly.  So is every difference
 * of two such sums.  The ordered sum of the straightforward loop is then the
 * exact sum, and sliding-window sums done in plain doubles (add what enters,
 * subtract what leaves) give the very same bits; dividing by the count is
 * the single rounding.  Depth maps from integer sensors and data that went
 * through single precision qualify.
 *
 * The exact passes check every value against a guessed unit as they go
 * (fill_scan_rows); what is here finds the unit of a column or of the whole
 * input and decides, from the estimated total, whether the data qualify. */
#include "fillVoids/fill/fill_paths.h"

#include <string.h>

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
double fill_pow2(int k)
{
    if (k >= -1022)
        return bits_to_double((uint64_t)(k + 1023) << 52);
    return bits_to_double((uint64_t)1 << (k + 1074));
}

/* k of a power of two 2^k (normal or subnormal). */
int fill_log2_of_pow2(double p)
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

/* The lowest set bit of a positive finite x, as the value 2^q.  Clearing
 * that bit of the pattern gives x' with the same exponent, and x - x' is
 * exact.  When the fraction field is empty the pattern's lowest bit is an
 * exponent bit instead and x - x' lands in [x/2, x); otherwise x - x' < x/2
 * (for the smallest values x/2 rounds, which keeps that order).  +Inf gives
 * +Inf.  So:
 *
 *     x = 6   = 1.1b * 2^2:  x' = 4,    x - x' = 2    <  3    -> 2
 *     x = 0.5 = 1.0b * 2^-1: x' = 0.25, x - x' = 0.25 >= 0.25 -> 0.5
 */
static inline double lowest_bit(double x)
{
    uint64_t u = double_to_bits(x);
    double d = x - bits_to_double(u & (u - 1));
    return d < 0.5 * x ? d : x;
}

/* The smallest lowest set bit among the positive finite values of a column,
 * one lane per row (low[r] keeps the running minimum).  Kept to one select
 * per value and plain arithmetic, so that the compiler makes vector code. */
static void lowest_bits(const double *restrict x, ptrdiff_t n, double *restrict low)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        double v = x[r];
        int ok = (v > 0) & (v < FILL_INF);
        double b = lowest_bit(ok ? v : FILL_INF);
        low[r] = b < low[r] ? b : low[r];
    }
}

/* The unit 2^e of one column: the smallest lowest set bit among its
 * positive finite values, or +Inf when it has none; and their sum. */
double fill_column_unit(const double *x, ptrdiff_t n, double *sum)
{
    double low = FILL_INF, s = 0.0;
    for (ptrdiff_t r = 0; r < n; r++)
        if (x[r] > 0 && x[r] < FILL_INF) {
            double b = lowest_bit(x[r]);
            low = b < low ? b : low;
            s += x[r];
        }
    *sum = s;
    return low;
}

/* The unit of the whole input, strip-sized pieces of each column at a time
 * through the row lanes of `low` (n_low of them); and whether it holds +Inf. */
double fill_input_unit(const matx *in, double *low, ptrdiff_t n_low, int *any_inf)
{
    double best = FILL_INF;
    *any_inf = 0;
    for (ptrdiff_t r0 = 0; r0 < in->rows; r0 += n_low) {
        ptrdiff_t n = in->rows - r0 < n_low ? in->rows - r0 : n_low;
        for (ptrdiff_t r = 0; r < n; r++)
            low[r] = FILL_INF;
        for (ptrdiff_t c = 0; c < in->cols; c++) {
            lowest_bits(in->data[c] + r0, n, low);
            for (ptrdiff_t r = 0; r < n; r++)
                *any_inf |= in->data[c][r0 + r] == FILL_INF;
        }
        for (ptrdiff_t r = 0; r < n; r++)
            best = low[r] < best ? low[r] : best;
    }
    return best;
}

/* Whether the positive finite inputs qualify for the exact shortcut, given
 * their unit 2^e (the largest power of two dividing them all) and the
 * estimate of their total: below 2^53 units, and finite.  The estimate
 * decides unless it is within its rounding error of a limit; then an exact
 * integer count of the units decides. */
int fill_shortcut_is_exact(const matx *in, int e, double sum)
{
    /* total < 2^(53+e) means fewer than 2^53 units. */
    double limit = 53 + e <= FILL_MAX_EXP ? fill_pow2(53 + e) : FILL_INF;
    /* A sum of n <= 2^31 non-negative terms is within a factor
     * (1 +- 2^-21) of the exact total. */
    const double slack = 1.0 / (1 << 20);
    if (sum < FILL_INF && sum < limit * (1.0 - slack) && sum < DBL_MAX * (1.0 - slack))
        return 1;
    if (sum > limit * (1.0 + slack))
        return 0;
    /* Too close to call: count the units exactly.  Here every value is below
     * 2^54 units, so x * 2^-e is an exact integer; two scalings keep 2^-e
     * representable. */
    int s1 = -e / 2, s2 = -e - s1;
    double f1 = fill_pow2(s1), f2 = fill_pow2(s2);
    const uint64_t cap = (uint64_t)1 << 53;
    uint64_t total = 0;
    for (ptrdiff_t c = 0; c < in->cols; c++) {
        const double *col = in->data[c];
        for (ptrdiff_t r = 0; r < in->rows; r++) {
            double x = col[r];
            if (x > 0 && x < FILL_INF) {
                total += (uint64_t)(x * f1 * f2);
                if (total >= cap)
                    return 0;
            }
        }
    }
    /* total * 2^e must not exceed the largest double: with fewer than 2^53
     * units that holds whenever 2^(e+52) is a double, beyond it the units
     * are fewer. */
    return e + 52 <= FILL_MAX_EXP || total < ((uint64_t)1 << (FILL_MAX_EXP + 1 - e));
}
