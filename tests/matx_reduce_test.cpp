// Reductions and search: start values, NaN skipping, empty views, the
// single-precision peak, the centroid's rounding and centre rule, correlation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matx_test_util.h"
#include "mex.h"

namespace {

// Checks the reductions and searches over small column-major views against results worked out by
// hand, mostly to the last bit. Most tests walk a table: a case's values are copied into a local
// vector, a view is laid over that vector, the function runs, and its result or written indices
// are compared with the case. The views borrow the vector, so it has to stay alive until the call
// is over.
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The values lie column by column, so element (r, c) is v[c * rows + r]: in a 2 x 2 case {1, 2, 3,
// 4} the first column is 1, 2.
struct shaped {
    int rows, cols;
    std::vector<double> v;
};

// std::to_string keeps six decimals, so 0.7 and 0.69999999 both read 0.700000 in a failure
// message; tell such cases apart by the table.
std::string name_of(const shaped &s)
{
    std::string t = std::to_string(s.rows) + "x" + std::to_string(s.cols) + " {";
    for (double x : s.v)
        t += " " + std::to_string(x);
    return t + " }";
}

// Results compared as bit patterns, except that any NaN matches any NaN.
void expect_same(double got, double want, const std::string &what)
{
    // A NaN that comes out of arithmetic has no fixed sign or payload, so only its being NaN is
    // checked. Other values go through bits(), because == would accept -0.0 for 0.0.
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
    else
        EXPECT_EQ(bits(got), bits(want)) << what << " gave " << got << ", want " << want;
}

TEST(matx_reduce, min_and_max_start_values_and_skip_nan)
{
    struct mm_case {
        shaped s;
        double min, max;
    };
    // The running minimum starts at 1e6 and the running maximum at -1e6, and an element replaces
    // them only if it is strictly beyond. So {2e6, 3e6} has the minimum 1e6, and with no usable
    // element the two starts come back, the minimum above the maximum.
    const mm_case cases[] = {
        {{1, 2, {2e6, 3e6}}, 1e6, 3e6},      // all above the minimum's start
        {{2, 1, {-3e6, -2e6}}, -3e6, -1e6},  // all below the maximum's start
        {{1, 2, {1e6, -1e6}}, -1e6, 1e6},    // equal to a start value
        {{1, 3, {nan_, 5, nan_}}, 5, 5},
        {{2, 2, {nan_, nan_, nan_, nan_}}, 1e6, -1e6},
        {{0, 3, {}}, 1e6, -1e6},
        {{3, 0, {}}, 1e6, -1e6},
        {{1, 2, {0.0, -0.0}}, 0.0, 0.0},  // the first of equal values stays
        {{1, 2, {-0.0, 0.0}}, -0.0, -0.0},
        {{2, 2, {-inf, 7, inf, -8}}, -inf, inf},
    };
    for (const mm_case &c : cases) {
        // view_of needs a non-const vector, hence the copy. It is declared before the view so that
        // it is destroyed after it.
        std::vector<double> v = c.s.v;
        view_ptr m = view_of(c.s.rows, c.s.cols, v);
        expect_same(mx_min(m.get()), c.min, "min of " + name_of(c.s));
        expect_same(mx_max(m.get()), c.max, "max of " + name_of(c.s));
    }
}

TEST(matx_reduce, mean_std_find_cases)
{
    struct stat_case {
        shaped s;
        double mean, stdev;
    };
    // For 1, 2, 3, 4 the squared deviations from 2.5 add up to 5; divided by 4, not 3, that is
    // 1.25, whose root is 1.118. With no elements both results are 0/0. An infinite mean makes inf
    // - inf in the deviations, so the deviation is NaN while the mean stays infinite.
    const stat_case cases[] = {
        {{2, 2, {1, 2, 3, 4}}, 2.5, 1.118033988749895},  // population form
        {{1, 1, {-7.25}}, -7.25, 0.0},
        {{0, 4, {}}, nan_, nan_},
        {{4, 0, {}}, nan_, nan_},
        {{1, 3, {1, nan_, 3}}, nan_, nan_},
        {{1, 2, {inf, 1}}, inf, nan_},
        // Summed in storage order: 1e16 + 1 rounds back to 1e16, then
        // -1e16 and 1 leave 1; row by row would give 2.
        {{2, 2, {1e16, 1, -1e16, 1}},
         0.25,
         std::sqrt((std::pow(1e16 - 0.25, 2) + 0.5625 + std::pow(-1e16 - 0.25, 2) + 0.5625) / 4)},
    };
    for (const stat_case &c : cases) {
        std::vector<double> v = c.s.v;
        view_ptr m = view_of(c.s.rows, c.s.cols, v);
        expect_same(mx_mean(m.get()), c.mean, "mean of " + name_of(c.s));
        expect_same(mx_std(m.get()), c.stdev, "std of " + name_of(c.s));
    }

    struct find_case {
        shaped s;
        double value, count;
    };
    // Elements are counted by ==, so NaN is not found even when asked for. 0.1 + 0.2 is
    // 0.30000000000000004, a neighbour of 0.3, so the last case counts one element.
    const find_case finds[] = {
        {{2, 2, {0.0, -0.0, 1, 0.0}}, 0.0, 3.0},  // -0 == 0
        {{2, 2, {0.0, -0.0, 1, 0.0}}, -0.0, 3.0}, {{1, 3, {nan_, nan_, nan_}}, nan_, 0.0},
        {{1, 3, {inf, 2, inf}}, inf, 2.0},        {{0, 0, {}}, 0.0, 0.0},
        {{1, 2, {0.1 + 0.2, 0.3}}, 0.3, 1.0},
    };
    for (const find_case &c : finds) {
        std::vector<double> v = c.s.v;
        view_ptr m = view_of(c.s.rows, c.s.cols, v);
        expect_same(mx_find(m.get(), c.value), c.count, "find in " + name_of(c.s));
    }
}

TEST(matx_reduce, a_record_with_negative_counts_reads_nothing)
{
    // Built by hand: the column pointer leads nowhere readable by design
    // (nullptr), so any read would crash.
    double *cols[3] = {nullptr, nullptr, nullptr};
    // view_of cannot make this record, since mx_from_vector turns negative counts into 0. The
    // three table entries exist, so fetching a column pointer is allowed; only following it would
    // crash.
    matx m = {cols, -2, 3, 0};
    EXPECT_EQ(mx_min(&m), 1e6);
    EXPECT_EQ(mx_max(&m), -1e6);
    EXPECT_TRUE(std::isnan(mx_mean(&m)));
    EXPECT_EQ(mx_find(&m, 0.0), 0.0);
    int c = -5, r = -5;
    mx_find_peak(&m, &c, &r);
    // With nothing to select, the peak search leaves its outputs as they were.
    EXPECT_EQ(c, -5);
    mx_centroid(&m, &c, &r);
    // The centre is 3 / 2 = 1 for the columns; for the negative row count it is 0, not -2 / 2 =
    // -1.
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 0);
}

TEST(matx_reduce, find_peak_follows_the_single_precision_running_value)
{
    const int unset = -99;
    struct peak_case {
        shaped s;
        int col, row;
    };  // unset: nothing written
    // Each double is compared with a running maximum that was narrowed to float when stored. 0.7
    // is kept as about 0.699999988, so a second 0.7 is greater and takes the peak, and so is
    // 0.69999999. The start is -1e6 and the test is strict, so elements equal to it select
    // nothing.
    const peak_case cases[] = {
        {{3, 2, {1, 4, 9, 2, 8, 0}}, 0, 2},
        {{2, 3, {1, 2, 3, 4, 5, 6.5}}, 2, 1},
        {{1, 2, {5, 5}}, 0, 0},
        {{1, 2, {0.1, 0.1}}, 0, 0},           // 0.1f is above 0.1
        {{1, 2, {0.7, 0.7}}, 1, 0},           // 0.7f is below 0.7
        {{2, 1, {0.7, 0.69999999}}, 0, 1},    // smaller, yet above 0.7f
        {{1, 3, {1e300, 2e300, inf}}, 0, 0},  // 1e300 narrows to +inf
        {{1, 2, {-1e6, -1e6}}, unset, unset},
        {{2, 2, {nan_, nan_, nan_, nan_}}, unset, unset},
        {{1, 2, {nan_, -3}}, 1, 0},
        {{0, 2, {}}, unset, unset},
        {{2, 0, {}}, unset, unset},
    };
    for (const peak_case &c : cases) {
        std::vector<double> v = c.s.v;
        int col = unset, row = unset;
        // The temporary view lives until the end of this full expression, so it is released after
        // the call. The column output comes before the row output.
        mx_find_peak(view_of(c.s.rows, c.s.cols, v).get(), &col, &row);
        EXPECT_EQ(col, c.col) << name_of(c.s);
        EXPECT_EQ(row, c.row) << name_of(c.s);
    }
}

TEST(matx_reduce, centroid_rounds_to_the_nearest_index_or_gives_the_centre)
{
    // With a single nonzero element the weighted mean is that element's own position, whatever its
    // sign or size, so the expected result is just (c, r).
    auto single = [](int rows, int cols, int r, int c, double x) {
        shaped s{rows, cols, std::vector<double>(rows * cols, 0.0)};
        s.v[c * rows + r] = x;
        return s;
    };
    // A tiny total of mixed signs: t = 2^-52 and si / t far outside int.
    const double nearly_one = 1.0 - std::ldexp(1.0, -52);
    std::vector<double> plus_minus(15, 0.0);
    // In a 3 x 5 image index 4 is row 1, column 1 and index 11 is row 2, column 3. The total is
    // exactly 0, so there is no mean to take.
    plus_minus[4] = 1, plus_minus[11] = -1;
    struct centroid_case {
        shaped s;
        int col, row;
    };
    // The means count positions from 1, and the rounded mean less 1 is the index: {1, 3} gives (1
    // + 6) / 4 = 1.75, rounded to 2, so row 1. Where the total or the mean is unusable, the result
    // is cols / 2 and rows / 2 in integer division, 2 and 1 for 3 x 5.
    const centroid_case cases[] = {
        {single(4, 5, 2, 3, 1.0), 3, 2},
        {single(4, 5, 2, 3, -6.5), 3, 2},
        {single(1, 1, 0, 0, 1e-300), 0, 0},
        {{1, 2, {1, 1}}, 1, 0},     // mean 1.5: the half goes up
        {{1, 2, {1.01, 1}}, 0, 0},  // mean 1.4975: just below it
        {{2, 1, {1, 3}}, 0, 1},     // mean 1.75
        {{3, 5, std::vector<double>(15, 0.0)}, 2, 1},
        {{3, 5, plus_minus}, 2, 1},
        {{0, 0, {}}, 0, 0},
        {{0, 4, {}}, 2, 0},
        {{5, 0, {}}, 0, 2},
        {{3, 3, {1, 1, 1, 1, nan_, 1, 1, 1, 1}}, 1, 1},  // NaN total
        {{2, 4, {inf, 0, 0, 0, 0, 0, 0, 1}}, 2, 1},      // infinite total
        {{2, 2, {1e308, 1e308, 1, 1}}, 1, 1},            // sums overflow
        {{2, 1, {1, -nearly_one}}, 0, 1},
    };
    for (const centroid_case &c : cases) {
        std::vector<double> v = c.s.v;
        // -99 is no possible result, so an output left unwritten shows up, for empty views too.
        int col = -99, row = -99;
        mx_centroid(view_of(c.s.rows, c.s.cols, v).get(), &col, &row);
        EXPECT_EQ(col, c.col) << name_of(c.s);
        EXPECT_EQ(row, c.row) << name_of(c.s);
    }
}

TEST(matx_reduce, corr_cases)
{
    // The views in the table below point into these vectors, which therefore have to be declared
    // first.
    std::vector<double> a6 = {1, 5, 2, 8, -3, 4}, b6 = {2, 2, 2, 2, 2, 2};
    std::vector<double> neg6(6);
    for (int i = 0; i < 6; i++)
        neg6[i] = -a6[i];
    std::vector<double> tenths = {0.1, 0.1, 0.1}, ramp = {1, 2, 3}, with_nan = {1, nan_, 3};
    std::vector<double> none;
    th_clear_printed();
    struct corr_case {
        view_ptr a, b;
        double want;
        const char *what;
    };
    // Both views of the first case hold six elements, yet differing shapes give 0. Equal elements
    // have no variance, which gives 0/0. Three times 0.1 is different: the sum rounds up, the mean
    // becomes 0.10000000000000002, and the tiny equal deviations leave a nonzero variance but
    // cancel against the ramp's -1, 0, 1, giving 0 instead of NaN.
    corr_case cases[] = {
        {view_of(2, 3, a6), view_of(3, 2, b6), 0.0, "2x3 against 3x2"},
        {view_of(2, 3, a6), view_of(2, 3, a6), 1.0, "itself"},
        {view_of(3, 2, a6), view_of(3, 2, neg6), -1.0, "its negation"},
        {view_of(2, 3, b6), view_of(2, 3, a6), nan_, "all equal"},
        {view_of(3, 1, tenths), view_of(3, 1, ramp), 0.0, "0.1 three times"},
        {view_of(3, 1, with_nan), view_of(3, 1, ramp), nan_, "a NaN element"},
        {view_of(0, 2, none), view_of(0, 2, none), nan_, "two empty views"},
    };
    for (corr_case &c : cases) {
        expect_same(mx_corr(c.a.get(), c.b.get()), c.want, c.what);
        expect_same(mx_corr(c.b.get(), c.a.get()), c.want, std::string(c.what) + ", swapped");
    }
    // The shape mismatch is reported through the result alone; unlike mx_copy, it prints nothing.
    EXPECT_STREQ(th_printed(), "");

    // Swapping the arguments gives the same bits for any data.
    std::mt19937_64 rng(12345);
    std::normal_distribution<double> d(0.0, 10.0);
    for (int trial = 0; trial < 20; trial++) {
        // Shapes run from 2 x 1 up to 8 rows and 7 columns. There are at least two elements, as a
        // single one has no variance and its NaN would fail the bound below.
        int rows = 2 + trial % 7, cols = 1 + trial / 3;
        std::vector<double> x(rows * cols), y(rows * cols);
        // y is half of x plus fresh noise, so the correlation is neither 0 nor 1 and its low bits
        // depend on rounding. The comma sets x[i] before y[i] reads it.
        for (size_t i = 0; i < x.size(); i++)
            x[i] = d(rng), y[i] = x[i] * 0.5 + d(rng);
        view_ptr vx = view_of(rows, cols, x), vy = view_of(rows, cols, y);
        double r = mx_corr(vx.get(), vy.get());
        EXPECT_EQ(bits(r), bits(mx_corr(vy.get(), vx.get())));
        // Rounding may carry the quotient slightly past 1, hence the slack.
        EXPECT_LE(std::fabs(r), 1.0 + 1e-15);
    }
}

}  // namespace
