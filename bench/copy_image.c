/* A = copy_image(I): the least any MEX command that returns a new image can
 * cost in its host.  It creates the output as the plug-ins do and copies I
 * into it; the benchmark compares whole calls against it, since the host's
 * own work around a call (creating and handing back the array) is part of
 * every call and no plug-in can avoid it.  Benchmark use only. */
#include <string.h>

#include "mex.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    if (nrhs != 1 || !mxIsDouble(prhs[0]) || mxIsComplex(prhs[0]) || mxIsSparse(prhs[0]))
        mexErrMsgIdAndTxt("copy_image:usage", "%s", "usage: A = copy_image(I), I full real double");
    size_t m = mxGetM(prhs[0]), n = mxGetN(prhs[0]);
    plhs[0] = mxCreateDoubleMatrix((mwSize)m, (mwSize)n, mxREAL);
    if (m != 0 && n != 0)
        memcpy(mxGetPr(plhs[0]), mxGetPr(prhs[0]), m * n * sizeof(double));
}
