/* The argument checks, output creation and page views both entry points
 * share (plugin_args.h).  Every error goes through mexErrMsgIdAndTxt with
 * "%s" as the format, so a message is shown exactly as written here. */
#include "plugin/plugin_args.h"

#include <limits.h>
#include <stdio.h>

/* Raises "<cmd>:<what>" with text; the host's error exit does not return. */
static void plugin_fail(const char *cmd, const char *what, const char *text)
{
    char id[96];
    snprintf(id, sizeof id, "%s:%s", cmd, what);
    mexErrMsgIdAndTxt(id, "%s", text);
}

plugin_args plugin_read_args(const char *cmd, const char *usage, int nrhs,
                             const mxArray *prhs[])
{
    plugin_args a = {cmd, NULL, 0, 0, 0, 0.0};

    if (nrhs != 2)
        plugin_fail(cmd, "usage", usage);

    const mxArray *image = prhs[0];
    /* mxIsComplex is asked only of a double array. */
    if (!mxIsDouble(image) || mxIsComplex(image))
        plugin_fail(cmd, "imageType", "Image input must be a double real matrix");
    /* A sparse array's storage holds only its nonzeros, not M x N doubles. */
    if (mxIsSparse(image))
        plugin_fail(cmd, "sparse", "Image input must be a full matrix, not sparse");

    /* M x N of one page.  The host reports an N-D array as M x (N * P);
     * the page's own column count is its second dimension. */
    size_t m = mxGetM(image);
    size_t n = mxGetNumberOfDimensions(image) > 2 ? (size_t)mxGetDimensions(image)[1]
                                                  : mxGetN(image);
    /* Views count in ints: each page must fit 2^31 - 1 elements.  With m and
     * n at most INT_MAX their product cannot wrap a 64-bit size_t. */
    if (m > INT_MAX || n > INT_MAX || m * n > INT_MAX)
        plugin_fail(cmd, "tooLarge",
                    "Image input is too large: each page must have fewer than 2^31 elements");
    a.rows = (int)m;
    a.cols = (int)n;
    a.pages = m * n == 0 ? 0 : mxGetNumberOfElements(image) / (m * n);
    a.image = mxGetPr(image);

    /* Cells, structs and function handles have no scalar to read; an empty
     * array has no first element. */
    const mxArray *size = prhs[1];
    if (mxIsEmpty(size) || !(mxIsNumeric(size) || mxIsLogical(size) || mxIsChar(size)))
        plugin_fail(cmd, "sizeType", "Size must be a non-empty numeric, logical or char value");
    a.size = mxGetScalar(size);
    return a;
}

mxArray *plugin_create_output(const mxArray *image, const plugin_args *a)
{
    mwSize ndim = mxGetNumberOfDimensions(image);
    if (ndim <= 2)
        return mxCreateDoubleMatrix((mwSize)a->rows, (mwSize)a->cols, mxREAL);
    return mxCreateNumericArray(ndim, mxGetDimensions(image), mxDOUBLE_CLASS, mxREAL);
}

plugin_views plugin_page_views(const plugin_args *a, double *output, size_t page)
{
    size_t offset = page * (size_t)a->rows * (size_t)a->cols;
    plugin_views v;
    v.input = mx_from_vector(a->image + offset, a->rows, a->cols);
    v.output = v.input ? mx_from_vector(output + offset, a->rows, a->cols) : NULL;
    return v;
}

void plugin_free_views(plugin_views v)
{
    mx_free(v.input);
    mx_free(v.output);
}

void plugin_out_of_memory(const plugin_args *a, mxArray **slot)
{
    mxDestroyArray(*slot);
    *slot = NULL;
    plugin_fail(a->cmd, "outOfMemory", "Out of memory");
}
