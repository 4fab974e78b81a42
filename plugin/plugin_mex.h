/* The MEX host's adapter: one call of a command through mexFunction.
 *
 *     void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
 *     {
 *         plugin_mex_call(&fill_voids_command, nlhs, plhs, nrhs, prhs);
 *     }
 *
 * It describes the inputs for plugin_check (plugin_rules.h), raises a
 * refusal through mexErrMsgIdAndTxt under "<cmd>:<what>", creates A (the
 * host clears it), runs the command into it and puts it into output slot 0.
 * The number of outputs asked for is never looked at: a call without an
 * output still leaves A in ans. */
#ifndef PLUGIN_MEX_H
#define PLUGIN_MEX_H

#include "mex.h"
#include "plugin/plugin_rules.h"

#ifdef __cplusplus
extern "C" {
#endif

void plugin_mex_call(const plugin_command *cmd, int nlhs, mxArray *plhs[], int nrhs,
                     const mxArray *prhs[]);

#ifdef __cplusplus
}
#endif

#endif
