/* A = greyDilate(I, size): the MEX plug-in's entry point (the checks, A and
 * the errors: plugin_mex.c; the computation: grey_dilate_command.c). */
#include "mex.h"
#include "plugin/plugin_mex.h"
#include "greyDilate/grey_dilate_command.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    plugin_mex_call(&grey_dilate_command, nlhs, plhs, nrhs, prhs);
}
