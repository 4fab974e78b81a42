// A command's entry point through the test host, the same tests for both
// commands (each test binary links one plug-in and names it in
// tested_command): every refusal with its identifier and message, A bit for
// bit against the kernel run directly (page by page for N-D images, empty
// images included), a call without an output, size read as mxGetScalar
// reads it, and the host refusing to create A.
#include "entry_test_util.h"
#include "huge_pages.h"
#include "stop_check.h"

#include <functional>
#include <vector>

#include "matx/matx.h"

namespace {

// What A must hold: the command's kernel run directly on each M x N page of
// a copy of the image, into zeros.
std::vector<double> expected(const mxArray *image, double size)
{
    const mwSize *dims = mxGetDimensions(image);
    int m = (int)dims[0], n = (int)dims[1];
    size_t count = mxGetNumberOfElements(image);
    std::vector<double> in(mxGetPr(image), mxGetPr(image) + count), out(count, 0.0);
    size_t page_size = (size_t)m * n;
    for (size_t at = 0; page_size > 0 && at < count; at += page_size) {
        matx *vi = mx_from_vector(in.data() + at, m, n);
        matx *vo = mx_from_vector(out.data() + at, m, n);
        EXPECT_EQ(tested_command.run_page(vi, vo, size), RT_DONE);
        mx_free(vi);
        mx_free(vo);
    }
    return out;
}

// A fresh result of the shape, class and contents the call must give.
void expect_result(const call_result &c, const mxArray *image, double size)
{
    ASSERT_EQ(c.failed, 0) << c.id << ": " << c.message;
    ASSERT_NE(c.out, nullptr);
    const mxArray *a = c.out.get();
    EXPECT_TRUE(mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a));
    ASSERT_EQ(mxGetNumberOfDimensions(a), mxGetNumberOfDimensions(image));
    for (mwSize d = 0; d < mxGetNumberOfDimensions(a); d++)
        EXPECT_EQ(mxGetDimensions(a)[d], mxGetDimensions(image)[d]) << "dimension " << d;
    std::vector<double> want = expected(image, size);
    ASSERT_EQ(mxGetNumberOfElements(a), want.size());
    EXPECT_TRUE(same_bits(mxGetPr(a), want.data(), want.size()));
}

// The refusals both commands share: the same checks, in the same order,
// under each command's own identifiers.  One refused call: the arguments (made fresh for the case), and the part of
// the identifier after "<cmd>:" with the message expected.
struct refusal {
    const char *what;
    std::function<std::vector<array_ptr>()> args;
    const char *id;
    const char *message;
};

std::vector<refusal> shared_refusals(const char *usage)
{
    const char *image_type = "Image input must be a double real matrix";
    const char *size_type = "Size must be a non-empty numeric, logical or char value";
    const char *too_large =
        "Image input is too large: each page must have fewer than 2^31 elements";
    auto image = [] { return special_image({4, 5}, 1); };
    auto with = [](array_ptr first, array_ptr second) {
        std::vector<array_ptr> v;
        v.push_back(std::move(first));
        v.push_back(std::move(second));
        return v;
    };
    auto huge = [](std::vector<mwSize> dims) {
        return array_ptr(th_make_shape_only(dims.size(), dims.data()));
    };
    const mwSize big = (mwSize)1 << 31;
    return {
        {"no input", [] { return std::vector<array_ptr>(); }, "usage", usage},
        {"one input",
         [image] {
             std::vector<array_ptr> v;
             v.push_back(image());
             return v;
         },
         "usage", usage},
        {"three inputs",
         [image] {
             std::vector<array_ptr> v;
             v.push_back(image());
             v.push_back(scalar(3));
             v.push_back(scalar(1));
             return v;
         },
         "usage", usage},
        {"three inputs, bad image first",
         [] {
             std::vector<array_ptr> v;
             v.push_back(make(mxSINGLE_CLASS, {2, 2}));
             v.push_back(scalar(3));
             v.push_back(scalar(1));
             return v;
         },
         "usage", usage},
        {"single",
         [with] {
             return with(make(mxSINGLE_CLASS, {3, 3}), scalar(3));
         },
         "imageType", image_type},
        {"int32",
         [with] {
             return with(make(mxINT32_CLASS, {3, 3}), scalar(3));
         },
         "imageType", image_type},
        {"logical",
         [with] {
             return with(make(mxLOGICAL_CLASS, {3, 3}), scalar(3));
         },
         "imageType", image_type},
        {"char",
         [with] {
             return with(make(mxCHAR_CLASS, {1, 3}), scalar(3));
         },
         "imageType", image_type},
        {"cell",
         [with] {
             return with(make(mxCELL_CLASS, {1, 1}), scalar(3));
         },
         "imageType", image_type},
        {"complex",
         [with] {
             return with(make(mxDOUBLE_CLASS, {3, 3}, mxCOMPLEX), scalar(3));
         },
         "imageType", image_type},
        {"bad image and bad size",
         [with] {
             return with(make(mxINT8_CLASS, {3, 3}), make(mxCELL_CLASS, {1, 1}));
         },
         "imageType", image_type},
        {"sparse", [with] { return with(array_ptr(th_make_sparse(5, 5, 3)), scalar(3)); }, "sparse",
         "Image input must be a full matrix, not sparse"},
        {"sparse with bad size",
         [with] {
             return with(array_ptr(th_make_sparse(5, 5, 3)), make(mxCELL_CLASS, {1, 1}));
         },
         "sparse", "Image input must be a full matrix, not sparse"},
        {"2^31 rows",
         [with, huge] {
             return with(huge({big, 1}), scalar(3));
         },
         "tooLarge", too_large},
        {"2^31 columns",
         [with, huge] {
             return with(huge({1, big}), scalar(3));
         },
         "tooLarge", too_large},
        {"2^16 x 2^15 page",
         [with, huge] {
             return with(huge({65536, 32768}), scalar(3));
         },
         "tooLarge", too_large},
        {"2^16 x 2^15 x 2 stack",
         [with, huge] {
             return with(huge({65536, 32768, 2}), scalar(3));
         },
         "tooLarge", too_large},
        {"2^32 + 1 columns (not cut to 1)",
         [with, huge] {
             return with(huge({1, ((mwSize)1 << 32) + 1}), scalar(3));
         },
         "tooLarge", too_large},
        {"too large with bad size",
         [with, huge] {
             return with(huge({big, 1}), make(mxCELL_CLASS, {1, 1}));
         },
         "tooLarge", too_large},
        {"size cell",
         [with, image] {
             return with(image(), make(mxCELL_CLASS, {1, 1}));
         },
         "sizeType", size_type},
        {"size struct",
         [with, image] {
             return with(image(), make(mxSTRUCT_CLASS, {1, 1}));
         },
         "sizeType", size_type},
        {"size function handle",
         [with, image] {
             return with(image(), make(mxFUNCTION_CLASS, {1, 1}));
         },
         "sizeType", size_type},
        {"size 0x0",
         [with, image] {
             return with(image(), make(mxDOUBLE_CLASS, {0, 0}));
         },
         "sizeType", size_type},
        {"size empty char",
         [with, image] {
             return with(image(), make(mxCHAR_CLASS, {1, 0}));
         },
         "sizeType", size_type},
    };
}

// Every refusal: the identifier and message exactly, nothing in output slot
// 0, and no array left alive by the call.
void expect_refusals(const std::string &cmd, const char *usage)
{
    for (const refusal &r : shared_refusals(usage)) {
        SCOPED_TRACE(r.what);
        long live = th_live_arrays();
        {
            std::vector<array_ptr> args = r.args();
            call_result c = call_entry(1, raw(args));
            EXPECT_EQ(c.failed, 1);
            EXPECT_EQ(c.id, cmd + ":" + r.id);
            EXPECT_EQ(c.message, r.message);
            EXPECT_EQ(c.out, nullptr);
        }
        EXPECT_EQ(th_live_arrays(), live);
    }
}

TEST(Entry, RefusesWithIdentifierAndMessage)
{
    expect_refusals(tested_command.name, tested_command.usage);
}

TEST(Entry, MatchesKernelPageByPageAndLeavesImage)
{
    unsigned seed = 1;
    for (const std::vector<mwSize> &dims : tested_command.shapes) {
        for (double size : tested_command.sizes) {
            SCOPED_TRACE(testing::Message()
                         << "shape " << testing::PrintToString(dims) << " size " << size);
            array_ptr image = special_image(dims, seed++);
            std::vector<double> before(mxGetPr(image.get()),
                                       mxGetPr(image.get()) + mxGetNumberOfElements(image.get()));
            array_ptr s = scalar(size);
            call_result c = call_entry(1, {image.get(), s.get()});
            expect_result(c, image.get(), size);
            EXPECT_TRUE(same_bits(mxGetPr(image.get()), before.data(), before.size()));
        }
    }
}

// A large A, which the test host creates from calloc's fresh zero pages (the
// heap maps a block above 32 MiB afresh every time), is advised to huge
// pages before the command writes it, and holds the kernel's bits.
TEST(Entry, LargeFreshOutputOnHugePages)
{
    std::string why = huge_pages_unseen();
    if (!why.empty())
        GTEST_SKIP() << why;
    array_ptr image = special_image({2100, 2100}, 11);
    array_ptr s = scalar(5);
    call_result c = call_entry(1, {image.get(), s.get()});
    expect_result(c, image.get(), 5);
    EXPECT_TRUE(mapping_of(mxGetPr(c.out.get()) + 2100 * 1050).advised);
}

TEST(Entry, FillsSlotZeroWithoutOutputRequested)
{
    array_ptr image = special_image({6, 7}, 7);
    array_ptr s = scalar(3);
    call_result c = call_entry(0, {image.get(), s.get()});
    expect_result(c, image.get(), 3);
}

// size is whatever mxGetScalar gives: a matrix's first element, a logical
// or char value's number.
TEST(Entry, ReadsSizeAsScalar)
{
    array_ptr image = special_image({8, 9}, 3);
    struct {
        mxClassID cls;
        std::vector<mwSize> dims;
        double first;
    } sizes[] = {{mxDOUBLE_CLASS, {2, 2}, 5},
                 {mxLOGICAL_CLASS, {1, 1}, 1},
                 {mxCHAR_CLASS, {1, 2}, 3},
                 {mxINT32_CLASS, {1, 1}, 3},
                 {mxSINGLE_CLASS, {1, 3}, 2.5}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(testing::Message() << "class " << sz.cls);
        array_ptr s = make(sz.cls, sz.dims);
        mxGetPr(s.get())[0] = sz.first;
        if (mxGetNumberOfElements(s.get()) > 1)
            mxGetPr(s.get())[1] = 100;
        call_result c = call_entry(1, {image.get(), s.get()});
        expect_result(c, image.get(), sz.first);
    }
}

// An empty image has no page to view, whatever its dimensions: a dimension
// of 2^31 or more beside a 0 is no refusal, and A is as empty, of the same
// shape.
TEST(Entry, EmptyImageOfAnyDimensionsGivesEmptyA)
{
    const mwSize big = (mwSize)1 << 31;
    const std::vector<std::vector<mwSize>> shapes = {
        {0, big}, {big, 0}, {big, 0, 3}, {3, big, 0}, {0, ((mwSize)1 << 32) + 1}};
    for (const std::vector<mwSize> &dims : shapes) {
        SCOPED_TRACE(testing::PrintToString(dims));
        array_ptr image(th_make_shape_only(dims.size(), dims.data()));
        array_ptr s = scalar(3);
        call_result c = call_entry(1, {image.get(), s.get()});
        expect_result(c, image.get(), 3);
    }
}

// A host that cannot create A ends the call there: nothing of the entry
// point's is alive at that moment, and no array is left behind.  A stack of
// 1 x 1 pages far beyond 2^31 elements passes the checks (the limit is per
// page) and so reaches the creation too.
TEST(Entry, HostRefusingOutputLeavesNothing)
{
    const mwSize stack[] = {1, 1, (mwSize)3 << 30};
    std::vector<array_ptr> images;
    images.push_back(special_image({6, 5}, 2));
    images.push_back(special_image({3, 4, 2}, 4));
    images.push_back(array_ptr(th_make_shape_only(3, stack)));
    for (const array_ptr &image : images) {
        long live = th_live_arrays();
        array_ptr s = scalar(3);
        th_fail_creations_after(0);
        call_result c = call_entry(1, {image.get(), s.get()});
        th_fail_creations_after(-1);
        EXPECT_EQ(c.failed, 1);
        EXPECT_EQ(c.id, "testhost:outOfMemory");
        EXPECT_EQ(c.out, nullptr);
        s.reset();
        EXPECT_EQ(th_live_arrays(), live);
    }
}

// The command's run with a stop check (as an Octave-native entry point
// gives it; the MEX entry point gives none): asked between the pages and
// inside the kernel, and when it says stop the run returns RT_STOPPED,
// having released its views and scratch (LeakSanitizer, in the sanitized
// build); a check that never says stop changes no bit.
TEST(Entry, RunStopsWhenAsked)
{
    for (const std::vector<mwSize> &dims :
         {tested_command.large_shape, std::vector<mwSize>{30, 40, 6}}) {
        SCOPED_TRACE(testing::Message() << "shape " << testing::PrintToString(dims));
        array_ptr image = special_image(dims, 13);
        const size_t count = mxGetNumberOfElements(image.get());
        plugin_args a;
        a.image = mxGetPr(image.get());
        a.rows = (int)dims[0];
        a.cols = (int)dims[1];
        a.pages = count / ((size_t)a.rows * a.cols);
        a.size = dims.size() > 2 ? 5 : tested_command.large_size;
        std::vector<double> out(count);
        stop_after never = never_stop();
        rt_stop stop = {stop_from_nth, &never};
        ASSERT_EQ(tested_command.command->run(&a, out.data(), &stop), RT_DONE);
        std::vector<double> want = expected(image.get(), a.size);
        EXPECT_TRUE(same_bits(out.data(), want.data(), count));
        const long asked = never.calls;
        ASSERT_GT(asked, 2);
        for (long at : {0L, 1L, asked / 2, asked - 1}) {
            stop_after s = {0, at};
            stop.ctx = &s;
            EXPECT_EQ(tested_command.command->run(&a, out.data(), &stop), RT_STOPPED)
                << "stop at call " << at << " of " << asked;
            EXPECT_EQ(s.calls, at + 1);
        }
    }
}

#ifdef TESTHOST_HEAP_REFUSAL
// How a call the heap refused ended (checked once the heap gives again):
// <cmd>:outOfMemory with nothing left behind (no array here; no heap block,
// which LeakSanitizer checks in the sanitized build), or the full result
// where the kernel got by with less.  Returns whether it was refused.
bool refused_cleanly_or_computed(const call_result &c, const mxArray *image, double size)
{
    if (!c.failed) {
        expect_result(c, image, size);
        return false;
    }
    EXPECT_EQ(c.id, std::string(tested_command.name) + ":outOfMemory");
    EXPECT_EQ(c.message, "Out of memory");
    EXPECT_EQ(c.out, nullptr);
    return true;
}

// The heap refusing the n-th allocation of the call, for every n until the
// call meets no refusal.  A 3-D image makes views page after page; the
// large call would once have fallen back to the straightforward loop and run
// for minutes.
TEST(Entry, HeapRefusalEndsCleanly)
{
    struct heap_case {
        std::vector<mwSize> dims;
        double size;
    };
    const std::vector<heap_case> cases = {
        {{40, 30}, 5}, {{12, 11, 3}, 5}, {tested_command.large_shape, tested_command.large_size}};
    for (const heap_case &hc : cases) {
        array_ptr image = special_image(hc.dims, 11);
        int refused = 0;
        for (long n = 0;; n++) {
            SCOPED_TRACE(testing::Message() << "shape " << testing::PrintToString(hc.dims)
                                            << ", heap refusing after " << n);
            ASSERT_LT(n, 1000) << "the call never got all it needed";
            long live = th_live_arrays();
            array_ptr s = scalar(hc.size);
            th_fail_heap_after(n);
            call_result c = call_entry(1, {image.get(), s.get()});
            long heap_refused = th_heap_refused();
            th_fail_heap_after(-1);
            bool failed = refused_cleanly_or_computed(c, image.get(), hc.size);
            refused += failed;
            c.out.reset();
            s.reset();
            EXPECT_EQ(th_live_arrays(), live);
            if (heap_refused == 0) {
                EXPECT_FALSE(failed);
                break;
            }
        }
        EXPECT_GT(refused, 0);
    }
}

// A heap with room only for blocks up to a limit, as under an address-space
// limit: the large call ends at once, with its result (shorter strips) or
// with <cmd>:outOfMemory.
TEST(Entry, SmallBlocksOnlyEndCleanly)
{
    array_ptr image = special_image(tested_command.large_shape, 12);
    array_ptr s = scalar(tested_command.large_size);
    for (size_t largest : {(size_t)16 << 10, (size_t)256 << 10, (size_t)1 << 20, (size_t)4 << 20}) {
        SCOPED_TRACE(testing::Message() << "blocks up to " << largest << " bytes");
        long live = th_live_arrays();
        th_fail_heap_above(largest);
        call_result c = call_entry(1, {image.get(), s.get()});
        th_fail_heap_above(0);
        refused_cleanly_or_computed(c, image.get(), tested_command.large_size);
        c.out.reset();
        EXPECT_EQ(th_live_arrays(), live);
    }
}
#endif

}  // namespace
