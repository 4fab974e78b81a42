// Views and their lifetime: making, releasing, copying, printing, clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "matx_test_util.h"
#include "mex.h"

namespace {

// Exercises the life of a matx: views laid over a vector's storage, blocks that mx_new and
// mx_clone allocate, and the copying, printing and clearing done through either. Contents are
// mostly compared by bits, since NaN never equals itself and == cannot see the sign of zero. The
// smart pointer hands views and blocks alike to mx_free, which leaves borrowed storage to its
// vector. Printed text gathers in the host's buffer, so tests clear it before the call they check.
const double inf = std::numeric_limits<double>::infinity();

// Values whose bits an exact copy must keep: signed zeros, NaN payloads of
// both signs and kinds, infinities, subnormals, extremes.
std::vector<double> special_values()
{
    // The NaNs are built from bits because a literal cannot choose a payload. 0x7ff0000000000001
    // is a signalling NaN, which arithmetic would turn quiet, so a copy that computes on the
    // values is noticed. The twelve values fill a 3 x 4 or a 4 x 3 view.
    return {0.0,
            -0.0,
            from_bits(0x7ff8000000000001ull),
            from_bits(0xfff80000deadbeefull),
            from_bits(0x7ff0000000000001ull),
            inf,
            -inf,
            4.9e-324,
            -2.2250738585072009e-308,
            1.7976931348623157e308,
            -1.0,
            0.1};
}

TEST(matx_views, from_vector_and_get_array_point_into_storage)
{
    std::vector<double> s(12);
    for (int i = 0; i < 12; i++)
        s[i] = i;
    const std::vector<double> before = s;
    struct shape {
        int rows, cols, want_rows, want_cols;
    };
    // Each shape needs at most the twelve elements of s. A negative count becomes 0 while the
    // other is kept: -3 x 2 is expected as 0 x 2.
    const shape shapes[] = {{3, 4, 3, 4}, {12, 1, 12, 1}, {1, 12, 1, 12}, {0, 5, 0, 5},
                            {4, 0, 4, 0}, {0, 0, 0, 0},   {-3, 2, 0, 2},  {2, -1, 2, 0}};
    for (const shape &sh : shapes) {
        view_ptr v = view_of(sh.rows, sh.cols, s);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->rows, sh.want_rows);
        EXPECT_EQ(v->cols, sh.want_cols);
        EXPECT_EQ(v->owner, 0);
        // get_array returns only the table of column pointers. The caller releases it with free,
        // and the doubles it points to still belong to s. Even for 0 x 0 the table must not be
        // null.
        double **t = get_array(s.data(), sh.rows, sh.cols);
        ASSERT_NE(t, nullptr);
        // Column c starts c * rows doubles in, so a 3 x 4 view has its columns at offsets 0, 3, 6
        // and 9.
        for (int c = 0; c < sh.want_cols; c++) {
            // With 0 rows every entry is the storage address itself.
            EXPECT_EQ(v->data[c], s.data() + c * sh.want_rows);
            EXPECT_EQ(t[c], s.data() + c * sh.want_rows);
        }
        free(t);
    }
    // Releasing the views left the storage alone.
    EXPECT_TRUE(same_bits(s, before));
}

TEST(matx_views, new_and_free_over_every_size)
{
    struct shape {
        int rows, cols, want_rows, want_cols;
    };
    // A large count is fine as long as the product is small: INT32_MAX x 0 has no elements, and 0
    // x 100000 needs just its column table.
    const shape shapes[] = {
        {3, 4, 3, 4},          {0, 0, 0, 0},  {0, 5, 0, 5},   {5, 0, 5, 0},
        {-1, 3, 0, 3},         {3, -7, 3, 0}, {-2, -2, 0, 0}, {INT32_MAX, 0, INT32_MAX, 0},
        {0, 100000, 0, 100000}};
    for (const shape &sh : shapes) {
        matx *m = mx_new(sh.rows, sh.cols);
        ASSERT_NE(m, nullptr) << sh.rows << " x " << sh.cols;
        EXPECT_EQ(m->rows, sh.want_rows);
        EXPECT_EQ(m->cols, sh.want_cols);
        EXPECT_EQ(m->owner, 1);
        if (sh.want_rows < 100)
            for (int c = 0; c < sh.want_cols; c++) {
                // The columns follow one another in a single block without gaps; with 0 rows they
                // share one address.
                EXPECT_EQ(m->data[c], m->data[0] + c * sh.want_rows);
                for (int r = 0; r < sh.want_rows; r++)
                    m->data[c][r] = 1.0;  // every element is writable
            }
        mx_free(m);  // the sanitizers see any leak or stray read
    }
    // Releasing a null pointer must do nothing.
    mx_free(nullptr);
}

TEST(matx_views, new_refuses_more_than_int_max_elements)
{
    // 65536 * 32768 is 2^31, one more than INT_MAX, and 46341 is the smallest side whose square is
    // too large. In 32 bits INT32_MAX * 2 would wrap to -2 and INT32_MAX squared to 1, so the
    // product has to be checked in a wider type.
    const int sizes[][2] = {
        {65536, 32768}, {46341, 46341}, {INT32_MAX, 2}, {2, INT32_MAX}, {INT32_MAX, INT32_MAX}};
    for (const auto &sz : sizes)
        EXPECT_EQ(mx_new(sz[0], sz[1]), nullptr) << sz[0] << " x " << sz[1];
}

TEST(matx_views, clone_copies_every_bit_into_its_own_block)
{
    std::vector<double> s = special_values();
    view_ptr v = view_of(3, 4, s);
    view_ptr c(mx_clone(v.get()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->rows, 3);
    EXPECT_EQ(c->cols, 4);
    EXPECT_EQ(c->owner, 1);
    EXPECT_NE(c->data[0], s.data());
    EXPECT_TRUE(same_bits(elements(c.get()), s));

    std::vector<double> none;
    // The source view is released at the end of this statement, so the checks below also need a
    // clone that does not depend on it. The column count survives although there are no elements.
    view_ptr e(mx_clone(view_of(0, 3, none).get()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->rows, 0);
    EXPECT_EQ(e->cols, 3);
}

TEST(matx_views, copy_moves_bits_or_reports_a_mismatch)
{
    std::vector<double> src = special_values();
    std::vector<double> dst(12, 7.0);
    th_clear_printed();
    view_ptr d = view_of(3, 4, dst);
    // The destination comes first. The source view is a temporary, but the doubles it covers stay
    // in src.
    mx_copy(d.get(), view_of(3, 4, src).get());
    EXPECT_STREQ(th_printed(), "");
    EXPECT_TRUE(same_bits(dst, src));

    // A view onto itself: nothing changes, nothing printed.
    mx_copy(d.get(), d.get());
    EXPECT_TRUE(same_bits(dst, src));
    EXPECT_STREQ(th_printed(), "");

    // Equal element counts are not enough; empty views are compared too.
    struct mismatch {
        int dr, dc, sr, sc;
    };
    const mismatch cases[] = {{2, 3, 3, 2}, {3, 2, 2, 3}, {0, 3, 0, 2}, {1, 6, 6, 1}};
    for (const mismatch &m : cases) {
        // Six elements cover the largest shape in the table. The two fill values differ, so a
        // partial copy in either direction would show.
        std::vector<double> a(6, 1.5), b(6, -2.0);
        th_clear_printed();
        mx_copy(view_of(m.dr, m.dc, a).get(), view_of(m.sr, m.sc, b).get());
        EXPECT_STREQ(th_printed(), "ERROR in copy_Matx: matrix sizes must agree\n");
        EXPECT_EQ(a, std::vector<double>(6, 1.5));
        EXPECT_EQ(b, std::vector<double>(6, -2.0));
    }
    th_clear_printed();
}

TEST(matx_views, copy_region_takes_the_window_around_the_centre)
{
    // Source 10 x 10 with element (r, c) = 100 c + r.
    std::vector<double> src(100);
    for (int c = 0; c < 10; c++)
        for (int r = 0; r < 10; r++)
            src[c * 10 + r] = 100 * c + r;
    view_ptr s = view_of(10, 10, src);
    // The window starts at top = centre_row - rows / 2 and left = centre_col - cols / 2. For 4 x 4
    // around (5, 5) that is 3, so an even window has two lines before the centre and one after it.
    // The windows in the table lie inside the source.
    struct window {
        int rows, cols, centre_col, centre_row, top, left;
    };
    const window cases[] = {
        {3, 3, 4, 7, 6, 3},  // rows 6..8, cols 3..5
        {4, 4, 5, 5, 3, 3},  // rows 3..6, cols 3..6
        {1, 1, 2, 9, 9, 2},  // exactly (9, 2)
        {2, 5, 2, 1, 0, 0},  // even rows, odd cols, at the corner
        {10, 10, 5, 5, 0, 0}, {0, 3, 4, 4, 4, 3},
    };
    for (const window &w : cases) {
        // -1 does not occur in the source, so an element the copy missed stands out.
        std::vector<double> dst(w.rows * w.cols, -1.0);
        view_ptr d = view_of(w.rows, w.cols, dst);
        mx_copy_region(d.get(), s.get(), w.centre_col, w.centre_row);
        for (int c = 0; c < w.cols; c++)
            for (int r = 0; r < w.rows; r++)
                EXPECT_EQ(dst[c * w.rows + r], 100 * (w.left + c) + (w.top + r))
                    << w.rows << "x" << w.cols << " at (" << r << ", " << c << ")";
    }

    // Bits move unchanged.
    std::vector<double> sp = special_values(), one(1);
    view_ptr sv = view_of(3, 4, sp), ov = view_of(1, 1, one);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 3; r++) {
            // A 1 x 1 window has rows / 2 = 0, so it picks exactly the element at column c, row r.
            mx_copy_region(ov.get(), sv.get(), c, r);
            EXPECT_EQ(bits(one[0]), bits(sp[c * 3 + r]));
        }
}

TEST(matx_views, print_rounds_to_single_and_goes_row_by_row)
{
    struct print_case {
        int rows, cols;
        std::vector<double> values;
        std::string text;
    };
    // The values are stored by columns but printed by rows, so {1, 3, 2, 4} reads 1 2, then 3 4.
    // Each number has a space before it and each row ends in a newline, which is why 3 x 0 prints
    // three empty lines and 0 x 4 prints nothing. 100.1 shows the nearest float, 100.099998.
    const print_case cases[] = {
        {2, 2, {1, 3, 2, 4}, " 1.000000 2.000000\n 3.000000 4.000000\n"},
        {1, 1, {100.1}, " 100.099998\n"},
        {3, 0, {}, "\n\n\n"},
        {0, 4, {}, ""},
        {1, 4, {-0.0, 1e300, -1e300, 0.1}, " -0.000000 inf -inf 0.100000\n"},
        // Narrowing rounds to nearest: 2^24 + 1 -> 2^24; just below the midpoint
        // above FLT_MAX -> FLT_MAX; the midpoint itself -> inf (ties to even).
        {1,
         3,
         {16777217.0, from_bits(0x47efffffefffffffull), from_bits(0x47effffff0000000ull)},
         " 16777216.000000 340282346638528859811704183484516925440.000000 inf\n"},
        {1, 1, {std::nan("")}, " nan\n"},
    };
    for (const print_case &pc : cases) {
        std::vector<double> v = pc.values;
        th_clear_printed();
        mx_print(view_of(pc.rows, pc.cols, v).get());
        EXPECT_EQ(std::string(th_printed()), pc.text);
    }
    th_clear_printed();
}

TEST(matx_views, clear_writes_positive_zero)
{
    std::vector<double> s = special_values();
    // The elements must be overwritten, not scaled: multiplying by 0 would keep the NaNs, make new
    // ones from the infinities and leave -0.0 for negative values.
    mx_clear(view_of(4, 3, s).get());
    EXPECT_TRUE(same_bits(s, std::vector<double>(12, 0.0)));
    // An empty view touches nothing.
    std::vector<double> t = {5.0};
    // The storage does hold one element, so a write through either empty view would change the
    // 5.0.
    mx_clear(view_of(0, 1, t).get());
    mx_clear(view_of(1, 0, t).get());
    EXPECT_EQ(t[0], 5.0);
}

}  // namespace
