/* A = greyDilate(I, size): the plug-in's entry point.
 *
 * Checks the arguments (plugin_read_args), rounds size to the window side,
 * creates A, makes one scratch window for the whole call, then, page by
 * page, wraps I and A in views without copying and runs max_filter; the
 * scratch and every view are released before returning.  The number of
 * outputs asked for is never looked at: A always goes into output slot 0. */
#include "mex.h"
#include "plugin/plugin_args.h"
#include "greyDilate/max_filter.h"
#include "matx/mx_side.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    plugin_args a = plugin_read_args("greyDilate", " usage: A=greyDilate(I,size)", nrhs, prhs);
    int side = mx_side_from_size(a.size);

    /* A comes before the scratch and the views: a host that cannot create it
     * ends the call inside mxCreate*, and nothing of ours exists to leak. */
    plhs[0] = plugin_create_output(prhs[0], &a);
    double *out = mxGetPr(plhs[0]);

    /* Every page has the same shape, so one scratch serves them all; it is
     * a 0 x 0 view (nothing large) when the filter computes nothing. */
    matx *scratch = max_filter_scratch(a.rows, a.cols, side);
    if (!scratch)
        plugin_out_of_memory(&a, &plhs[0]);

    for (size_t page = 0; page < a.pages; page++) {
        plugin_views v = plugin_page_views(&a, out, page);
        if (!v.input || !v.output) {
            mx_free(scratch);
            plugin_free_views(v);
            plugin_out_of_memory(&a, &plhs[0]);
        }
        max_filter(v.input, v.output, scratch, side);
        plugin_free_views(v);
    }
    mx_free(scratch);
}
