/* The MEX host's adapter (plugin_mex.h).  Every error goes through
 * mexErrMsgIdAndTxt with "%s" as the format, so a message is shown exactly
 * as plugin_rules.c writes it (Octave's MEX layer puts "<cmd>: " in front). */
#include "plugin/plugin_mex.h"

#include "runtime/rt_pages.h"

#include <stdio.h>

/* Raises "<cmd>:<what>" with its text; the host's error exit does not return. */
static void raise_error(const plugin_command *cmd, plugin_error e)
{
    char id[96];
    snprintf(id, sizeof id, "%s:%s", cmd->name, e.what);
    mexErrMsgIdAndTxt(id, "%s", e.text);
}

static plugin_input describe(const mxArray *x)
{
    plugin_input d;
    d.is_double = mxIsDouble(x);
    /* mxIsComplex is asked only of a double array (plugin_check's order). */
    d.is_complex = d.is_double && mxIsComplex(x);
    d.is_sparse = mxIsSparse(x);
    d.is_scalar_kind = mxIsNumeric(x) || mxIsLogical(x) || mxIsChar(x);
    /* The host reports an N-D array as M x (N * P); the second dimension is
     * a page's own column count. */
    d.rows = mxGetM(x);
    d.cols = mxGetNumberOfDimensions(x) > 2 ? (size_t)mxGetDimensions(x)[1] : mxGetN(x);
    d.numel = mxGetNumberOfElements(x);
    return d;
}

void plugin_mex_call(const plugin_command *cmd, int nlhs, mxArray *plhs[], int nrhs,
                     const mxArray *prhs[])
{
    (void)nlhs;
    plugin_input in[2];
    for (int k = 0; k < 2 && k < nrhs; k++)
        in[k] = describe(prhs[k]);
    plugin_args a;
    plugin_error e = plugin_check(cmd, nrhs, in, &a);
    if (e.what)
        raise_error(cmd, e);
    a.image = mxGetPr(prhs[0]);
    a.size = mxGetScalar(prhs[1]);

    /* A comes before any memory of ours: a host that cannot create it ends
     * the call inside mxCreate*, and nothing of ours exists to leak. */
    const mxArray *image = prhs[0];
    plhs[0] = mxCreateNumericArray(mxGetNumberOfDimensions(image), mxGetDimensions(image),
                                   mxDOUBLE_CLASS, mxREAL);
    /* A host that takes a large array straight from the system (Octave's
     * calloc does) hands over untouched zero pages: advised, the kernel's
     * first writes fault them in 2 MiB at a time, still as zeros.  An array
     * the host has already written keeps its pages (rt_pages.h). */
    rt_advise_huge(mxGetPr(plhs[0]), sizeof(double) * mxGetNumberOfElements(plhs[0]));
    /* No stop check: the MEX interface offers no documented way to ask the
     * host whether the user pressed Ctrl-C, so the call runs to its end
     * (and so never returns RT_STOPPED). */
    if (cmd->run(&a, mxGetPr(plhs[0]), NULL) != RT_DONE) {
        mxDestroyArray(plhs[0]);
        plhs[0] = NULL;
        raise_error(cmd, plugin_out_of_memory());
    }
}
