/* The rules both commands apply to their arguments, once for every host.
 *
 * A host's adapter (plugin_mex.c for the MEX interface, plugin_oct.cc for
 * Octave's own) describes each input in a plugin_input record, asks
 * plugin_check, and raises the error it returns its own way: the identifier
 * is "<cmd>:<what>", the message is `text`.  So the checks, their order,
 * the identifiers and the messages exist here only.
 *
 *     plugin_input in[2] = { describe(arg 0), describe(arg 1) };
 *     plugin_args a;
 *     plugin_error e = plugin_check(cmd, nargs, in, &a);
 *     if (e.what) raise("<cmd>:" e.what, e.text);
 *     a.image = storage of arg 0;  a.size = host's scalar read of arg 1;
 *     A = new real double array of arg 0's dimensions (not cleared)
 *     status = cmd->run(&a, A, stop);   stop: the host's stop check or NULL
 *     RT_OUT_OF_MEMORY: release A, raise <cmd>:outOfMemory
 *     RT_STOPPED: release A, end the call the way the host ends interrupted work
 *
 * An image of M x N x P x ... is P' = P x ... pages of M x N, each stored
 * as one column-major block after the other; a 2-D image is one page.
 * Every command's run writes every element of A: nothing needs clearing
 * first. */
#ifndef PLUGIN_RULES_H
#define PLUGIN_RULES_H

#include <stddef.h>

#include "matx/matx.h"
#include "runtime/rt_stop.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the rules look at in one input, as the host reports it. */
typedef struct plugin_input {
    int is_double; /* class double (full, sparse, complex or not) */
    int is_complex;
    int is_sparse;
    int is_scalar_kind; /* numeric, logical or char: a value with a scalar read */
    size_t rows;        /* first dimension */
    size_t cols;        /* second dimension (1 for a column of any length) */
    size_t numel;       /* elements of all dimensions */
} plugin_input;

/* A refusal: NULL what for none. */
typedef struct plugin_error {
    const char *what; /* the identifier's second part: "usage", "imageType", ... */
    const char *text; /* the message */
} plugin_error;

typedef struct plugin_args {
    double *image; /* storage of input 0, pages one after the other (the adapter's) */
    int rows;      /* M: rows of a page (0 when the image has no elements) */
    int cols;      /* N: columns of a page (0 when the image has no elements) */
    size_t pages;  /* pages of M x N; 0 when the image has no elements */
    double size;   /* input 1 through the host's scalar read (the adapter's) */
} plugin_args;

/* What a command is: its name, its usage text, and how it computes A from
 * checked arguments: RT_DONE, RT_OUT_OF_MEMORY when the heap refused memory
 * (not even the kernel's smallest scratch), or RT_STOPPED when the stop
 * check (runtime/rt_stop.h; NULL: none) said stop, asked between the pages and
 * inside the kernel; whichever, it has released all it took. */
typedef struct plugin_command {
    const char *name;
    const char *usage;
    rt_status (*run)(const plugin_args *a, double *output, const rt_stop *stop);
} plugin_command;

/* Checks in this order and returns the first failure; fills a's shape:
 *   nargs != 2                    -> usage      the command's usage text
 *   input 0 not double, or
 *   double and complex            -> imageType  "Image input must be a double real matrix"
 *   input 0 sparse                -> sparse     "Image input must be a full matrix, not sparse"
 *   input 0 has elements and M, N
 *   or M*N is above 2^31 - 1      -> tooLarge   "Image input is too large: ..."
 *   input 1 empty, or not numeric,
 *   logical or char              -> sizeType   "Size must be a non-empty numeric, ..."
 * in[] is read only as far as nargs reaches (in[1] only with nargs 2). */
plugin_error plugin_check(const plugin_command *cmd, int nargs, const plugin_input *in,
                          plugin_args *a);

/* The out-of-memory refusal, for the adapters to raise. */
plugin_error plugin_out_of_memory(void);

typedef struct plugin_views {
    matx *input;  /* over one page of the image; NULL if the heap refused */
    matx *output; /* over the same page of A; NULL if the heap refused */
} plugin_views;

/* Views, without copying, over page `page` of the image and of output. */
plugin_views plugin_page_views(const plugin_args *a, double *output, size_t page);

/* Releases both views (either may be NULL): input first, then output. */
void plugin_free_views(plugin_views v);

#ifdef __cplusplus
}
#endif

#endif
