// Calling a command's entry point through the project's test host: arrays
// that destroy themselves, one call with its outcome, images full of special
// values.
#ifndef ENTRY_TEST_UTIL_H
#define ENTRY_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mex.h"
#include "matx/matx.h"
#include "runtime/rt_stop.h"
#include "plugin/plugin_rules.h"

// The command under test, as the shared entry tests (entry_test.cpp) see
// it: its name and usage text, its kernel as the entry point runs it on one
// M x N page, the shapes and sizes to call it with, and one large call.  Each entry test
// binary links one plug-in and defines tested_command for it.
struct command_under_test {
    const plugin_command *command;  // what the entry point runs
    const char *name;
    const char *usage;
    rt_status (*run_page)(const matx *input, matx *output, double size);
    std::vector<std::vector<mwSize>> shapes;
    std::vector<double> sizes;
    // A large call for the out-of-memory tests: where the kernel needs much
    // scratch, or once fell back to a computation of a higher order of cost.
    std::vector<mwSize> large_shape;
    double large_size;
};
extern const command_under_test tested_command;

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

// entry: the entry point to call (a loaded plug-in's); the linked one by default.
inline call_result call_entry(int nlhs, const std::vector<const mxArray *> &args,
                              th_entry entry = mexFunction)
{
    mxArray *plhs[1] = {nullptr};
    std::vector<const mxArray *> prhs = args;
    call_result r;
    r.failed = th_call(entry, nlhs, plhs, (int)prhs.size(), prhs.data());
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

inline array_ptr scalar(double v)
{
    return array_ptr(th_scalar(v));
}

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
    const double pool[] = {0.0,     -0.0,     std::numeric_limits<double>::quiet_NaN(),
                           inf,     -inf,     5e-324,
                           -5e-324, 2.2e-308, 1e308,
                           -1e308,  -1e6,     -2e6,
                           1.0,     2.0,      3.5,
                           -1.0,    0.1,      7.0};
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

#endif
