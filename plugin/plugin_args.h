/* What the two entry points share: the argument checks with their messages,
 * the output array, the views over one page, and the out-of-memory exit.
 *
 * Every function takes the command's name, so that each command raises its
 * errors under its own identifiers ("<cmd>:usage", "<cmd>:imageType", ...)
 * while the messages stay the same in both.
 *
 * An entry point runs in four phases:
 *
 *     plugin_args a = plugin_read_args(cmd, usage, nrhs, prhs);   check
 *     plhs[0] = plugin_create_output(prhs[0], &a);                create A
 *     for each page p < a.pages:                                  wrap, run
 *         plugin_views v = plugin_page_views(&a, mxGetPr(plhs[0]), p);
 *         ... kernel(v.input, v.output, ...) ...
 *         plugin_free_views(v);                                   release
 *
 * An image of M x N x P x ... is P' = P x ... pages of M x N, each stored
 * as one column-major block after the other; a 2-D image is one page.
 */
#ifndef PLUGIN_ARGS_H
#define PLUGIN_ARGS_H

#include <stddef.h>

#include "mex.h"
#include "matx/matx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct plugin_args {
    const char *cmd; /* the command's name, first part of every identifier */
    double *image;   /* storage of input 0, pages one after the other */
    int rows;        /* M: rows of a page */
    int cols;        /* N: columns of a page */
    size_t pages;    /* pages of M x N; 0 when the image has no elements */
    double size;     /* input 1 through mxGetScalar */
} plugin_args;

typedef struct plugin_views {
    matx *input;  /* over one page of the image; NULL if the heap refused */
    matx *output; /* over the same page of A; NULL if the heap refused */
} plugin_views;

/* Checks the inputs in this order and ends the call through the host's error
 * exit at the first that fails; allocates nothing:
 *   nrhs != 2                     -> <cmd>:usage      usage (as given)
 *   input 0 not double, or
 *   double and complex            -> <cmd>:imageType  "Image input must be a double real matrix"
 *   input 0 sparse                -> <cmd>:sparse     "Image input must be a full matrix, not sparse"
 *   M, N or M*N above 2^31 - 1    -> <cmd>:tooLarge   "Image input is too large: ..."
 *   input 1 empty, or not numeric,
 *   logical or char               -> <cmd>:sizeType   "Size must be a non-empty numeric, ..."
 * and returns the shape, the storage and the size value. */
plugin_args plugin_read_args(const char *cmd, const char *usage, int nrhs,
                             const mxArray *prhs[]);

/* A new real double array of image's dimensions, all 0. */
mxArray *plugin_create_output(const mxArray *image, const plugin_args *a);

/* Views, without copying, over page `page` of the image and of output. */
plugin_views plugin_page_views(const plugin_args *a, double *output, size_t page);

/* Releases both views (either may be NULL): input first, then output. */
void plugin_free_views(plugin_views v);

/* Ends the call with <cmd>:outOfMemory "Out of memory" after destroying
 * the output array in *slot (the caller has released its own memory). */
void plugin_out_of_memory(const plugin_args *a, mxArray **slot);

#ifdef __cplusplus
}
#endif

#endif
