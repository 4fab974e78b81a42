/* The matrix library's output in a MEX host: its text through mexPrintf.
 * Every MEX build links this file (the test host's library included), so the
 * library itself never includes mex.h. */
#include "matx/matx.h"

#include "mex.h"

void mx_host_print(const char *text)
{
    mexPrintf("%s", text);
}
