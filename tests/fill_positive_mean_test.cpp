// fill_positive_mean: the worked examples, then bit-for-bit agreement with the
// straightforward reference over random shapes, sizes and data of every kind,
// with each data kind checked to take the computation path it is meant for,
// as shipped and in each vector variant; then each path on its own.
#include <gtest/gtest.h>

#include "huge_pages.h"
#include "matx_test_util.h"

#include <climits>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fillVoids/fill/plan.h"
#include "fillVoids/fill_positive_mean.h"
#include "mex.h"
#include "reference/fill_positive_mean_ref.h"
#include "reference/ref_side.h"
#include "runtime/rt_side.h"
#include "vector_variants.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan_q = std::numeric_limits<double>::quiet_NaN();

// Columns three doubles apart, every element and gap the sentinel at first.
struct image : gapped_image {
    image(int r, int c, int g = 3) : gapped_image(r, c, sentinel, g) {}
};

void fill_from(image &im, const std::vector<double> &row_major)
{
    for (int i = 0; i < im.rows; i++)
        for (int j = 0; j < im.cols; j++)
            im.at(i, j) = row_major[(size_t)i * im.cols + j];
}

// ---- the worked examples ---------------------------------------------------

struct example {
    int rows, cols;
    std::vector<double> in;  // row major
    double size;
    std::vector<double> want;  // row major
};

// No positive value in the neighbourhood: +0 (the output starts as the sentinel).
const double Z = 0.0;

class Examples : public ::testing::TestWithParam<example> {};

TEST_P(Examples, GiveTheWorkedResult)
{
    const example &ex = GetParam();
    image in(ex.rows, ex.cols), out(ex.rows, ex.cols);
    fill_from(in, ex.in);
    std::vector<double> before = in.store;
    fill_positive_mean(&in.view, &out.view, ex.size);
    image want(ex.rows, ex.cols);
    fill_from(want, ex.want);
    EXPECT_TRUE(same_bits(out, want)) << "size " << ex.size;
    EXPECT_EQ(0, std::memcmp(before.data(), in.store.data(), before.size() * sizeof(double)));
}

const std::vector<double> three = {3, 0, 0, 0, 6, 0, 0, 0, -1};
const std::vector<double> three_pos = {3, Z, Z, Z, 6, Z, Z, Z, Z};

INSTANTIATE_TEST_SUITE_P(
    Table, Examples,
    ::testing::Values(
        example{3, 3, three, 3, {4.5, 4.5, 6, 4.5, 4.5, 6, 6, 6, 6}},
        example{3, 3, three, 1, three_pos}, example{3, 3, three, 0, three_pos},
        example{3, 3, three, -2, three_pos}, example{3, 3, three, 4, std::vector<double>(9, 4.5)},
        example{3, 3, three, -3, std::vector<double>(9, Z)},
        example{1, 4, {0, 2, 0, 4}, 3, {2, 2, 3, 4}},
        // The thin path's worked example: both rows read rows 0..1.
        example{2,
                6,
                {1, 0, 2, 4, 0, 3, -1, 5, 0, 0, 6, nan_q},
                3,
                {3, 8.0 / 3, 11.0 / 3, 4, 13.0 / 3, 4.5, 3, 8.0 / 3, 11.0 / 3, 4, 13.0 / 3, 4.5}},
        // No positive value anywhere: all +0.
        example{2, 3, {0, -1, nan_q, -inf, -0.0, 0}, 5, std::vector<double>(6, Z)},
        // +Inf counts and wins; -Inf, NaN and -0 never count.
        example{1, 5, {1, inf, 0, 2, 3}, 3, {inf, inf, inf, 2.5, 2.5}},
        example{1, 5, {-inf, nan_q, -0.0, 4, 0}, 3, {Z, Z, 4, 4, 4}},
        // A neighbourhood beyond the image: the mean of all positives.
        example{2, 2, {1, 2, 0, 6}, 99, {3, 3, 3, 3}},
        // NaN, infinite and too large sizes give all +0.
        example{1, 2, {1, 2}, nan_q, {Z, Z}}, example{1, 2, {1, 2}, inf, {Z, Z}},
        example{1, 2, {1, 2}, 2147483648.0, {Z, Z}}));

TEST(EmptyShapes, TouchNothing)
{
    for (auto shape : {std::pair<int, int>{0, 5}, {4, 0}, {0, 0}}) {
        image in(shape.first, shape.second), out(shape.first, shape.second);
        std::vector<double> before = out.store;
        fill_positive_mean(&in.view, &out.view, 3);
        EXPECT_EQ(0, std::memcmp(before.data(), out.store.data(), before.size() * sizeof(double)));
    }
}

// ---- which path a data set takes --------------------------------------------

// Straight from the definition: the largest 2^e dividing every positive finite
// value, the total of them in units of 2^e, and whether that total is below
// 2^53 with total * 2^e finite.
bool qualifies_for_shortcut(const image &im)
{
    int e = 2000;
    for (int j = 0; j < im.cols; j++)
        for (int i = 0; i < im.rows; i++) {
            double x = im.table[j][i];
            if (x > 0 && x < inf) {
                int q = std::ilogb(x);  // lowest set bit: shift until odd
                while (std::ldexp(x, -q) != std::floor(std::ldexp(x, -q)))
                    q--;
                while (std::fmod(std::ldexp(x, -q), 2.0) == 0)
                    q++;
                e = q < e ? q : e;
            }
        }
    if (e == 2000)
        return true;
    unsigned __int128 total = 0;
    for (int j = 0; j < im.cols; j++)
        for (int i = 0; i < im.rows; i++) {
            double x = im.table[j][i];
            if (x > 0 && x < inf)
                total += (unsigned __int128)std::ldexp(x, -e);
        }
    if (total >= ((unsigned __int128)1 << 53))
        return false;
    return std::isfinite(std::ldexp((double)(uint64_t)total, e));
}

// ---- differential ------------------------------------------------------------

enum data_kind {
    INTEGER,
    SINGLE,
    FULL,
    SPECIAL,
    INTEGER_ONE_BREAK,
    HUGE_SUMS,
    INTEGER_INF,
    SINGLE_TO_ZERO
};

struct rng {
    std::mt19937_64 g;
    explicit rng(uint64_t seed) : g(seed) {}
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
    int pick(int n) { return (int)(g() % (uint64_t)n); }
};

double special_value(rng &r)
{
    static const double pool[] = {0.0,
                                  -0.0,
                                  nan_q,
                                  from_bits(0xfff8000000001234ULL),
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::denorm_min(),
                                  3 * std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  from_bits(0x000fffffffffffffULL),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::max() / 3,
                                  1e308,
                                  -1e308,
                                  -1.0,
                                  1.0,
                                  0.1,
                                  1e-300};
    switch (r.pick(3)) {
    case 0:
        return pool[r.pick((int)(sizeof pool / sizeof pool[0]))];
    case 1:
        return r.uniform(-1, 10);
    default:
        return from_bits(r.g());  // any pattern: NaNs, subnormals, huge
    }
}

double make_value(rng &r, data_kind kind)
{
    bool void_here = r.pick(10) == 0;
    switch (kind) {
    case INTEGER:
    case INTEGER_ONE_BREAK:
        return void_here ? 0.0 : (double)(500 + r.pick(4501));
    case SINGLE:
        return void_here ? -0.0 : (double)(float)r.uniform(0.5, 5.0);
    case SINGLE_TO_ZERO:
        // Single precision reaching down to 0: whole units of 2^-149, too
        // many of them once the image is large.
        return void_here ? 0.0 : (double)(float)r.uniform(0.0, 1.0);
    case FULL:
        return void_here ? 0.0 : r.uniform(0.0, 1.0);
    case INTEGER_INF: {
        // Integer data whose voids are every kind of non-positive value, with
        // some +Inf: the infinities are counted apart from the sums.
        static const double odd[] = {inf, inf, -inf, nan_q, -0.0, -7.0};
        return r.pick(25) == 0 ? odd[r.pick(6)] : void_here ? 0.0 : (double)(1 + r.pick(99));
    }
    case HUGE_SUMS:
        return void_here ? 0.0 : std::ldexp(1.0 + r.pick(8), 1020 + r.pick(3));
    default:
        return special_value(r);
    }
}

// Every element of in drawn for kind, column by column.
void fill_random(image &in, rng &r, data_kind kind)
{
    for (int j = 0; j < in.cols; j++)
        for (int i = 0; i < in.rows; i++)
            in.at(i, j) = make_value(r, kind);
}

const double edge_sizes[] = {
    -3, -2.6, -2.5, -2, -1, 0,     0.5, 1,    1.49,         1.5,          2,   2.5,
    3,  3.5,  4,    5,  7,  nan_q, inf, -inf, 2147483648.0, 2147483647.5, 1e9, 2147483646.0};

double random_size(rng &r, int rows, int cols)
{
    int big = rows > cols ? rows : cols;
    switch (r.pick(4)) {
    case 0:
        return edge_sizes[r.pick((int)(sizeof edge_sizes / sizeof edge_sizes[0]))];
    case 1:
        return (double)r.pick(2 * big + 6) + (r.pick(2) ? 0.5 : 0.0);  // up to beyond the image
    default:
        return (double)r.pick(12);
    }
}

// Whether vector code v, where this processor runs it, has the exact stream
// (and the stores past the cache): AVX2 and AVX-512.
bool exact_stream_in(rt_vector v)
{
    v = rt_vector_usable(v);
    return v == RT_VECTOR_AVX2 || v == RT_VECTOR_AVX512;
}

// The kernel as it ships (fill_positive_mean itself), and with each vector
// variant on strips short enough that every image has several, the AVX2 and
// AVX-512 ones writing past the cache at every output size.
struct config {
    std::string name;
    bool shipping;
    fill_options opt;
};

std::vector<config> configs()
{
    const fill_options shipped = fill_default_options();
    std::vector<config> all = {{"as shipped", true, shipped}};
    for (rt_vector v : vector_variants()) {
        fill_options o = shipped;
        o.vector = v;
        o.ring_bytes = 4096;
        o.bypass_bytes = 0;
        all.push_back(
            {std::string(rt_vector_name(v)) + ", short strips, stores past the cache where it can",
             false, o});
    }
    return all;
}

void run(const config &cfg, const matx *in, matx *out, double size)
{
    if (cfg.shipping)
        fill_positive_mean(in, out, size);
    else
        fill_positive_mean_with(in, out, size, &cfg.opt);
}

// Run the reference and every configuration on the same data and size: each
// configuration into an output of the sentinel (it must write every
// element), the reference into a cleared one (as the host makes it); the
// gaps keep the sentinel in all.
void check_case(image &in, double size, const char *what)
{
    image want(in.rows, in.cols);
    clear_elements(want);
    std::vector<double> before = in.store;
    fill_positive_mean_ref(&in.view, &want.view, size);
    for (const config &cfg : configs()) {
        image got(in.rows, in.cols);
        run(cfg, &in.view, &got.view, size);
        ASSERT_TRUE(same_bits(got, want))
            << what << ", " << cfg.name << ": " << in.rows << "x" << in.cols << " size " << size;
        ASSERT_EQ(0, std::memcmp(before.data(), in.store.data(), before.size() * sizeof(double)));
    }
}

struct kind_case {
    data_kind kind;
    bool shortcut;  // the path the data must take
    const char *name;
};

void PrintTo(const kind_case &kc, std::ostream *os)
{
    *os << kc.name;
}

class Differential : public ::testing::TestWithParam<kind_case> {};

TEST_P(Differential, MatchesReferenceBitForBit)
{
    const kind_case &kc = GetParam();
    rng r(0x5eed0000u + (uint64_t)kc.kind);
    int checked = 0;
    for (int trial = 0; trial < 120; trial++) {
        int rows = r.pick(8) == 0 ? r.pick(3) : 1 + r.pick(60);
        int cols = r.pick(8) == 0 ? r.pick(3) : 1 + r.pick(60);
        image in(rows, cols);
        fill_random(in, r, kc.kind);
        if (kc.kind == INTEGER_ONE_BREAK && rows * cols > 0)
            in.at(r.pick(rows), r.pick(cols)) = 0.1;
        if (rows * cols >= 20 && kc.kind != SPECIAL) {
            // The data set must really take the path this case is about.
            ASSERT_EQ(kc.shortcut, qualifies_for_shortcut(in)) << kc.name;
            checked++;
        }
        for (int s = 0; s < 3; s++)
            check_case(in, random_size(r, rows, cols), kc.name);
    }
    if (kc.kind != SPECIAL) {
        EXPECT_GT(checked, 50);
    }
}

std::string kind_name(const ::testing::TestParamInfo<kind_case> &info)
{
    static const char *const names[] = {"Integer",  "Single", "Full",      "Special",
                                        "OneBreak", "Huge",   "IntegerInf"};
    return names[info.param.kind];
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Differential,
    ::testing::Values(kind_case{INTEGER, true, "integer"}, kind_case{SINGLE, true, "single"},
                      kind_case{FULL, false, "full precision"},
                      kind_case{SPECIAL, false, "special values"},
                      kind_case{INTEGER_ONE_BREAK, false, "integer with one 0.1"},
                      kind_case{HUGE_SUMS, false, "sums beyond the largest double"},
                      kind_case{INTEGER_INF, true, "integer with infinities"}),
    kind_name);

// ---- the exact shortcut at its bound ----------------------------------------

bool is_exact_path(fill_path p)
{
    return p == FILL_PATH_EXACT_BOX || p == FILL_PATH_EXACT_STREAM;
}

// Every configuration against the reference as check_case does, each also
// asked which path computed its result: one of the exact paths exactly when
// `exact`, else the ordered sums.
void check_bound_case(image &in, double size, bool exact, const char *what)
{
    image want(in.rows, in.cols);
    clear_elements(want);
    fill_positive_mean_ref(&in.view, &want.view, size);
    for (const config &cfg : configs()) {
        fill_options opt = cfg.opt;
        fill_path taken = FILL_PATH_CHOSEN;
        opt.taken = &taken;
        image got(in.rows, in.cols);
        ASSERT_EQ(fill_positive_mean_with(&in.view, &got.view, size, &opt), RT_DONE);
        SCOPED_TRACE(testing::Message() << what << ", " << cfg.name << ": " << in.rows << "x"
                                        << in.cols << " size " << size << ", path " << taken);
        ASSERT_EQ(is_exact_path(taken), exact);
        ASSERT_TRUE(same_bits(got, want));
    }
}

// An image of whole multiples of 2^e, many of them odd, whose units total
// exactly `total`: a void (0, -1, NaN) at every seventh element, the other
// values about equal, drawn at random, the last one making up the rest.
void fill_units(image &in, rng &r, int e, uint64_t total)
{
    const double voids[] = {0.0, -1.0, nan_q};
    int n = 0;
    for (int k = 0; k < in.rows * in.cols; k++)
        n += k % 7 != 3;
    const int64_t base = (int64_t)(total / (uint64_t)n), spread = (int64_t)1 << 30;
    uint64_t sum = 0;
    int left = n;
    for (int j = 0; j < in.cols; j++)
        for (int i = 0; i < in.rows; i++) {
            int k = j * in.rows + i;
            if (k % 7 == 3) {
                in.at(i, j) = voids[k % 3];
                continue;
            }
            uint64_t units = --left == 0
                                 ? total - sum
                                 : (uint64_t)(base - spread + (int64_t)(r.g() % (2 * spread)));
            sum += units;
            in.at(i, j) = std::ldexp((double)units, e);
        }
}

// Totals of units straddling 2^53 (far enough below and above it for the
// estimate to decide, and within the estimate's error, where the exact count
// decides), units from subnormal to large, images large enough to reach the
// exact shortcut (not thin), windows small and covering the whole image:
// below 2^53 units the exact paths give the bits, from 2^53 on the ordered
// sums must, since a large window's sum then rounds.  A qualification more
// permissive than exact (2^53 + 1 units taken as exact, say) takes the
// wrong path here and, at the windows covering the image, gives other bits.
TEST(ShortcutBound, ExactBelowTwoTo53UnitsOrderedFromThere)
{
    const int64_t offsets[] = {-((int64_t)1 << 34), -((int64_t)1 << 32), -1, 0, 1,
                               (int64_t)1 << 32,    (int64_t)1 << 34};
    const int exponents[] = {0, -40, 60, -1074};
    const struct {
        int rows, cols;
        double size;
    } shapes[] = {{70, 66, 3}, {70, 66, 41}, {70, 66, 141}, {36, 33, 57}};
    rng r(253);
    for (int e : exponents)
        for (int64_t off : offsets) {
            const uint64_t total = ((uint64_t)1 << 53) + (uint64_t)off;
            for (const auto &sh : shapes) {
                image in(sh.rows, sh.cols);
                fill_units(in, r, e, total);
                ASSERT_EQ(qualifies_for_shortcut(in), off < 0);
                std::string what = "2^53 " + std::string(off < 0 ? "- " : "+ ") +
                                   std::to_string(off < 0 ? -off : off) + " units of 2^" +
                                   std::to_string(e);
                check_bound_case(in, sh.size, off < 0, what.c_str());
            }
        }
}

// Few units whose total is at or beyond the largest double: 64 x 64 images
// of 2^1011 (total 2^1023: exact), of 2^1012 (total 2^1024: ordered), and of
// 2^1011 with one value of 1.75 * 2^1023 (few units, total beyond the
// largest double: ordered).
TEST(ShortcutBound, TotalBeyondTheLargestDoubleIsOrdered)
{
    const struct {
        double value, odd;
        bool exact;
    } cases[] = {{std::ldexp(1.0, 1011), std::ldexp(1.0, 1011), true},
                 {std::ldexp(1.0, 1012), std::ldexp(1.0, 1012), false},
                 {std::ldexp(1.0, 1011), std::ldexp(1.75, 1023), false}};
    for (const auto &c : cases) {
        image in(64, 64);
        for (int j = 0; j < 64; j++)
            for (int i = 0; i < 64; i++)
                in.at(i, j) = c.value;
        in.at(40, 30) = c.odd;
        ASSERT_EQ(qualifies_for_shortcut(in), c.exact);
        for (double size : {3.0, 41.0, 129.0})
            check_bound_case(in, size, c.exact, "beyond the largest double");
    }
}

// The exact stream packs each count into its sum (w = f + K c, K a power of
// two the unit and the window set) where the values stay below a bound: the
// window's sum then stays below K and every packed sum is exact.  Whole
// numbers 1..9 (times `scale`) with voids, and a window-sized square of V at
// and beyond that bound, 2^(52 - ceil(log2 nb) - ceil(log2 nw)) for nb, nw
// the values of a window and its entering column, of a window: from twice
// the bound on a window's sum reaches K and the counts it carries are wrong
// unless the pass gives the packing up.  So is a value whose unit is finer
// than the first column's (where K came from), met early (at a check
// between columns) or in the last column (at the end), here also with the
// first column void; and one so much finer (2^-1070 among multiples of
// 2^10) that dividing it by the first column's unit leaves nothing, which
// then also rules the data out.  Each image also has windows holding no
// positive value (count 0: +0).
TEST(ShortcutBound, PackedSumsOnlyWithinTheirBounds)
{
    auto ceil_log2 = [](double n) {
        int k = 0;
        while (std::ldexp(1.0, k) < n)
            k++;
        return k;
    };
    const double fine = 3 + std::ldexp(1.0, -10), tiny = std::ldexp(1.0, -1070);
    rng r(77);
    for (double size : {3.0, 21.0}) {
        const int h = (int)size / 2;
        const double rows = 2.0 * h + 1;
        const int bound = 52 - ceil_log2(rows * (2 * h + 2)) - ceil_log2(rows * rows);
        const double limit = std::ldexp(1.0, bound);
        const struct {
            double value;     // of the square (0: none)
            double odd;       // a value of a finer unit (0: none)
            int odd_col;      // its column
            bool first_void;  // the first column all voids
            double scale;
            bool exact;
        } cases[] = {{limit - 1, 0, 0, false, 1, true}, {limit, 0, 0, false, 1, true},
                     {2 * limit, 0, 0, false, 1, true}, {8 * limit - 1, 0, 0, false, 1, true},
                     {0, fine, 10, false, 1, true},     {0, fine, 65, false, 1, true},
                     {0, fine, 65, true, 1, true},      {0, tiny, 10, false, 1024, false},
                     {0, tiny, 65, false, 1024, false}};
        for (const auto &c : cases) {
            image in(70, 66);
            for (int j = 0; j < in.cols; j++)
                for (int i = 0; i < in.rows; i++)
                    in.at(i, j) = (j == 0 && c.first_void) || r.pick(10) == 0
                                      ? 0.0
                                      : c.scale * (1 + r.pick(9));
            // Inside, and at the right edge (the last columns' quotients are
            // made apart).
            for (int j0 : {20, in.cols - (int)size})
                for (int j = j0; j < j0 + (int)size && c.value > 0; j++)
                    for (int i = 30; i < 30 + (int)size; i++)
                        in.at(i, j) = c.value;
            if (c.odd > 0)
                in.at(40, c.odd_col) = c.odd;
            // And a square of voids: windows holding no positive value.
            for (int j = 40; j < 42 + (int)size; j++)
                for (int i = 2; i < 4 + (int)size; i++)
                    in.at(i, j) = (i + j) % 3 == 0 ? 0.0 : (i + j) % 3 == 1 ? -1.0 : nan_q;
            // (qualifies_for_shortcut cannot count units of 2^-1070: the
            // others are 2^1083 of them at the least.)
            if (c.exact) {
                ASSERT_TRUE(qualifies_for_shortcut(in));
            }
            std::ostringstream what;
            what << "square of " << c.value << ", " << c.odd << " in column " << c.odd_col
                 << ", whole numbers times " << c.scale;
            check_bound_case(in, size, c.exact, what.str().c_str());
        }
    }
}

// ---- the size rule at its bounds ---------------------------------------------

// (int)(size + 0.5) toward zero, the smallest int where that is no int: at
// and beside each bound, the rule itself (the kernels' and the references')
// and the fill of a 3 x 3 image, which shows the half-width it used (0: the
// positives, 1: 3 x 3 means, from 2: the mean of all, negative: all +0).
TEST(SizeRule, AtEachBound)
{
    const double below_top = std::nextafter(2147483647.5, 0.0);
    const struct {
        double size;
        int side;
    } cases[] = {{2147483647.5, INT_MIN},
                 {below_top, 2147483647},
                 {2147483646.5, 2147483647},
                 {-2.5, -2},
                 {std::nextafter(-2.5, 0.0), -1},
                 {std::nextafter(-2.5, -3.0), -2},
                 {1.5, 2},
                 {std::nextafter(1.5, 0.0), 1},
                 {-1.5, -1},
                 {std::nextafter(-1.5, 0.0), 0},
                 {-2147483648.5, INT_MIN},
                 {std::nextafter(-2147483648.5, 0.0), -2147483647},
                 {-2147483649.5, INT_MIN},
                 {nan_q, INT_MIN},
                 {inf, INT_MIN},
                 {-inf, INT_MIN}};
    image in(3, 3);
    fill_from(in, three);
    const double canonical[] = {1, 3, 9};  // half 0, 1, and beyond the image
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << "size " << c.size);
        EXPECT_EQ(rt_side_from_size(c.size), c.side);
        EXPECT_EQ(ref_side_from_size(c.size), c.side);
        int half = c.side / 2;
        image want(3, 3), got(3, 3);
        clear_elements(want);
        if (half >= 0)
            fill_positive_mean_ref(&in.view, &want.view, canonical[half < 2 ? half : 2]);
        for (const config &cfg : configs()) {
            run(cfg, &in.view, &got.view, c.size);
            EXPECT_TRUE(same_bits(got, want)) << cfg.name;
        }
    }
}

// Larger images, so the strips and column groups of the fast code have
// interiors and remainders (the wide neighbourhoods split the rows into
// several strips), at the sizes the command is used with.
TEST(LargerImages, MatchReference)
{
    rng r(77);
    struct shape {
        int rows, cols;
        data_kind kind;
        double size;
    } shapes[] = {{300, 37, INTEGER, 51},
                  {517, 9, INTEGER, 15},
                  {97, 101, SINGLE, 5},
                  {130, 45, FULL, 15},
                  {64, 70, SPECIAL, 3},
                  {200, 13, FULL, 400},
                  {260, 31, INTEGER, 301},
                  {33, 250, FULL, 31},
                  {150, 40, INTEGER_INF, 401},
                  {150, 40, FULL, 401},
                  {150, 40, INTEGER, 401},
                  // Wide enough that the transformed columns are recomputed
                  // rather than kept.
                  {600, 80, INTEGER_INF, 141},
                  // Tall enough for several strips of rows in every pass.
                  {6100, 5, INTEGER, 5},
                  {6500, 3, INTEGER_INF, 7},
                  {6100, 6, SINGLE, 3},
                  {700, 9, FULL, 9},
                  {900, 4, SPECIAL, 5},
                  // Integers but for one value two thirds down a middle
                  // column: the exact pass gives up there, in a later strip,
                  // with part of the output written.
                  {6100, 40, INTEGER_ONE_BREAK, 5},
                  {3000, 41, INTEGER_ONE_BREAK, 31},
                  {2000, 64, SINGLE_TO_ZERO, 3},
                  // The ordered sums at the small sides, whose blocks store
                  // their quotients themselves: rows not a whole number of
                  // blocks, columns not of groups, one strip and several.
                  {301, 43, FULL, 3},
                  {299, 42, FULL, 5},
                  {3001, 7, FULL, 3},
                  {61, 70, SPECIAL, 5},
                  {47, 6, FULL, 7}};
    for (const shape &sh : shapes) {
        image in(sh.rows, sh.cols);
        fill_random(in, r, sh.kind);
        if (sh.kind == INTEGER_ONE_BREAK)
            in.at(sh.rows - 1 - sh.rows / 3, sh.cols / 2) = 0.1;
        check_case(in, sh.size, "larger");
    }
}

// Thin images (a few rows, many columns), where the lanes run across the
// columns: one to three rows and a few more, narrow and wide, sizes small and
// beyond the image, with full-precision data and special values (which the
// exact shortcut refuses: they take the thin path at every size) and integer
// data (the thin path at small sizes, the shortcut beyond); the tall ones are
// the contrast.  Each also through the thin path itself in both vector
// variants, with strips of columns short enough that the wide ones have
// several.
TEST(ThinImages, MatchReference)
{
    rng r(13);
    struct shape {
        int rows, cols;
        double size;
    } shapes[] = {{1, 1, 3},       {1, 7, 3},       {1, 40, 5},    {1, 40, 81},    {1, 33, 31},
                  {1, 300, 31},    {2, 37, 3},      {2, 37, 75},   {2, 64, 64},    {2, 300, 2001},
                  {3, 300, 7},     {3, 301, 150},   {3, 65, 64},   {5, 200, 9},    {7, 100, 4},
                  {23, 100, 15},   {23, 40, 200},   {1, 9000, 3},  {2, 9000, 5},   {1, 9000, 4501},
                  {3, 5000, 1001}, {2, 4200, 8000}, {40, 400, 31}, {40, 400, 3},   {63, 70, 15},
                  {300, 1, 3},     {300, 2, 51},    {300, 3, 7},   {1000, 1, 2001}};
    for (const shape &sh : shapes)
        for (data_kind kind : {FULL, SPECIAL, INTEGER}) {
            image in(sh.rows, sh.cols);
            fill_random(in, r, kind);
            if (kind == FULL && sh.rows * sh.cols >= 20) {
                ASSERT_FALSE(qualifies_for_shortcut(in));
            }
            const char *what = kind == FULL      ? "thin, full precision"
                               : kind == SPECIAL ? "thin, special values"
                                                 : "thin, integer";
            check_case(in, sh.size, what);
            image want(sh.rows, sh.cols);
            clear_elements(want);
            fill_positive_mean_ref(&in.view, &want.view, sh.size);
            for (rt_vector v : vector_variants()) {
                fill_options opt = fill_default_options();
                opt.path = FILL_PATH_THIN;
                opt.vector = v;
                opt.ring_bytes = 4096;
                image got(sh.rows, sh.cols);
                fill_positive_mean_with(&in.view, &got.view, sh.size, &opt);
                ASSERT_TRUE(same_bits(got, want))
                    << what << ", thin " << rt_vector_name(v) << ": " << sh.rows << "x" << sh.cols
                    << " size " << sh.size;
            }
        }
}

// ---- the plan and the runner ---------------------------------------------

// The attempts fill_plan lists for shapes, data kinds and options: the
// exact paths (verified when the data decide) unless the first column
// holding a positive finite value rules them out, the exact stream only
// where the vector code has it, the thin path before or after them, the
// covering path where rows or columns cover the matrix; a path asked for
// alone; the trivial cases whatever is asked.
TEST(Plan, ListsTheAttemptsOfACall)
{
    const fill_path T = FILL_PATH_TRIVIAL, D = FILL_PATH_DIRECT, B = FILL_PATH_EXACT_BOX,
                    S = FILL_PATH_EXACT_STREAM, C = FILL_PATH_COVERING, O = FILL_PATH_STREAMED,
                    N = FILL_PATH_THIN, ANY = FILL_PATH_CHOSEN;
    enum { ZEROS = 100 };
    const rt_vector P = RT_VECTOR_PORTABLE, V = RT_VECTOR_AVX2, W = RT_VECTOR_AVX512;
    const struct plan_case {
        int rows, cols, kind;
        double size;
        fill_path path;
        rt_vector vector;
        std::vector<std::pair<fill_path, int>> want;  // path, verify
    } cases[] = {
        {100, 100, INTEGER, 5, ANY, P, {{B, 1}, {O, 0}}},
        {100, 100, INTEGER, 5, ANY, V, {{S, 1}, {B, 1}, {O, 0}}},
        {100, 100, INTEGER, 5, ANY, W, {{S, 1}, {B, 1}, {O, 0}}},
        {100, 100, FULL, 5, ANY, V, {{O, 0}}},
        {100, 100, FULL, 301, ANY, P, {{C, 0}}},
        {100, 100, INTEGER, 301, ANY, P, {{B, 1}, {C, 0}}},
        {100, 40, INTEGER, 61, ANY, P, {{B, 1}, {C, 0}}},  // covering columns only
        {50, 50, ZEROS, 5, ANY, P, {{B, 1}, {O, 0}}},      // no unit: exact, all +0
        {2, 900, INTEGER, 3, ANY, P, {{N, 0}, {B, 1}, {C, 0}}},
        {20, 900, INTEGER, 15, ANY, P, {{B, 1}, {N, 0}, {O, 0}}},
        {20, 900, FULL, 15, ANY, V, {{N, 0}, {O, 0}}},
        {100, 100, FULL, 5, B, P, {{B, 0}}},
        {100, 100, INTEGER, 5, S, P, {{B, 0}}},
        {100, 100, INTEGER, 5, S, V, {{S, 0}, {B, 0}}},
        {100, 100, INTEGER, 5, D, V, {{D, 0}}},
        {100, 100, INTEGER, 5, C, V, {{C, 0}}},
        {100, 100, INTEGER, 5, O, V, {{O, 0}}},
        {100, 100, INTEGER, 5, N, V, {{N, 0}}},
        {100, 100, INTEGER, 1, ANY, V, {{T, 0}}},
        {100, 100, INTEGER, 1, O, V, {{O, 0}}},
        {100, 100, INTEGER, -3, D, V, {{T, 0}}},
        {0, 5, INTEGER, 5, O, V, {{T, 0}}},
        {5, 0, INTEGER, 5, ANY, V, {{T, 0}}},
    };
    rng r(5);
    for (const plan_case &pc : cases) {
        image in(pc.rows, pc.cols);
        if (pc.kind == ZEROS)
            clear_elements(in);
        else
            fill_random(in, r, (data_kind)pc.kind);
        std::vector<double> before = in.store;
        fill_options opt = fill_default_options();
        opt.path = pc.path;
        opt.vector = pc.vector;
        fill_attempts plan = fill_plan(&in.view, pc.size, &opt);
        std::vector<std::pair<fill_path, int>> got, want;
        for (int i = 0; i < plan.n; i++)
            got.push_back({plan.at[i].path, plan.at[i].verify});
        for (auto w : pc.want)
            if (w.first != S || exact_stream_in(pc.vector))
                want.push_back(w);
        EXPECT_EQ(got, want) << pc.rows << "x" << pc.cols << " kind " << pc.kind << " size "
                             << pc.size << " path " << pc.path << " vector " << pc.vector;
        EXPECT_EQ(0, std::memcmp(before.data(), in.store.data(), before.size() * sizeof(double)));
    }
}

// The runner reports the path whose result it returned: the first that
// finishes, the ordered sums where the exact path gave up on the data or
// they only turn out not to qualify at the end (one 0.1 in the last
// column); the bits those of the reference every time.
TEST(Runner, ReturnsTheResultOfThePathItReports)
{
    const struct runner_case {
        int rows, cols;
        data_kind kind;
        double size;
        fill_path want;
    } cases[] = {
        {300, 200, INTEGER, 5, FILL_PATH_EXACT_STREAM},
        {120, 80, INTEGER, 301, FILL_PATH_EXACT_STREAM},
        {300, 200, INTEGER_ONE_BREAK, 5, FILL_PATH_STREAMED},
        {300, 200, SINGLE_TO_ZERO, 5, FILL_PATH_STREAMED},
        {120, 80, INTEGER_ONE_BREAK, 301, FILL_PATH_COVERING},
        {2, 900, INTEGER, 3, FILL_PATH_THIN},
        {20, 900, INTEGER_ONE_BREAK, 15, FILL_PATH_THIN},
    };
    const bool avx2 = rt_vector_usable(RT_VECTOR_AVX2) == RT_VECTOR_AVX2;
    rng r(6);
    for (const runner_case &rc : cases) {
        image in(rc.rows, rc.cols);
        fill_random(in, r, rc.kind);
        if (rc.kind == INTEGER_ONE_BREAK)
            in.at(rc.rows - 1, rc.cols - 1) = 0.1;
        image want(in.rows, in.cols), got(in.rows, in.cols);
        clear_elements(want);
        fill_positive_mean_ref(&in.view, &want.view, rc.size);
        fill_path taken = FILL_PATH_CHOSEN;
        fill_options opt = fill_default_options();
        opt.taken = &taken;
        EXPECT_EQ(fill_positive_mean_with(&in.view, &got.view, rc.size, &opt), RT_DONE);
        fill_path expected = rc.want == FILL_PATH_EXACT_STREAM && !avx2 ? FILL_PATH_EXACT_BOX
                                                                        : rc.want;
        EXPECT_EQ(taken, expected) << rc.rows << "x" << rc.cols << " kind " << rc.kind;
        EXPECT_TRUE(same_bits(got, want)) << rc.rows << "x" << rc.cols << " kind " << rc.kind;
    }
}

// The exact pass gives up as soon as its statistics rule the data out:
// integers but for one tiny value in the second column (units of 2^-60,
// far more than 2^53 of them in all) are given up at the first look, four
// columns in, and the ordered sums recompute. The stop checks the call
// asks beyond those of the ordered sums alone are the exact pass's: a few,
// not one per column.
TEST(GiveUp, ExactPassStopsOnceTheDataIsRuledOut)
{
    const int rows = 300, cols = 400;
    rng r(77);
    image in(rows, cols);
    fill_random(in, r, INTEGER);
    in.at(rows / 2, 1) = std::ldexp(1.0, -60);
    image want(rows, cols);
    clear_elements(want);
    fill_positive_mean_ref(&in.view, &want.view, 5);
    for (rt_vector v : vector_variants()) {
        SCOPED_TRACE(rt_vector_name(v));
        long asked[2];
        for (int alone = 0; alone < 2; alone++) {
            fill_options opt = fill_default_options();
            opt.vector = v;
            if (alone)
                opt.path = FILL_PATH_STREAMED;
            fill_path taken = FILL_PATH_CHOSEN;
            opt.taken = &taken;
            stop_after never = never_stop();
            opt.stop.check = stop_from_nth;
            opt.stop.ctx = &never;
            image got(rows, cols);
            ASSERT_EQ(fill_positive_mean_with(&in.view, &got.view, 5, &opt), RT_DONE);
            EXPECT_EQ(taken, FILL_PATH_STREAMED);
            EXPECT_TRUE(same_bits(got, want));
            asked[alone] = never.calls;
        }
        EXPECT_GT(asked[0], asked[1]) << "the exact pass was not tried";
        EXPECT_LT(asked[0] - asked[1], cols / 8) << "the exact pass went on";
    }
}

// Each path on its own against the reference, in both vector variants with
// short strips: the straightforward loop and the ordered sums on data of
// every kind, the exact paths on the data that qualify for them; random
// shapes and sizes, and shapes tall or wide enough for several strips.
TEST(Paths, EachMatchesReferenceBitForBit)
{
    const struct {
        fill_path path;
        bool exact;
        const char *name;
    } paths[] = {{FILL_PATH_DIRECT, false, "direct"},
                 {FILL_PATH_EXACT_BOX, true, "exact box"},
                 {FILL_PATH_EXACT_STREAM, true, "exact stream"},
                 {FILL_PATH_COVERING, false, "covering"},
                 {FILL_PATH_STREAMED, false, "streamed"},
                 {FILL_PATH_THIN, false, "thin"}};
    const data_kind kinds[] = {INTEGER,           SINGLE,    FULL,       SPECIAL,
                               INTEGER_ONE_BREAK, HUGE_SUMS, INTEGER_INF};
    const struct {
        int rows, cols;
        double size;
    } large[] = {{700, 9, 9}, {2100, 5, 15}, {40, 600, 7}, {300, 37, 51}, {150, 40, 401}};
    rng r(4242);
    int checked[6] = {0, 0, 0, 0, 0, 0};
    for (int trial = 0; trial < 100; trial++) {
        int rows, cols;
        double size;
        if (trial < 5) {
            rows = large[trial].rows;
            cols = large[trial].cols;
            size = large[trial].size;
        } else {
            rows = 1 + r.pick(50);
            cols = 1 + r.pick(50);
            size = random_size(r, rows, cols);
        }
        data_kind kind = kinds[trial % 7];
        image in(rows, cols);
        fill_random(in, r, kind);
        bool qualifies = qualifies_for_shortcut(in);
        image want(rows, cols);
        clear_elements(want);
        fill_positive_mean_ref(&in.view, &want.view, size);
        for (int p = 0; p < 6; p++) {
            if (paths[p].exact && !qualifies)
                continue;
            for (rt_vector v : vector_variants()) {
                fill_options opt = fill_default_options();
                opt.path = paths[p].path;
                opt.vector = v;
                opt.ring_bytes = 4096;
                opt.bypass_bytes = exact_stream_in(v) ? 0 : opt.bypass_bytes;
                image got(rows, cols);
                fill_positive_mean_with(&in.view, &got.view, size, &opt);
                ASSERT_TRUE(same_bits(got, want))
                    << paths[p].name << " " << rt_vector_name(v) << ": " << rows << "x" << cols
                    << " size " << size;
            }
            checked[p]++;
        }
    }
    for (int p = 0; p < 6; p++)
        EXPECT_GT(checked[p], 30) << paths[p].name;
}

// The streamed path's stores past the cache, where its output columns are
// aligned alike off a vector boundary, start a vector early (rows before
// the strip computed, not stored): every offset of the columns within the
// widest vector, sides of both group shapes, strips of a few rows, rows
// and columns not whole blocks or groups.
TEST(StreamedStores, EveryOffsetOfTheOutputColumns)
{
    rng r(515);
    const int rows = 203, cols = 30, ld = 208;
    for (double size : {7.0, 15.0}) {
        image in(rows, cols);
        fill_random(in, r, FULL);
        image want(rows, cols);
        clear_elements(want);
        fill_positive_mean_ref(&in.view, &want.view, size);
        for (int off = 0; off < 8; off++)
            for (rt_vector v : vector_variants()) {
                std::vector<double> store((size_t)ld * cols + 16, sentinel);
                double *base = store.data();
                while ((uintptr_t)base % 64 != 0)
                    base++;
                std::vector<double *> table(cols);
                for (int j = 0; j < cols; j++)
                    table[j] = base + off + (size_t)j * ld;
                matx out{table.data(), rows, cols, 0};
                fill_options opt = fill_default_options();
                opt.path = FILL_PATH_STREAMED;
                opt.vector = v;
                opt.ring_bytes = 4096;
                opt.bypass_bytes = 0;
                ASSERT_EQ(fill_positive_mean_with(&in.view, &out, size, &opt), RT_DONE);
                for (int j = 0; j < cols; j++)
                    ASSERT_EQ(std::memcmp(table[j], want.table[j], sizeof(double) * rows), 0)
                        << rt_vector_name(v) << " size " << size << " offset " << off << " column "
                        << j;
            }
    }
}

// The streamed path's vertical counts, made from a running sum of each
// column's indicators: half-heights from 0 (one row) up, below and above
// the widths' (short images clip the rows), strips of a few rows and one,
// with whole columns of voids and of NaN, columns whose values alternate
// with -Inf, voids in the rows at the strips' edges, and the last column
// +Inf (so that only the windows near it are +Inf).
TEST(StreamedCounts, EveryHalfHeightAndColumnKind)
{
    rng r(733);
    const struct {
        int rows, cols;
        double size;
    } shapes[] = {{1, 40, 9},    {2, 30, 15},    {5, 33, 31},   {40, 25, 7},
                  {61, 22, 9},   {97, 20, 11},   {130, 19, 17}, {150, 18, 19},
                  {203, 17, 33}, {260, 16, 101}, {700, 9, 51}};
    for (const auto &sh : shapes) {
        image in(sh.rows, sh.cols);
        fill_random(in, r, FULL);
        for (int j = 0; j < sh.cols; j++)
            for (int i = 0; i < sh.rows; i++) {
                const double kinds[] = {in.at(i, j), 0.0, nan_q, i % 2 ? -inf : in.at(i, j)};
                in.at(i, j) = j == sh.cols - 1           ? inf
                              : i % 32 < 2 && j % 3 == 0 ? -1.0
                                                         : kinds[j % 4];
            }
        image want(sh.rows, sh.cols);
        clear_elements(want);
        fill_positive_mean_ref(&in.view, &want.view, sh.size);
        for (rt_vector v : vector_variants())
            for (double ring : {4096.0, fill_default_options().ring_bytes}) {
                fill_options opt = fill_default_options();
                opt.path = FILL_PATH_STREAMED;
                opt.vector = v;
                opt.ring_bytes = ring;
                image got(sh.rows, sh.cols);
                ASSERT_EQ(fill_positive_mean_with(&in.view, &got.view, sh.size, &opt), RT_DONE);
                ASSERT_TRUE(same_bits(got, want)) << rt_vector_name(v) << ": " << sh.rows << "x"
                                                  << sh.cols << " size " << sh.size;
            }
    }
}

// The stop check: asked often enough on every path (a check that counts
// its calls and says stop from the n-th on), and when it says stop the
// kernel returns RT_STOPPED having released its scratch (LeakSanitizer, in
// the sanitized build, finds any block left); a check that never says stop
// changes no bit.

// A path forced on data of a kind, shape and size (the stop and huge-page
// tables).
struct path_case {
    fill_path path;
    data_kind kind;
    int rows, cols;
    double size;
    const char *name;
};

TEST(Stop, EveryPathStopsWhenAskedAndReleasesItsScratch)
{
    const path_case cases[] = {
        {FILL_PATH_CHOSEN, FULL, 120, 90, 9, "as chosen, ordered sums"},
        {FILL_PATH_CHOSEN, INTEGER_INF, 120, 90, 9, "as chosen, exact with +Inf"},
        {FILL_PATH_CHOSEN, INTEGER_ONE_BREAK, 120, 90, 9, "as chosen, exact given up"},
        {FILL_PATH_CHOSEN, FULL, 60, 50, 101, "as chosen, full bands"},
        {FILL_PATH_DIRECT, FULL, 200, 150, 41, "direct"},
        {FILL_PATH_EXACT_BOX, INTEGER, 120, 90, 9, "exact box"},
        {FILL_PATH_EXACT_STREAM, INTEGER, 120, 90, 9, "exact stream"},
        {FILL_PATH_EXACT_STREAM, INTEGER, 120, 90, 21, "exact stream, sliding"},
        {FILL_PATH_COVERING, FULL, 120, 90, 9, "covering"},
        {FILL_PATH_STREAMED, FULL, 120, 90, 9, "streamed"},
        {FILL_PATH_STREAMED, FULL, 120, 90, 3, "streamed, small sides"},
        {FILL_PATH_THIN, FULL, 3, 900, 41, "thin"},
        {FILL_PATH_CHOSEN, INTEGER, 2, 900, 3, "as chosen, thin first"}};
    rng r(515);
    for (const auto &c : cases) {
        image in(c.rows, c.cols);
        fill_random(in, r, c.kind);
        if (c.kind == INTEGER_ONE_BREAK)
            in.at(c.rows - 1, c.cols - 1) = 0.1;
        image want(c.rows, c.cols);
        clear_elements(want);
        fill_positive_mean_ref(&in.view, &want.view, c.size);
        for (rt_vector v : vector_variants()) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << rt_vector_name(v));
            fill_options opt = fill_default_options();
            opt.path = c.path;
            opt.vector = v;
            opt.ring_bytes = 4096;
            stop_after never = never_stop();
            opt.stop.check = stop_from_nth;
            opt.stop.ctx = &never;
            image full(c.rows, c.cols);
            ASSERT_EQ(fill_positive_mean_with(&in.view, &full.view, c.size, &opt), RT_DONE);
            ASSERT_TRUE(same_bits(full, want));
            const long asked = never.calls;
            ASSERT_GT(asked, 4) << "the check is hardly asked";
            for (long at : {0L, 1L, asked / 2, asked - 1}) {
                stop_after s = {0, at};
                opt.stop.ctx = &s;
                image got(c.rows, c.cols);
                EXPECT_EQ(fill_positive_mean_with(&in.view, &got.view, c.size, &opt), RT_STOPPED)
                    << "stop at call " << at << " of " << asked;
                EXPECT_EQ(s.calls, at + 1) << "asked again after it said stop";
            }
        }
    }
}

#if defined(__GLIBC__)
// Scratch blocks large enough to hold a huge page are advised to huge pages
// before the kernel writes them: seen from the stop check, which runs while
// the scratch is held.  The heap is told to map every block above 1 MiB
// afresh (as it does by itself until frees raise its threshold), so the
// blocks are fresh.
struct advice_seen {
    int before, during = -1;
};

int count_advised(void *ctx)
{
    advice_seen *a = static_cast<advice_seen *>(ctx);
    if (a->during < 0)
        a->during = advised_mappings();
    return 0;
}

TEST(HugePages, LargeScratchAdvised)
{
    std::string why = huge_pages_unseen();
    if (!why.empty())
        GTEST_SKIP() << why;
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const path_case cases[] = {{FILL_PATH_EXACT_STREAM, INTEGER, 4000, 300, 201, "exact stream"},
                               {FILL_PATH_COVERING, FULL, 100, 6000, 101, "covering rows"},
                               {FILL_PATH_THIN, FULL, 8, 80000, 41, "thin"}};
    rng r(18);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path == FILL_PATH_EXACT_STREAM && !exact_stream_in(rt_cpu_vector()))
            continue; /* the exact stream is AVX2 code */
        image in(c.rows, c.cols, 0);
        fill_random(in, r, c.kind);
        image got(c.rows, c.cols, 0);
        fill_options opt = fill_default_options();
        opt.path = c.path;
        opt.ring_bytes = 64.0 * 1024 * 1024;
        fill_path taken = FILL_PATH_CHOSEN;
        opt.taken = &taken;
        // The heap serves a block from its free memory before it maps one:
        // that memory handed back first, such a block is fresh too.
        malloc_trim(0);
        advice_seen seen = {advised_mappings()};
        opt.stop.check = count_advised;
        opt.stop.ctx = &seen;
        ASSERT_EQ(fill_positive_mean_with(&in.view, &got.view, c.size, &opt), RT_DONE);
        EXPECT_EQ(taken, c.path);
        EXPECT_GT(seen.during, seen.before);
    }
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
#endif

#ifdef TESTHOST_HEAP_REFUSAL
// Whichever of its scratch allocations the heap refuses, the kernel either
// gets by with less memory (shorter strips, the box pass for the streamed
// exact mean) and gives the same bits, or returns RT_OUT_OF_MEMORY having
// released all it took; never does it fall back to a computation of a
// higher order of cost (the straightforward loop would take minutes on the
// 300 x 300 images at sizes 301 and 601).  Refuse the n-th allocation for
// every n until none is refused, on data of each path.
TEST(HeapRefusal, SameBitsOrOutOfMemory)
{
    rng r(91);
    const struct {
        data_kind kind;
        int rows, cols;
        double size;
    } cases[] = {{INTEGER, 70, 45, 3},
                 {INTEGER, 70, 45, 15},
                 {INTEGER_INF, 70, 45, 5},
                 {FULL, 70, 45, 3},
                 {FULL, 70, 45, 9},
                 {INTEGER_ONE_BREAK, 70, 45, 5},
                 {FULL, 300, 300, 601},
                 {FULL, 300, 300, 301},
                 {INTEGER, 300, 300, 301},
                 // Thin: the thin path before the exact shortcut, and after it.
                 {INTEGER, 2, 300, 3},
                 {FULL, 3, 300, 41}};
    for (const auto &k : cases) {
        image in(k.rows, k.cols);
        fill_random(in, r, k.kind);
        if (k.kind == INTEGER_ONE_BREAK)
            in.at(k.rows - 1, k.cols - 1) = 0.1;
        // The bits of the call the heap does not refuse (which the
        // differential tests compare with the reference).
        image want(in.rows, in.cols);
        ASSERT_EQ(fill_positive_mean(&in.view, &want.view, k.size), RT_DONE);
        int refused_calls = 0;
        for (long n = 0;; n++) {
            ASSERT_LT(n, 1000) << "the kernel never got all it asked for";
            image got(in.rows, in.cols);
            th_fail_heap_after(n);
            rt_status status = fill_positive_mean(&in.view, &got.view, k.size);
            long refused = th_heap_refused();
            th_fail_heap_after(-1);
            SCOPED_TRACE(testing::Message() << "kind " << k.kind << " size " << k.size
                                            << ", heap refusing after " << n);
            if (status == RT_OUT_OF_MEMORY)
                refused_calls++;
            else
                ASSERT_TRUE(status == RT_DONE && same_bits(got, want));
            if (refused == 0) {
                EXPECT_EQ(status, RT_DONE);
                EXPECT_GT(n, 0) << "the kernel asked for no scratch at all";
                break;
            }
        }
        EXPECT_GT(refused_calls, 0);
    }
}

// A heap with room only for blocks up to a limit, as under an address-space
// limit: the strips shrink until their scratch fits, and the bits stay.
// The last case's padded copy of a full band (the whole image) cannot
// shrink: out of memory.
TEST(HeapRefusal, ShorterStripsWhereLargeBlocksAreRefused)
{
    rng r(92);
    const struct {
        fill_path path;
        data_kind kind;
        int rows, cols;
        double size;
        size_t largest;
        rt_status status;
    } cases[] = {{FILL_PATH_STREAMED, FULL, 240, 120, 91, 224 << 10, RT_DONE},
                 {FILL_PATH_CHOSEN, FULL, 240, 120, 91, 224 << 10, RT_DONE},
                 {FILL_PATH_COVERING, FULL, 300, 40, 61, 64 << 10, RT_DONE},
                 {FILL_PATH_EXACT_STREAM, INTEGER, 400, 200, 151, 100 << 10, RT_DONE},
                 {FILL_PATH_EXACT_BOX, INTEGER, 3000, 40, 5, 16 << 10, RT_DONE},
                 {FILL_PATH_CHOSEN, FULL, 300, 300, 601, 64 << 10, RT_OUT_OF_MEMORY}};
    for (const auto &c : cases) {
        image in(c.rows, c.cols);
        fill_random(in, r, c.kind);
        for (rt_vector v : vector_variants()) {
            SCOPED_TRACE(testing::Message() << "path " << c.path << " " << c.rows << "x" << c.cols
                                            << " size " << c.size << " " << rt_vector_name(v));
            fill_options opt = fill_default_options();
            opt.path = c.path;
            opt.vector = v;
            // The bits of the same path with all the memory it asks for.
            image want(c.rows, c.cols), got(c.rows, c.cols);
            ASSERT_EQ(fill_positive_mean_with(&in.view, &want.view, c.size, &opt), RT_DONE);
            th_fail_heap_above(c.largest);
            rt_status status = fill_positive_mean_with(&in.view, &got.view, c.size, &opt);
            long refused = th_heap_refused();
            th_fail_heap_above(0);
            EXPECT_GT(refused, 0) << "the limit changed nothing";
            ASSERT_EQ(status, c.status);
            if (status == RT_DONE) {
                EXPECT_TRUE(same_bits(got, want));
            }
        }
    }
}
#endif

}  // namespace
