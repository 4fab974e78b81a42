/* The unit statistics of the exact shortcut: when do sums in any order give
 * the bits of the ordered sum?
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
 * The exact paths gather the unit and an estimate of the total as they go
 * (fill_scan_rows) and give up as soon as these rule the data out; what is
 * here finds the unit of a column, folds the statistics and decides, from
 * the estimated total, whether the data qualify. */
#include "fillVoids/fill/unit_stats.h"

#include <assert.h>
#include <string.h>

/* A sum of n <= 2^31 non-negative terms, in any order, is within a factor
 * (1 +- 2^-21) of the exact total: an estimate further than this from a
 * limit is on the same side of it as the total. */
#define SUM_SLACK (1.0 / (1 << 20))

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

/* The unit 2^e of one column: the smallest lowest set bit among its
 * positive finite values, or +Inf when it has none; and their sum. */
double fill_column_unit(const double *x, ptrdiff_t n, double *sum)
{
    double low = FILL_INF, s = 0.0;
    for (ptrdiff_t r = 0; r < n; r++)
        if (x[r] > 0 && x[r] < FILL_INF) {
            double b = fill_lowest_bit(x[r]);
            low = b < low ? b : low;
            s += x[r];
        }
    *sum = s;
    return low;
}

/* The unit of the first column holding a positive finite value (+Inf when
 * none does), and that column's sum. */
static double first_unit(const matx *in, double *sum)
{
    double unit = FILL_INF;
    *sum = 0.0;
    for (ptrdiff_t c = 0; c < in->cols && unit == FILL_INF; c++)
        unit = fill_column_unit(in->data[c], in->rows, sum);
    return unit;
}

double fill_first_unit(const matx *in)
{
    double sum;
    return first_unit(in, &sum);
}

int fill_first_column_rules_out(const matx *in)
{
    double sum;
    const double unit = first_unit(in, &sum);
    if (!(unit < FILL_INF))
        return 0;
    int e = fill_log2_of_pow2(unit);
    return e + 53 <= FILL_MAX_EXP && sum >= fill_pow2(e + 53);
}

/* The lanes of the statistics of n strip rows cleared, and added to st. */
void fill_rows_reset(fill_row_stats rs, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        rs.sum[r] = rs.ninf[r] = 0.0;
        rs.low[r] = FILL_INF;
    }
}

fill_stats fill_rows_folded(fill_stats st, fill_row_stats rs, ptrdiff_t n)
{
    for (ptrdiff_t r = 0; r < n; r++) {
        st.sum += rs.sum[r];
        st.low = rs.low[r] < st.low ? rs.low[r] : st.low;
        st.ninf += rs.ninf[r];
    }
    return st;
}

/* Whether what has been scanned so far already rules the shortcut out: the
 * unit of all inputs is at most st.low = 2^e, so there are at least
 * st.sum / 2^e units; 2^53 of them or more do not qualify.  Single-precision
 * values reaching down to 0 are ruled out within a few dozen columns:
 *
 *     after 16 columns of 2048 rows:  sum ~ 2^14, unit ~ 2^-40:  2^54 units
 */
int fill_stats_rule_out(fill_stats st)
{
    if (!(st.low < FILL_INF))
        return 0;
    int e = fill_log2_of_pow2(st.low);
    return 53 + e <= FILL_MAX_EXP && st.sum > fill_pow2(53 + e) * (1.0 + SUM_SLACK);
}

int fill_stats_qualify(const matx *in, fill_stats st)
{
    if (st.ruled_out)
        return 0;
    /* With no positive finite value at all every sum is +0: exact. */
    return st.low < FILL_INF ? fill_shortcut_is_exact(in, fill_log2_of_pow2(st.low), st.sum) : 1;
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
    if (sum < FILL_INF && sum < limit * (1.0 - SUM_SLACK) && sum < DBL_MAX * (1.0 - SUM_SLACK))
        return 1;
    if (sum > limit * (1.0 + SUM_SLACK))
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
     * are fewer.  e is the exponent of a finite double's lowest set bit, so
     * the shift below is 1..52 where it is taken. */
    assert(e >= -1074 && e <= FILL_MAX_EXP);
    return e + 52 <= FILL_MAX_EXP || total < ((uint64_t)1 << (FILL_MAX_EXP + 1 - e));
}
