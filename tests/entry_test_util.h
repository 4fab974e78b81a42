// Calling a command's entry point through the project's test host: arrays
// that destroy themselves, one call with its outcome, images full of special
// values, and the refusals both commands share (the same checks, in the
// same order, under each command's own identifiers).
#ifndef ENTRY_TEST_UTIL_H
#define ENTRY_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mex.h"
#include "matx/matx.h"

// The command under test, as the shared entry tests (entry_test.cpp) see
// it: its name and usage text, its kernel as the entry point runs it on one
// M x N page, and the shapes and sizes to call it with.  Each entry test
// binary links one plug-in and defines tested_command for it.
struct entry_command {
    const char *name;
    const char *usage;
    void (*run_page)(const matx *input, matx *output, double size);
    std::vector<std::vector<mwSize>> shapes;
    std::vector<double> sizes;
};
extern const entry_command tested_command;

struct array_deleter {
    void operator()(mxArray *a) const { mxDestroyArray(a); }
};
using array_ptr = std::unique_ptr<mxArray, array_deleter>;

// The outcome of one call: whether it ended through the error exit, why,
// and what it left in output slot 0.
struct call_result {
    int failed;
    std::string id;
    std::string message;
    array_ptr out;
};

inline call_result call_entry(int nlhs, const std::vector<const mxArray *> &args)
{
    mxArray *plhs[1] = {nullptr};
    std::vector<const mxArray *> prhs = args;
    call_result r;
    r.failed = th_call(mexFunction, nlhs, plhs, (int)prhs.size(), prhs.data());
    r.id = th_error_id();
    r.message = th_error_message();
    r.out.reset(plhs[0]);
    return r;
}

inline std::vector<const mxArray *> raw(const std::vector<array_ptr> &arrays)
{
    std::vector<const mxArray *> out;
    for (const array_ptr &a : arrays)
        out.push_back(a.get());
    return out;
}

inline array_ptr make(mxClassID cls, std::vector<mwSize> dims, mxComplexity cx = mxREAL)
{
    return array_ptr(th_make(cls, cx, dims.size(), dims.data()));
}

inline array_ptr scalar(double v) { return array_ptr(th_scalar(v)); }

inline bool same_bits(const double *a, const double *b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// A real double array of these dimensions whose elements mix ordinary values
// with every special one: +-0, NaN, +-Inf, subnormals, huge values and
// values at and below -1e6.  Deterministic for a seed.
inline array_ptr special_image(std::vector<mwSize> dims, unsigned seed)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double pool[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                           5e-324, -5e-324, 2.2e-308, 1e308, -1e308, -1e6, -2e6, 1.0,
                           2.0, 3.5, -1.0, 0.1, 7.0};
    const size_t pool_size = sizeof pool / sizeof pool[0];
    array_ptr a = make(mxDOUBLE_CLASS, dims);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-10.0, 10.0);
    double *p = mxGetPr(a.get());
    for (size_t i = 0; i < mxGetNumberOfElements(a.get()); i++) {
        size_t k = rng() % (pool_size + 6);
        p[i] = k < pool_size ? pool[k] : uniform(rng);
    }
    return a;
}

// One refused call: the arguments (made fresh for the case), and the part of
// the identifier after "<cmd>:" with the message expected.
struct refusal {
    const char *what;
    std::function<std::vector<array_ptr>()> args;
    const char *id;
    const char *message;
};

inline std::vector<refusal> shared_refusals(const char *usage)
{
    const char *image_type = "Image input must be a double real matrix";
    const char *size_type = "Size must be a non-empty numeric, logical or char value";
    const char *too_large =
        "Image input is too large: each page must have fewer than 2^31 elements";
    auto image = [] { return special_image({4, 5}, 1); };
    auto with = [image](array_ptr first, array_ptr second) {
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
        {"one input", [image] { std::vector<array_ptr> v; v.push_back(image()); return v; },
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
        {"single", [with] { return with(make(mxSINGLE_CLASS, {3, 3}), scalar(3)); },
         "imageType", image_type},
        {"int32", [with] { return with(make(mxINT32_CLASS, {3, 3}), scalar(3)); },
         "imageType", image_type},
        {"logical", [with] { return with(make(mxLOGICAL_CLASS, {3, 3}), scalar(3)); },
         "imageType", image_type},
        {"char", [with] { return with(make(mxCHAR_CLASS, {1, 3}), scalar(3)); },
         "imageType", image_type},
        {"cell", [with] { return with(make(mxCELL_CLASS, {1, 1}), scalar(3)); },
         "imageType", image_type},
        {"complex", [with] { return with(make(mxDOUBLE_CLASS, {3, 3}, mxCOMPLEX), scalar(3)); },
         "imageType", image_type},
        {"bad image and bad size",
         [with] { return with(make(mxINT8_CLASS, {3, 3}), make(mxCELL_CLASS, {1, 1})); },
         "imageType", image_type},
        {"sparse", [with] { return with(array_ptr(th_make_sparse(5, 5, 3)), scalar(3)); },
         "sparse", "Image input must be a full matrix, not sparse"},
        {"sparse with bad size",
         [with] { return with(array_ptr(th_make_sparse(5, 5, 3)), make(mxCELL_CLASS, {1, 1})); },
         "sparse", "Image input must be a full matrix, not sparse"},
        {"2^31 rows", [with, huge] { return with(huge({big, 1}), scalar(3)); },
         "tooLarge", too_large},
        {"2^31 columns", [with, huge] { return with(huge({1, big}), scalar(3)); },
         "tooLarge", too_large},
        {"2^16 x 2^15 page", [with, huge] { return with(huge({65536, 32768}), scalar(3)); },
         "tooLarge", too_large},
        {"2^16 x 2^15 x 2 stack",
         [with, huge] { return with(huge({65536, 32768, 2}), scalar(3)); },
         "tooLarge", too_large},
        {"0 x 2^31", [with, huge] { return with(huge({0, big}), scalar(3)); },
         "tooLarge", too_large},
        {"2^31 x 0", [with, huge] { return with(huge({big, 0}), scalar(3)); },
         "tooLarge", too_large},
        {"2^32 + 1 columns (not cut to 1)",
         [with, huge] { return with(huge({1, ((mwSize)1 << 32) + 1}), scalar(3)); },
         "tooLarge", too_large},
        {"too large with bad size",
         [with, huge] { return with(huge({big, 1}), make(mxCELL_CLASS, {1, 1})); },
         "tooLarge", too_large},
        {"size cell", [with, image] { return with(image(), make(mxCELL_CLASS, {1, 1})); },
         "sizeType", size_type},
        {"size struct", [with, image] { return with(image(), make(mxSTRUCT_CLASS, {1, 1})); },
         "sizeType", size_type},
        {"size function handle",
         [with, image] { return with(image(), make(mxFUNCTION_CLASS, {1, 1})); },
         "sizeType", size_type},
        {"size 0x0", [with, image] { return with(image(), make(mxDOUBLE_CLASS, {0, 0})); },
         "sizeType", size_type},
        {"size empty char", [with, image] { return with(image(), make(mxCHAR_CLASS, {1, 0})); },
         "sizeType", size_type},
    };
}

// Every refusal: the identifier and message exactly, nothing in output slot
// 0, and no array left alive by the call.
inline void expect_refusals(const std::string &cmd, const char *usage)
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

#endif
