/* The argument rules and page views both hosts' adapters share
 * (plugin_rules.h). */
#include "plugin/plugin_rules.h"

#include <limits.h>

static plugin_error refuse(const char *what, const char *text)
{
    plugin_error e = {what, text};
    return e;
}

plugin_error plugin_check(const plugin_command *cmd, int nargs, const plugin_input *in,
                          plugin_args *a)
{
    plugin_args none = {NULL, 0, 0, 0, 0.0};
    *a = none;
    if (nargs != 2)
        return refuse("usage", cmd->usage);

    const plugin_input *image = &in[0];
    /* Complexity is asked only of a double array. */
    if (!image->is_double || image->is_complex)
        return refuse("imageType", "Image input must be a double real matrix");
    /* A sparse array's storage holds only its nonzeros, not M x N doubles. */
    if (image->is_sparse)
        return refuse("sparse", "Image input must be a full matrix, not sparse");

    /* Views count in ints: each page must fit 2^31 - 1 elements.  With m and
     * n at most INT_MAX their product cannot wrap a 64-bit size_t.  An empty
     * image has no page to view, whatever its dimensions (2^31 x 0 too):
     * its A is as empty, of the same shape. */
    size_t m = image->rows, n = image->cols;
    if (image->numel != 0) {
        if (m > INT_MAX || n > INT_MAX || m * n > INT_MAX)
            return refuse("tooLarge",
                          "Image input is too large: each page must have fewer than 2^31 elements");
        a->rows = (int)m;
        a->cols = (int)n;
        a->pages = image->numel / (m * n);
    }

    /* Cells, structs and function handles have no scalar to read; an empty
     * array has no first element. */
    const plugin_input *size = &in[1];
    if (size->numel == 0 || !size->is_scalar_kind)
        return refuse("sizeType", "Size must be a non-empty numeric, logical or char value");
    return refuse(NULL, NULL);
}

plugin_error plugin_out_of_memory(void)
{
    return refuse("outOfMemory", "Out of memory");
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
