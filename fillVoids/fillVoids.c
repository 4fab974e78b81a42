/* A = fillVoids(I, size): the plug-in's entry point.
 *
 * Checks the arguments (plugin_read_args), creates A, then, page by page,
 * wraps I and A in views without copying, fills each page with
 * fill_positive_mean and releases the views.  The number of outputs asked
 * for is never looked at: A always goes into output slot 0, so a call
 * without an output still leaves it in ans. */
#include "mex.h"
#include "plugin/plugin_args.h"
#include "fillVoids/fill_positive_mean.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    plugin_args a = plugin_read_args("fillVoids", " usage: A=fillVoids( I, size)", nrhs, prhs);

    /* A comes before any view: a host that cannot create it ends the call
     * inside mxCreate*, and at that point nothing of ours exists to leak. */
    plhs[0] = plugin_create_output(prhs[0], &a);
    double *out = mxGetPr(plhs[0]);

    for (size_t page = 0; page < a.pages; page++) {
        plugin_views v = plugin_page_views(&a, out, page);
        if (!v.input || !v.output) {
            plugin_free_views(v);
            plugin_out_of_memory(&a, &plhs[0]);
        }
        fill_positive_mean(v.input, v.output, a.size);
        plugin_free_views(v);
    }
}
