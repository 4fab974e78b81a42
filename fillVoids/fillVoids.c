/* A = fillVoids(I, size): the MEX plug-in's entry point (the checks, A and
 * the errors: plugin_mex.c; the computation: fill_voids_command.c). */
#include "mex.h"
#include "plugin/plugin_mex.h"
#include "fillVoids/fill_voids_command.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    plugin_mex_call(&fill_voids_command, nlhs, plhs, nrhs, prhs);
}
