// max_filter: the window examples one by one, then bit-for-bit agreement with
// the straightforward reference over random shapes, sides and special values.
#include <gtest/gtest.h>

#include "huge_pages.h"
#include "matx_test_util.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "greyDilate/max_filter.h"
#include "mex.h"
#include "reference/max_filter_ref.h"
#include "runtime/rt_pages.h"
#include "vector_variants.h"

namespace {

const double nan_q = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Columns `gap` doubles apart (none by default), every element and gap
// holding fill at first.
struct image : gapped_image {
    image(int r, int c, double fill, int gap = 0) : gapped_image(r, c, fill, gap) {}
};

using owned = view_ptr;

// The kernel as shipped (max_filter), and each vector variant
// (max_filter_with), in the same binary on the same inputs.
const int shipped = -1;
const std::vector<int> variants = [] {
    std::vector<int> all = {shipped};
    for (rt_vector v : vector_variants())
        all.push_back(v);
    return all;
}();
const char *variant_name(int v)
{
    return v == shipped ? "as shipped" : rt_vector_name(rt_vector(v));
}

// Runs the kernel into an output of the input's shape (which it must write
// whole).
void run_fast(image &in, image &out, int side, int variant = shipped)
{
    owned scratch(max_filter_scratch(in.rows, in.cols, side));
    ASSERT_NE(scratch, nullptr);
    if (variant == shipped)
        max_filter(&in.view, &out.view, scratch.get(), side);
    else
        max_filter_with(&in.view, &out.view, scratch.get(), side, rt_vector(variant), NULL);
}

void run_ref(image &in, image &out, int side)
{
    max_filter_ref(&in.view, &out.view, side);
}

// ---- the definition's examples --------------------------------------------

struct shape_case {
    int rows, cols, side;
};

// Increasing values put the window maximum at its bottom-right element,
// decreasing values at its top-left: together they pin the window's extent.
// Input rows and columns outside s - s/2 .. M - 2 - s/2 are then set huge
// and must change nothing; the band must be +0 where the output was the
// sentinel.
class window_extent : public ::testing::TestWithParam<shape_case> {};

TEST_P(window_extent, reach_band_and_unread_input)
{
    const shape_case k = GetParam();
    const int s = k.side, lo = s - s / 2, hi_r = k.rows - 2 - s / 2, hi_c = k.cols - 2 - s / 2;
    for (int sign : {1, -1}) {
        image in(k.rows, k.cols, 0.0, 3), out(k.rows, k.cols, sentinel);
        for (int c = 0; c < k.cols; c++)
            for (int r = 0; r < k.rows; r++) {
                const bool read = r >= lo && r <= hi_r && c >= lo && c <= hi_c;
                in.at(r, c) = read ? sign * (100.0 * r + c) : 1e300;
            }
        run_fast(in, out, s);
        for (int c = 0; c < k.cols; c++)
            for (int r = 0; r < k.rows; r++) {
                const bool computed = r >= s && r < k.rows - s && c >= s && c < k.cols - s;
                if (!computed) {
                    EXPECT_EQ(bits(out.at(r, c)), bits(0.0)) << r << "," << c;
                    continue;
                }
                const int d = sign > 0 ? s - 1 - s / 2 : -(s / 2);
                EXPECT_EQ(out.at(r, c), sign * (100.0 * (r + d) + (c + d))) << r << "," << c;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(examples, window_extent,
                         ::testing::Values(shape_case{10, 10, 3},  // rows/cols 3..6
                                           shape_case{5, 5, 2},    // only (2,2): rows 1..2
                                           shape_case{10, 10, 4},  // (4,4): rows 2..5
                                           shape_case{7, 7, 3},    // only (3,3)
                                           shape_case{6, 100, 3},  // M = 2 side: nothing
                                           shape_case{100, 6, 3},  // N = 2 side: nothing
                                           shape_case{9, 12, 1},   // the copy
                                           shape_case{41, 37, 6},  // even, several blocks
                                           shape_case{4300, 9, 3}  // several strips
                                           ));

TEST(max_filter, side_one_is_a_clamped_copy)
{
    const double in_v[] = {3.5, nan_q, -1e6, -2e6, -inf, -0.0, 0.0, inf, 4.9e-324, -1e6 + 1e-10};
    const double want[] = {3.5, -1e6, -1e6, -1e6, -1e6, -0.0, 0.0, inf, 4.9e-324, -1e6 + 1e-10};
    image in(3, 12, 7.0), out(3, 12, sentinel);
    for (int k = 0; k < 10; k++)
        in.at(1, k + 1) = in_v[k];
    run_fast(in, out, 1);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(bits(out.at(1, k + 1)), bits(want[k])) << k;
    EXPECT_EQ(bits(out.at(1, 0)), bits(0.0));
    EXPECT_EQ(bits(out.at(1, 11)), bits(0.0));
}

TEST(max_filter, nothing_to_compute_gives_zeros_and_needs_no_scratch)
{
    const shape_case cases[] = {{10, 10, 0}, {10, 10, -1}, {10, 10, INT_MIN}, {10, 10, 5},
                                {11, 10, 5}, {0, 0, 3},    {50, 50, 40000},   {3, 3, INT_MAX}};
    for (const shape_case &k : cases) {
        owned scratch(max_filter_scratch(k.rows, k.cols, k.side));
        ASSERT_NE(scratch, nullptr);
        EXPECT_EQ(scratch->rows, 0) << k.side;
        EXPECT_EQ(scratch->cols, 0) << k.side;
        image in(k.rows, k.cols, 1.0, 2), out(k.rows, k.cols, sentinel, 2);
        max_filter(&in.view, &out.view, scratch.get(), k.side);
        for (int c = 0; c < k.cols; c++)
            for (int r = 0; r < k.rows + 2; r++)
                ASSERT_EQ(bits(out.store[(size_t)c * out.ld + r]),
                          bits(r < k.rows ? 0.0 : sentinel))
                    << k.side;
    }
}

TEST(max_filter, scratch_stays_strip_sized)
{
    owned scratch(max_filter_scratch(2048, 2048, 1000));
    ASSERT_NE(scratch, nullptr);
    EXPECT_LE(int64_t(scratch->rows) * scratch->cols, int64_t(2048) * 2048 / 8);
    owned small(max_filter_scratch(2048, 2048, 3));
    ASSERT_NE(small, nullptr);
    EXPECT_LE(int64_t(small->rows) * small->cols, int64_t(64) * 1024);
    owned copy(max_filter_scratch(2048, 2048, 1));  // side 1 needs no buffers
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(int64_t(copy->rows) * copy->cols, 0);
}

#if defined(__GLIBC__)
// A scratch that can hold a huge page is advised to huge pages before the
// filter writes it (the heap told to map every block above 1 MiB afresh, as
// it does by itself until frees raise its threshold).
TEST(max_filter, large_scratch_on_huge_pages)
{
    std::string why = huge_pages_unseen();
    if (!why.empty())
        GTEST_SKIP() << why;
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    owned scratch(max_filter_scratch(4096, 2048, 201));
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ASSERT_NE(scratch, nullptr);
    const size_t n = size_t(scratch->rows) * size_t(scratch->cols);
    ASSERT_GT(n * sizeof(double), 2 * RT_HUGE_PAGE_BYTES) << "no longer a test of a large scratch";
    EXPECT_TRUE(mapping_of(scratch->data[0] + n / 2).advised);
}
#endif

// A 3 x 3 window, the only computed element of a 7 x 7 image (input rows and
// columns 2..4), given in scan order: columns outer, rows inner.
struct window_case {
    const char *what;
    double w[9];
    double want;
};

TEST(max_filter, window_contents)
{
    const window_case cases[] = {
        {"NaN and 5", {nan_q, 5, nan_q, 1, nan_q, -3, nan_q, 2, nan_q}, 5},
        {"only NaN", {nan_q, nan_q, nan_q, nan_q, nan_q, nan_q, nan_q, nan_q, nan_q}, -1e6},
        {"all -2e6", {-2e6, -2e6, -2e6, -2e6, -2e6, -2e6, -2e6, -2e6, -2e6}, -1e6},
        {"all -inf", {-inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf, -inf}, -1e6},
        {"+inf", {1, 2, 3, 4, inf, 6, nan_q, 8, 9}, inf},
        {"-0 first", {-5, -0.0, -5, -5, 0.0, -5, 0.0, -5, -5}, -0.0},
        {"+0 first", {-5, 0.0, -5, -5, -0.0, -5, -0.0, -5, -5}, 0.0},
        {"-0 first, column order", {-5, -5, -7, -0.0, -5, -5, 0.0, -9, -5}, -0.0},
        {"zeros after NaN", {nan_q, nan_q, -0.0, 0.0, nan_q, -0.0, 0.0, nan_q, -1e7}, -0.0},
        {"-1e6 and +0", {-1e6, -1e6, 0.0, -1e6, -0.0, -1e6, -1e6, -1e6, -1e6}, 0.0},
    };
    for (const window_case &k : cases) {
        image in(7, 7, 1e300), out(7, 7, sentinel);
        for (int l = 0; l < 3; l++)
            for (int q = 0; q < 3; q++)
                in.at(2 + q, 2 + l) = k.w[3 * l + q];
        run_fast(in, out, 3);
        EXPECT_EQ(bits(out.at(3, 3)), bits(k.want)) << k.what;
    }
}

// ---- differential ---------------------------------------------------------

const double specials[] = {
    0.0,
    -0.0,
    nan_q,
    -nan_q,
    from_bits(0x7ff8000000000123ULL),
    from_bits(0xfff0000000000001ULL),
    inf,
    -inf,
    -1e6,
    std::nextafter(-1e6, -inf),
    std::nextafter(-1e6, 0.0),
    -2e6,
    4.9e-324,
    -4.9e-324,
    2.2e-308,
    -1e-310,
    1e308,
    -1e308,
    std::numeric_limits<double>::max(),
    1.0,
    -1.0,
};

// Value mixes: 0 everything; 1 only signed zeros and NaN (the tie rule);
// 2 only signed zeros; 3 near and below the start value; 4 full precision.
double draw(std::mt19937_64 &rng, int mix)
{
    std::uniform_int_distribution<int> pick(0, 99);
    const int p = pick(rng);
    switch (mix) {
    case 0:
        if (p < 35)
            return specials[size_t(p) % (sizeof specials / sizeof *specials)];
        return double(int(pick(rng) % 7) - 3);
    case 1:
        return p < 40 ? 0.0 : p < 80 ? -0.0 : p < 90 ? nan_q : -nan_q;
    case 2:
        return p < 50 ? 0.0 : -0.0;
    case 3:
        return p < 30   ? -1e6
               : p < 50 ? -2e6
               : p < 60 ? std::nextafter(-1e6, 0.0)
               : p < 70 ? -inf
               : p < 80 ? nan_q
               : p < 85 ? -0.0
                        : -1e6 - p;
    default:
        if (p < 5)
            return nan_q;
        return std::uniform_real_distribution<double>(-1e3, 1e3)(rng);
    }
}

// Each variant against the reference on this input.
void expect_same_on(image &in, int side, int mix)
{
    const int rows = in.rows, cols = in.cols;
    // The kernel writes its whole output, the reference what it computes
    // into a cleared one (as the host makes it); the gaps keep the sentinel.
    image ref(rows, cols, sentinel);
    clear_elements(ref);
    run_ref(in, ref, side);
    for (int v : variants) {
        image fast(rows, cols, sentinel);
        run_fast(in, fast, side, v);
        ASSERT_TRUE(same_bits(fast, ref)) << rows << " x " << cols << ", side " << side << ", mix "
                                          << mix << ", " << variant_name(v);
    }
}

void expect_same_as_reference(int rows, int cols, int side, int mix, std::mt19937_64 &rng)
{
    image in(rows, cols, 0.0, int(rng() % 3));
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < rows; r++)
            in.at(r, c) = draw(rng, mix);
    expect_same_on(in, side, mix);
}

TEST(max_filter, matches_reference_on_random_shapes)
{
    std::mt19937_64 rng(20261222);
    for (int n = 0; n < 1500; n++) {
        const int side = 1 + int(rng() % 12);
        const int rows = int(rng() % 61), cols = int(rng() % 61);
        expect_same_as_reference(rows, cols, side, int(rng() % 5), rng);
    }
}

TEST(max_filter, matches_reference_at_the_band_limits)
{
    std::mt19937_64 rng(7);
    for (int side = 1; side <= 12; side++)
        for (int dr = -1; dr <= 3; dr++)
            for (int dc = -1; dc <= 3; dc++)
                for (int mix = 0; mix < 5; mix++)
                    expect_same_as_reference(2 * side + dr, 2 * side + dc + int(rng() % 2), side,
                                             mix, rng);
}

TEST(max_filter, matches_reference_on_large_sides_and_many_strips)
{
    std::mt19937_64 rng(99);
    // Strips are thousands of rows tall (fewer for large sides): the last
    // three shapes need more than one.
    const shape_case cases[] = {{250, 230, 40}, {250, 230, 100}, {250, 230, 41},  {240, 250, 119},
                                {4200, 8, 3},   {4400, 11, 4},   {2500, 241, 119}};
    for (const shape_case &k : cases)
        for (int mix : {0, 1, 4})
            expect_same_as_reference(k.rows, k.cols, k.side, mix, rng);
}

// The sides whose vertical pass doubles down each column where the variant
// does so (AVX2: 7), the others of the strip driver around them: output rows just
// below, at and past multiples of the stretch the passes advance by (256),
// a tail shorter than a vector, and columns past the last group of four.
TEST(max_filter, matches_reference_down_long_columns)
{
    std::mt19937_64 rng(31);
    for (int side : {5, 6, 7, 8})
        for (int t : {255, 256, 257, 515}) {
            for (int mix : {1, 2, 4})
                expect_same_as_reference(2 * side + t, 2 * side + 6, side, mix, rng);
            // Rising down each column, every column higher than the one
            // before: each window's maximum is its last row, each row
            // decides some window.
            image in(2 * side + t, 2 * side + 6, 0.0);
            for (int c = 0; c < in.cols; c++)
                for (int r = 0; r < in.rows; r++)
                    in.at(r, c) = r + 1e4 * c;
            expect_same_on(in, side, -1);
        }
}

// The sides that AVX-512 doubles down each column in registers: at and
// around each power of two (where the levels kept in registers, up to 64,
// and the passes over scratch past them change), and at each number of
// whole vectors by which a window's second range starts past its first
// (up to side 127 the windows come from the newest vectors kept in
// registers), with every remainder of the column's length by a vector (the
// last vector of a column read in part), one output row, and a column of
// several thousand rows.  Rising and falling columns put each window's
// maximum at its last and at its first row.
TEST(max_filter, matches_reference_at_the_doubling_levels)
{
    std::mt19937_64 rng(47);
    for (int side : {7,  8,  9,  15, 16, 17, 24, 31,  32,  33,  40,  47,  51, 56,
                     63, 64, 65, 72, 80, 88, 96, 104, 112, 120, 127, 128, 129})
        for (int t : {1, 2, 3, 4, 5, 6, 7, 8, 61, 2100}) {
            if (t > 61 && side % 16 != 1)
                continue;
            const int rows = 2 * side + t, cols = 2 * side + 5 + t % 3;
            for (int mix : {1, 3, 4})
                expect_same_as_reference(rows, cols, side, mix, rng);
            for (double slope : {1.0, -1.0}) {
                image in(rows, cols, 0.0);
                for (int c = 0; c < cols; c++)
                    for (int r = 0; r < rows; r++)
                        in.at(r, c) = slope * r + 1e4 * c;
                expect_same_on(in, side, -1);
            }
        }
}

// Outputs of several megabytes, which the x86 variants write past the caches
// where the columns are aligned alike (rows a multiple of the vector): the
// rows before the first aligned one and after the last, at the sides folded
// directly (groups of four columns, the columns after the last group) and
// at larger ones (every kind of output column of the strip driver).
TEST(max_filter, matches_reference_on_large_outputs)
{
    std::mt19937_64 rng(5);
    const shape_case cases[] = {{1032, 1023, 3}, {1028, 1030, 2}, {1036, 1025, 4},
                                {1030, 1027, 3}, {1032, 1029, 5}, {1028, 1026, 6},
                                {1032, 1023, 7}, {1028, 1030, 9}, {1030, 1027, 8}};
    int mix = 0;
    for (const shape_case &k : cases)
        expect_same_as_reference(k.rows, k.cols, k.side, (mix++ % 2) ? 4 : 1, rng);
}

// Random values of every kind (mix 1) into in.
void random_values(image &in, std::mt19937_64 &rng)
{
    for (int c = 0; c < in.cols; c++)
        for (int r = 0; r < in.rows; r++)
            in.at(r, c) = draw(rng, 1);
}

// The stop check, asked every few columns of each strip: a check that says
// stop from its n-th call on ends the filter with RT_STOPPED (it holds no
// memory of its own), one that never says stop changes no bit.

TEST(max_filter, stops_when_asked)
{
    std::mt19937_64 rng(31);
    const shape_case cases[] = {{300, 200, 3}, {300, 200, 9}, {5000, 60, 25}};
    for (const shape_case &k : cases) {
        image in(k.rows, k.cols, 0.0), ref(k.rows, k.cols, sentinel);
        random_values(in, rng);
        clear_elements(ref);
        run_ref(in, ref, k.side);
        owned scratch(max_filter_scratch(k.rows, k.cols, k.side));
        for (rt_vector v : vector_variants()) {
            SCOPED_TRACE(testing::Message() << "side " << k.side << ", " << variant_name(v));
            stop_after never = never_stop();
            rt_stop stop = {stop_from_nth, &never};
            image full(k.rows, k.cols, sentinel);
            ASSERT_EQ(max_filter_with(&in.view, &full.view, scratch.get(), k.side, v, &stop),
                      RT_DONE);
            ASSERT_TRUE(same_bits(full, ref));
            const long asked = never.calls;
            ASSERT_GT(asked, 4) << "the check is hardly asked";
            for (long at : {0L, asked / 2, asked - 1}) {
                stop_after s = {0, at};
                stop.ctx = &s;
                image out(k.rows, k.cols, sentinel);
                EXPECT_EQ(max_filter_with(&in.view, &out.view, scratch.get(), k.side, v, &stop),
                          RT_STOPPED);
                EXPECT_EQ(s.calls, at + 1);
            }
        }
    }
}

#ifdef TESTHOST_HEAP_REFUSAL
// A heap with room only for small blocks: the scratch comes with shorter
// strips, and the bits stay; with no room at all, no scratch.
TEST(max_filter, scratch_shrinks_where_large_blocks_are_refused)
{
    std::mt19937_64 rng(32);
    const shape_case cases[] = {{2000, 300, 9}, {400, 350, 41}};
    for (const shape_case &k : cases) {
        // The bits with all the scratch asked for (the other tests compare
        // those with the reference).
        image in(k.rows, k.cols, 0.0), ref(k.rows, k.cols, sentinel);
        random_values(in, rng);
        owned roomy(max_filter_scratch(k.rows, k.cols, k.side));
        max_filter(&in.view, &ref.view, roomy.get(), k.side);
        th_fail_heap_above(64 << 10);
        owned scratch(max_filter_scratch(k.rows, k.cols, k.side));
        long refused = th_heap_refused();
        th_fail_heap_above(0);
        ASSERT_NE(scratch, nullptr);
        EXPECT_GT(refused, 0);
        EXPECT_LT(scratch->rows, roomy->rows);
        for (int v : variants) {
            image fast(k.rows, k.cols, sentinel);
            if (v == shipped)
                max_filter(&in.view, &fast.view, scratch.get(), k.side);
            else
                max_filter_with(&in.view, &fast.view, scratch.get(), k.side, rt_vector(v), NULL);
            EXPECT_TRUE(same_bits(fast, ref)) << "side " << k.side << ", " << variant_name(v);
        }
    }
    th_fail_heap_after(0);
    owned none(max_filter_scratch(400, 350, 41));
    th_fail_heap_after(-1);
    EXPECT_EQ(none, nullptr);
}
#endif

}  // namespace
