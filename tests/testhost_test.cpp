// The test host itself: arrays, the error exit, printing, counting and
// refused creations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mex.h"

namespace {

// One row gives th_make's arguments, then what the host must report back. n is the product of the
// dimensions after the first, so {2, 3, 4} reads as m = 2, n = 3 * 4 = 12 and numel = 24.
struct dims_case {
    mxClassID cls;
    mwSize ndim;
    // ndim says how many entries count; the initialiser zeroes the rest.
    mwSize dims[4];
    size_t m, n, numel;
    // False for the cell, struct and function rows, where mxGetPr must give null and mxGetScalar
    // 0.
    bool has_data;
};

TEST(testhost, make_shapes_and_classes)
{
    // Missing dimensions count as 1: {5} with ndim 1 is 5 x 1, and ndim 0 is a 1 x 1 scalar. The 0
    // x 7 row is empty but keeps n = 7 and must still have a non-null data pointer.
    const dims_case cases[] = {
        {mxDOUBLE_CLASS, 2, {3, 4}, 3, 4, 12, true},
        {mxDOUBLE_CLASS, 3, {2, 3, 4}, 2, 12, 24, true},
        {mxDOUBLE_CLASS, 1, {5}, 5, 1, 5, true},
        {mxDOUBLE_CLASS, 0, {0}, 1, 1, 1, true},
        {mxDOUBLE_CLASS, 2, {0, 7}, 0, 7, 0, true},
        {mxLOGICAL_CLASS, 2, {2, 2}, 2, 2, 4, true},
        {mxCHAR_CLASS, 2, {1, 3}, 1, 3, 3, true},
        {mxINT8_CLASS, 2, {2, 1}, 2, 1, 2, true},
        {mxCELL_CLASS, 2, {1, 2}, 1, 2, 2, false},
        {mxSTRUCT_CLASS, 2, {1, 1}, 1, 1, 1, false},
        {mxFUNCTION_CLASS, 2, {1, 1}, 1, 1, 1, false},
    };
    long live0 = th_live_arrays();
    for (const dims_case &c : cases) {
        mxArray *a = th_make(c.cls, mxREAL, c.ndim, c.dims);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(mxGetClassID(a), c.cls);
        EXPECT_EQ(mxGetM(a), c.m);
        EXPECT_EQ(mxGetN(a), c.n);
        EXPECT_EQ(mxGetNumberOfElements(a), c.numel);
        EXPECT_EQ(mxIsEmpty(a), c.numel == 0);
        // Holds for the rows with ndim 0 and 1 too.
        EXPECT_GE(mxGetNumberOfDimensions(a), 2u);
        EXPECT_EQ(mxIsDouble(a), c.cls == mxDOUBLE_CLASS);
        EXPECT_EQ(mxIsLogical(a), c.cls == mxLOGICAL_CLASS);
        EXPECT_EQ(mxIsChar(a), c.cls == mxCHAR_CLASS);
        EXPECT_EQ(mxIsNumeric(a), c.cls == mxDOUBLE_CLASS || c.cls == mxINT8_CLASS);
        EXPECT_FALSE(mxIsComplex(a));
        EXPECT_FALSE(mxIsSparse(a));
        if (c.has_data) {
            double *p = mxGetPr(a);
            ASSERT_NE(p, nullptr);
            // Comparing bytes rejects -0.0, which == 0.0 would let through. The step is 8 bytes
            // whatever the class, so the 1 x 3 char row needs 24 readable bytes.
            for (size_t i = 0; i < c.numel; i++)
                EXPECT_EQ(std::memcmp(&p[i], "\0\0\0\0\0\0\0\0", 8), 0);
        } else {
            EXPECT_EQ(mxGetPr(a), nullptr);
            EXPECT_EQ(mxGetScalar(a), 0.0);
        }
        mxDestroyArray(a);
    }
    EXPECT_EQ(th_live_arrays(), live0);
}

TEST(testhost, complex_sparse_matrix_scalar)
{
    mwSize d[2] = {2, 2};
    mxArray *c = th_make(mxDOUBLE_CLASS, mxCOMPLEX, 2, d);
    EXPECT_TRUE(mxIsComplex(c));
    mxArray *s = th_make_sparse(1000, 1000, 3);
    EXPECT_TRUE(mxIsSparse(s));
    EXPECT_EQ(mxGetM(s), 1000u);
    // Index 2 is the last of the three values asked for, although the matrix is 1000 x 1000.
    mxGetPr(s)[2] = 7;  // nnz values only
    const double v[6] = {1, 2, 3, 4, 5, 6};
    mxArray *m = th_matrix(2, 3, v);
    EXPECT_EQ(std::memcmp(mxGetPr(m), v, sizeof v), 0);
    EXPECT_EQ(mxGetScalar(m), 1.0);
    mxArray *x = th_scalar(-2.5);
    EXPECT_EQ(mxGetScalar(x), -2.5);
    EXPECT_EQ(mxGetM(x) * mxGetN(x), 1u);
    // Null must be accepted: refused_creations passes its outputs here even when a refusal left
    // them null.
    mxDestroyArray(nullptr);
    for (mxArray *a : {c, s, m, x})
        mxDestroyArray(a);
}

void entry_ok(int, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    plhs[0] = mxCreateDoubleMatrix(2, 3, mxREAL);
    mexPrintf("%d inputs, first %g\n", nrhs, mxGetScalar(prhs[0]));
}

// Set by the entries below after their last host call, so it stays 0 if the error exit really
// leaves the entry. Tests reset it before calling.
int reached_after_error;

void entry_err_plain(int, mxArray *[], int, const mxArray *[])
{
    mexErrMsgTxt("Plain failure.");
    reached_after_error = 1;
}

void entry_err_id(int, mxArray *[], int nrhs, const mxArray *[])
{
    mexErrMsgIdAndTxt("pkg:bad", "Got %d inputs, %s.", nrhs, "too many");
    reached_after_error = 1;
}

// Creates its outputs through two different host functions, so a limit of 1 lets the first through
// and refuses the second.
void entry_two_outputs(int, mxArray *plhs[], int, const mxArray *[])
{
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mwSize d[3] = {2, 2, 2};
    plhs[1] = mxCreateNumericArray(3, d, mxDOUBLE_CLASS, mxREAL);
    reached_after_error = 2;
}

TEST(testhost, call_returns_normally_and_prints)
{
    th_clear_printed();
    mxArray *in = th_scalar(4);
    const mxArray *prhs[1] = {in};
    mxArray *plhs[1] = {in};  // overwritten with NULL before the call
    // Taken after the input is created, so the + 1 below is the output alone.
    long live0 = th_live_arrays();
    EXPECT_EQ(th_call(entry_ok, 1, plhs, 1, prhs), 0);
    EXPECT_STREQ(th_error_id(), "");
    EXPECT_STREQ(th_error_message(), "");
    ASSERT_NE(plhs[0], nullptr);
    EXPECT_EQ(mxGetM(plhs[0]), 2u);
    EXPECT_EQ(mxGetN(plhs[0]), 3u);
    EXPECT_EQ(th_live_arrays(), live0 + 1);
    EXPECT_EQ(std::string(th_printed()), "1 inputs, first 4\n");
    // Appends to the 18 characters entry_ok printed, newline included: 18 + 1000 = 1018.
    mexPrintf("%s", std::string(1000, 'x').c_str());  // the buffer grows
    EXPECT_EQ(std::strlen(th_printed()), 1018u);
    th_clear_printed();
    EXPECT_STREQ(th_printed(), "");
    mxDestroyArray(plhs[0]);
    mxDestroyArray(in);
}

TEST(testhost, error_exit_comes_back_to_the_caller)
{
    // Left uninitialised, and neither entry writes to it, so the null checked at the end must come
    // from th_call.
    mxArray *plhs[1];
    reached_after_error = 0;
    EXPECT_EQ(th_call(entry_err_plain, 1, plhs, 0, nullptr), 1);
    EXPECT_STREQ(th_error_id(), "");
    EXPECT_STREQ(th_error_message(), "Plain failure.");
    // The count of 5 goes with a null prhs, which works because entry_err_id reads nrhs but no
    // input.
    EXPECT_EQ(th_call(entry_err_id, 0, plhs, 5, nullptr), 1);
    EXPECT_STREQ(th_error_id(), "pkg:bad");
    EXPECT_STREQ(th_error_message(), "Got 5 inputs, too many.");
    EXPECT_EQ(reached_after_error, 0);
    EXPECT_EQ(plhs[0], nullptr);
}

TEST(testhost, refused_creations)
{
    long live0 = th_live_arrays();
    // Creations granted before the host refuses; -1 sets no limit. 0 stops at the first output, 1
    // at the second, and 2 is just enough for both.
    const long settings[] = {0, 1, 2, -1};
    const int expect_rc[] = {1, 1, 0, 0};
    for (int k = 0; k < 4; k++) {
        mxArray *plhs[2] = {nullptr, nullptr};
        reached_after_error = 0;
        th_fail_creations_after(settings[k]);
        int rc = th_call(entry_two_outputs, 2, plhs, 0, nullptr);
        EXPECT_EQ(rc, expect_rc[k]) << settings[k];
        if (rc) {
            EXPECT_STREQ(th_error_id(), "testhost:outOfMemory");
            EXPECT_STREQ(th_error_message(), "Out of memory");
            EXPECT_EQ(reached_after_error, 0);
        } else {
            ASSERT_NE(plhs[1], nullptr);
            EXPECT_EQ(mxGetN(plhs[1]), 4u);
        }
        // With setting 1 the first output exists when the second is refused, and it stays in plhs
        // after the error, so the caller has to destroy it.
        EXPECT_EQ(plhs[0] != nullptr, settings[k] != 0);
        EXPECT_EQ(plhs[1] != nullptr, rc == 0);
        mxDestroyArray(plhs[0]);
        mxDestroyArray(plhs[1]);
    }
    th_fail_creations_after(-1);
    EXPECT_EQ(th_live_arrays(), live0);
}

}  // namespace
