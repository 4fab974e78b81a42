// Element-wise operations in place: bit rules of abs and positive,
// normalisation by the bounded min and max, scalar arithmetic, and matrix
// addition and subtraction with shape checks and overlapping storage.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "matx_test_util.h"
#include "mex.h"

namespace {

// Each test keeps its numbers in a std::vector, wraps that storage in a matx view and runs
// operations that write through the view, so the result is read back from the vector itself.
// Columns lie one after another in the storage. Where signed zeros or NaN matter, the comparison
// goes by bit pattern, because == takes -0.0 for 0.0 and never matches a NaN. The shape test also
// reads captured output, which has to be cleared before each call it checks.
const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Equal bit patterns, except that any NaN matches any NaN where the
// expectation is a NaN made by arithmetic.
void expect_values(const std::vector<double> &got, const std::vector<double> &want,
                   const std::string &what)
{
    // A failed ASSERT leaves only this helper, before the loop can index past the shorter vector;
    // the calling test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "] = " << got[i];
        else
            EXPECT_EQ(bits(got[i]), bits(want[i]))
                << what << " [" << i << "] = " << got[i] << ", want " << want[i];
    }
}

TEST(matx_elementwise, abs_clears_the_sign_bit_only)
{
    // In order: -0, -infinity, a quiet and a signalling negative NaN, the smallest negative
    // subnormal, -1.5, a positive signalling NaN and 1. The mask turns 0xbff8... (-1.5) into
    // 0x3ff8... (1.5) and must leave NaN payloads intact.
    const uint64_t in[] = {0x8000000000000000ull, 0xfff0000000000000ull, 0xfff8000000000001ull,
                           0xfff0000000000001ull, 0x8000000000000001ull, 0xbff8000000000000ull,
                           0x7ff4000000000123ull, 0x3ff0000000000000ull};
    std::vector<double> v;
    for (uint64_t u : in)
        v.push_back(from_bits(u));
    // The temporary view lives until the end of the full expression, so the pointer from get()
    // stays valid throughout the call.
    mx_abs(view_of(2, 4, v).get());
    for (size_t i = 0; i < v.size(); i++)
        EXPECT_EQ(bits(v[i]), in[i] & 0x7fffffffffffffffull) << i;
}

TEST(matx_elementwise, positive_zeroes_what_compares_below_zero)
{
    const double payload_nan = from_bits(0xfff8000000000abcull);
    // -0.0 and NaN do not compare below zero, so both keep their bits, while even the smallest
    // negative subnormal becomes +0.
    std::vector<double> v = {-2.5, -0.0, 0.0, payload_nan, 3, -inf, -4.9e-324, inf};
    mx_positive(view_of(4, 2, v).get());
    const std::vector<double> want = {0.0, -0.0, 0.0, payload_nan, 3, 0.0, 0.0, inf};
    EXPECT_TRUE(same_bits(v, want));
}

TEST(matx_elementwise, normalise_cases)
{
    const double below_one = std::nextafter(1.0, 0.0);
    struct norm_case {
        int rows, cols;
        std::vector<double> in, want;
    };
    // The minimum search starts at +1,000,000 and the maximum search at -1,000,000, so {2e6, 3e6}
    // gives (2e6 - 1e6) / (3e6 - 1e6) = 0.5. Scaling multiplies by the reciprocal of the range: 49
    // * (1/49) rounds to just under 1. Equal values make the range 0, its reciprocal infinite, and
    // 0 x inf a NaN.
    const norm_case cases[] = {
        {3, 1, {2, 4, 6}, {0, 0.5, 1}},
        {1, 2, {0, 49}, {0, below_one}},
        {3, 1, {nan_, 1, 3}, {nan_, 0, 1}},
        {2, 1, {2e6, 3e6}, {0.5, 1}},    // measured from +1,000,000
        {2, 1, {-3e6, -2e6}, {0, 0.5}},  // measured up to -1,000,000
        {1, 3, {2e6, 2e6, 2e6}, {1, 1, 1}},
        {2, 2, {5, 5, 5, 5}, {nan_, nan_, nan_, nan_}},
        {1, 2, {0, 0}, {nan_, nan_}},
        {1, 2, {0, 4.9e-324}, {nan_, inf}},              // the reciprocal overflows
        {2, 2, {-1, inf, 1, nan_}, {0, nan_, 0, nan_}},  // max inf: s = 0, inf x 0
    };
    for (const norm_case &c : cases) {
        std::vector<double> v = c.in;
        mx_normalise(view_of(c.rows, c.cols, v).get());
        expect_values(v, c.want, "normalise");
    }
    // Only NaN: every element keeps its exact bits; no element: untouched.
    std::vector<double> nans = {from_bits(0x7ff8000000000042ull), from_bits(0xfff8000000000001ull)};
    const std::vector<double> nans0 = nans;
    mx_normalise(view_of(2, 1, nans).get());
    // expect_values would accept any NaN here, so same_bits is what shows that the payloads
    // survive.
    EXPECT_TRUE(same_bits(nans, nans0));
    std::vector<double> one = {7};
    // Treated as a 1x1 matrix, the 7 would have range 0 and turn into NaN, so its survival shows
    // that nothing was written.
    mx_normalise(view_of(0, 1, one).get());
    mx_normalise(view_of(1, 0, one).get());
    EXPECT_EQ(one[0], 7);
}

TEST(matx_elementwise, scalar_operations)
{
    using op = std::function<void(matx *, double)>;
    struct scalar_case {
        op f;
        const char *name;
        std::vector<double> in;
        double s;
        std::vector<double> want;
    };
    // 1e292 is just over half the spacing of doubles at the largest finite value, so that sum
    // rounds to infinity. Adding -0.0 to -0.0 keeps the sign, which adding +0.0 would lose.
    const scalar_case cases[] = {
        {mx_sub_scalar, "sub", {5, -0.0, inf}, 2, {3, -2, inf}},
        {mx_sub_scalar, "sub", {inf, 1}, inf, {nan_, -inf}},
        {mx_add_scalar, "add", {0.1, -0.0, -inf}, 0.2, {0.1 + 0.2, 0.2, -inf}},
        {mx_add_scalar, "add", {-0.0}, -0.0, {-0.0}},
        {mx_add_scalar, "add", {1.7976931348623157e308}, 1e292, {inf}},
        {mx_mult_scalar, "mult", {3, -0.0, inf, 0}, -2, {-6, 0.0, -inf, -0.0}},
        {mx_mult_scalar, "mult", {inf, 1}, 0, {nan_, 0}},
        {mx_mult_scalar, "mult", {1, 2}, nan_, {nan_, nan_}},
    };
    for (const scalar_case &c : cases) {
        std::vector<double> v = c.in;
        c.f(view_of(1, static_cast<int>(v.size()), v).get(), c.s);
        expect_values(v, c.want, c.name);
    }
}

TEST(matx_elementwise, empty_views_are_left_alone)
{
    std::vector<double> v = {-3, 4};
    const std::vector<double> v0 = v;
    double *cols[2] = {v.data(), v.data() + 1};
    // One dimension is zero or negative in each shape, yet the column pointers lead to real
    // elements, so a stray write would show in v.
    const matx shapes[] = {{cols, 0, 2, 0}, {cols, 1, 0, 0}, {cols, -1, 2, 0}, {cols, 1, -2, 0}};
    for (matx m : shapes) {
        mx_abs(&m);
        mx_positive(&m);
        mx_normalise(&m);
        mx_add_scalar(&m, 1);
        mx_sub_scalar(&m, 1);
        mx_mult_scalar(&m, 0);
        mx_add_matrix(&m, &m);
        mx_sub_matrix(&m, &m);
    }
    EXPECT_TRUE(same_bits(v, v0));
}

TEST(matx_elementwise, matrix_operations_check_shapes)
{
    struct mismatch {
        int ar, ac, br, bc;
    };
    // Three pairs have equal element counts, so comparing counts alone would let them through. In
    // 0x3 against 0x2 both are empty and the message is still expected, so the shape check has to
    // come before any early return for empty input.
    const mismatch cases[] = {{2, 3, 3, 2}, {3, 2, 2, 3}, {0, 3, 0, 2}, {6, 1, 1, 6}};
    for (const mismatch &m : cases) {
        std::vector<double> a = {1, 2, 3, 4, 5, 6}, b = {10, 20, 30, 40, 50, 60};
        const std::vector<double> a0 = a, b0 = b;
        view_ptr va = view_of(m.ar, m.ac, a), vb = view_of(m.br, m.bc, b);
        th_clear_printed();
        mx_add_matrix(va.get(), vb.get());
        EXPECT_STREQ(th_printed(), "ERROR in add_matrix: Matrix dimensions must agree\n");
        th_clear_printed();
        mx_sub_matrix(va.get(), vb.get());
        EXPECT_STREQ(th_printed(), "ERROR in sub_Matx: Matx sizes must agree\n");
        EXPECT_TRUE(same_bits(a, a0));
        EXPECT_TRUE(same_bits(b, b0));
    }
    // Drops the last mismatch message, so the empty text expected below speaks for the two
    // matching calls.
    th_clear_printed();

    std::vector<double> a = {1, -2, 0.5, inf, 7, -0.0}, b = {1, 2, 3, 4, 5, 6};
    view_ptr va = view_of(2, 3, a), vb = view_of(2, 3, b);
    mx_add_matrix(va.get(), vb.get());
    expect_values(a, {2, 0, 3.5, inf, 12, 6}, "add");
    mx_sub_matrix(va.get(), vb.get());
    expect_values(a, {1, -2, 0.5, inf, 7, 0.0}, "sub");  // -0 + 6 - 6 is +0
    EXPECT_STREQ(th_printed(), "");
}

TEST(matx_elementwise, a_view_with_itself)
{
    std::vector<double> v = {1.5, -0.0, -3, inf, nan_, -inf, 1e308, 4.9e-324};
    view_ptr m = view_of(4, 2, v);
    mx_add_matrix(m.get(), m.get());
    expect_values(v, {3, -0.0, -6, inf, nan_, -inf, inf, 9.9e-324}, "doubled");
    // Eight values fit the existing capacity, so the assignment keeps the storage that m points
    // into.
    v = {1.5, -0.0, -3, inf, nan_, -inf, 1e308, 4.9e-324};
    mx_sub_matrix(m.get(), m.get());
    // A finite x - x is +0, even for -0.0, while inf - inf is NaN.
    expect_values(v, {0.0, 0.0, 0.0, nan_, nan_, nan_, 0.0, 0.0}, "minus itself");
}

// The one-by-one order, written out over plain indices into one storage.
void one_by_one(std::vector<double> &s, int rows, int cols, int a_at, int b_at, bool add)
{
    // Order matters once the ranges overlap: an element written in one step may be the operand
    // read in a later one.
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < rows; r++) {
            size_t i = a_at + c * rows + r, j = b_at + c * rows + r;
            s[i] = add ? s[i] + s[j] : s[i] - s[j];
        }
}

TEST(matx_elementwise, overlapping_views_see_every_earlier_write)
{
    // The worked case: a over the last three, b over the first three.
    std::vector<double> s = {1, 2, 3, 4};
    view_ptr last(mx_from_vector(s.data() + 1, 3, 1)), first(mx_from_vector(s.data(), 3, 1));
    // Each sum reads the one before: 2+1=3, 3+3=6, 4+6=10. Working from the old values would give
    // 3, 5, 7.
    mx_add_matrix(last.get(), first.get());
    EXPECT_EQ(s, (std::vector<double>{1, 3, 6, 10}));
    s = {1, 2, 3, 4};
    // Likewise 2-1=1, 3-1=2, 4-2=2, where the old values would give 1, 1, 1.
    mx_sub_matrix(last.get(), first.get());
    EXPECT_EQ(s, (std::vector<double>{1, 1, 2, 2}));

    // Random shapes and offsets in one shared block, both operations,
    // against the one-by-one order bit for bit.
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> side(1, 9), offset(0, 40);
    std::uniform_real_distribution<double> value(-100, 100);
    for (int trial = 0; trial < 400; trial++) {
        int rows = side(rng), cols = side(rng), a_at = offset(rng), b_at = offset(rng);
        bool add = trial % 2 == 0;
        // The furthest view starts at 40 and holds 9 x 9 = 81 elements, so it ends exactly at the
        // end of the block.
        std::vector<double> got(40 + 81), want;
        for (double &x : got)
            x = value(rng);
        want = got;
        view_ptr a(mx_from_vector(got.data() + a_at, rows, cols));
        view_ptr b(mx_from_vector(got.data() + b_at, rows, cols));
        if (add)
            mx_add_matrix(a.get(), b.get());
        else
            mx_sub_matrix(a.get(), b.get());
        one_by_one(want, rows, cols, a_at, b_at, add);
        // Comparing the whole block also catches writes outside a.
        ASSERT_TRUE(same_bits(got, want)) << rows << "x" << cols << " a at " << a_at << ", b at "
                                          << b_at << (add ? " add" : " sub");
    }
}

}  // namespace
