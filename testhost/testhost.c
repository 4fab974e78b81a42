/* The project's own small MEX host for unit tests (interface in mex.h).
 *
 * An array is a plain record: class, complexity, sparsity, dimensions and a
 * zero-filled block of doubles.  Every numeric, logical and char array keeps
 * its elements as doubles, whatever its class, so mxGetPr works on all of
 * them; cell, struct and function arrays hold no block.  A sparse array holds
 * only its nnz nonzero values.
 *
 * The error exit works like a real host's: th_call sets a jump point, the
 * entry point runs, and mexErrMsgTxt / mexErrMsgIdAndTxt store the identifier
 * and message and jump back to it, so the code after a failed check never
 * runs.  Where the host is a DLL and the entry point another (a .mexw64
 * under tests/windows), the jump crosses the boundary: on 64-bit Windows
 * longjmp unwinds the frames in between by their unwind tables, which
 * MinGW-w64's GCC emits for every function.
 *
 * The host keeps one record of state for the process (the jump point, the
 * last error, the printed text, the live-array count and the failure
 * setting), just as a real host is one per process.  Single-threaded.
 */
#include "mex.h"

#include <setjmp.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct mxArray_tag {
    mxClassID cls;
    int is_complex;
    int is_sparse;
    mwSize ndim;  /* always >= 2 */
    mwSize *dims; /* ndim entries */
    double *pr;   /* NULL for cell, struct and function arrays */
};

typedef struct host {
    jmp_buf *jump;  /* where the error exit returns to; NULL outside th_call */
    char *error_id; /* last error exit, malloc'd; NULL means "" */
    char *error_message;
    char *printed; /* everything mexPrintf wrote, NUL-terminated */
    size_t printed_len;
    size_t printed_cap;
    long live;           /* arrays made and not destroyed */
    long creations_left; /* mxCreate* calls that still succeed; -1: unlimited */
} host;

static host the_host = {NULL, NULL, NULL, NULL, 0, 0, 0, -1};

/* ---- error exit ---------------------------------------------------------- */

static char *copy_text(const char *s)
{
    size_t n = strlen(s) + 1;
    char *c = calloc(n, 1);
    if (c)
        memcpy(c, s, n);
    return c;
}

static void set_error(char *id, char *message)
{
    free(the_host.error_id);
    free(the_host.error_message);
    the_host.error_id = id;
    the_host.error_message = message;
}

/* Takes ownership of id and message (either may be NULL for ""). */
static void error_exit(char *id, char *message)
{
    set_error(id, message);
    if (the_host.jump == NULL) {
        fprintf(stderr, "testhost: error exit outside th_call: %s\n", message ? message : "");
        abort();
    }
    longjmp(*the_host.jump, 1);
}

void mexErrMsgTxt(const char *msg)
{
    error_exit(NULL, copy_text(msg ? msg : ""));
}

void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...)
{
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    int n = vsnprintf(NULL, 0, fmt, ap);
    char *message = NULL;
    if (n >= 0) {
        message = calloc((size_t)n + 1, 1);
        if (message)
            vsnprintf(message, (size_t)n + 1, fmt, ap2);
    }
    va_end(ap2);
    va_end(ap);
    error_exit(copy_text(id ? id : ""), message);
}

const char *th_error_id(void)
{
    return the_host.error_id ? the_host.error_id : "";
}

const char *th_error_message(void)
{
    return the_host.error_message ? the_host.error_message : "";
}

int th_call(th_entry entry, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    /* Real hosts always pass at least one output slot. */
    if (plhs) {
        int slots = nlhs > 1 ? nlhs : 1;
        for (int i = 0; i < slots; i++)
            plhs[i] = NULL;
    }
    set_error(NULL, NULL);

    jmp_buf here;
    jmp_buf *outer = the_host.jump;
    the_host.jump = &here;
    if (setjmp(here) != 0) {
        the_host.jump = outer;
        return 1;
    }
    entry(nlhs, plhs, nrhs, prhs);
    the_host.jump = outer;
    return 0;
}

/* ---- printing ------------------------------------------------------------ */

int mexPrintf(const char *fmt, ...)
{
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    int n = vsnprintf(NULL, 0, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(ap2);
        return n;
    }
    size_t need = the_host.printed_len + (size_t)n + 1;
    if (need > the_host.printed_cap) {
        size_t cap = the_host.printed_cap ? the_host.printed_cap : 256;
        while (cap < need)
            cap *= 2;
        char *grown = realloc(the_host.printed, cap);
        if (grown == NULL) {
            va_end(ap2);
            return -1;
        }
        the_host.printed = grown;
        the_host.printed_cap = cap;
    }
    vsnprintf(the_host.printed + the_host.printed_len, (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    the_host.printed_len += (size_t)n;
    return n;
}

const char *th_printed(void)
{
    return the_host.printed ? the_host.printed : "";
}

void th_clear_printed(void)
{
    the_host.printed_len = 0;
    if (the_host.printed)
        the_host.printed[0] = '\0';
}

/* ---- arrays -------------------------------------------------------------- */

static int holds_doubles(mxClassID cls)
{
    return cls != mxCELL_CLASS && cls != mxSTRUCT_CLASS && cls != mxFUNCTION_CLASS &&
           cls != mxUNKNOWN_CLASS && cls != mxVOID_CLASS;
}

/* Product of dims[from..ndim-1]; 0 when it does not fit a size_t (callers
 * that allocate treat that as a refusal through *overflow). */
static size_t dims_product(const mwSize *dims, mwSize ndim, mwSize from, int *overflow)
{
    size_t p = 1;
    for (mwSize i = from; i < ndim; i++) {
        if (dims[i] != 0 && p > SIZE_MAX / dims[i]) {
            if (overflow)
                *overflow = 1;
            return 0;
        }
        p *= dims[i];
    }
    return p;
}

/* A new zero-filled array, or NULL when the sizes overflow or the heap
 * refuses.  values_count is the number of doubles to hold when the class
 * holds data (M x N... for full arrays, nnz for sparse ones). */
static mxArray *new_array(mxClassID cls, mxComplexity cx, int sparse, mwSize ndim,
                          const mwSize *dims, int use_count, size_t count)
{
    mwSize nd = ndim < 2 ? 2 : ndim;
    mxArray *a = calloc(1, sizeof *a);
    if (a == NULL)
        return NULL;
    a->dims = calloc(nd, sizeof *a->dims);
    if (a->dims == NULL) {
        free(a);
        return NULL;
    }
    for (mwSize i = 0; i < nd; i++)
        a->dims[i] = (dims && i < ndim) ? dims[i] : 1;
    a->ndim = nd;
    a->cls = cls;
    a->is_complex = cx == mxCOMPLEX;
    a->is_sparse = sparse;

    if (holds_doubles(cls)) {
        int overflow = 0;
        size_t n = use_count ? count : dims_product(a->dims, nd, 0, &overflow);
        if (overflow || n > SIZE_MAX / sizeof(double)) {
            free(a->dims);
            free(a);
            return NULL;
        }
        /* At least one double, so even an empty array has a valid address. */
        a->pr = calloc(n ? n : 1, sizeof(double));
        if (a->pr == NULL) {
            free(a->dims);
            free(a);
            return NULL;
        }
    }
    the_host.live++;
    return a;
}

mxArray *th_make(mxClassID cls, mxComplexity cx, mwSize ndim, const mwSize *dims)
{
    return new_array(cls, cx, 0, ndim, dims, 0, 0);
}

mxArray *th_make_sparse(mwSize m, mwSize n, size_t nnz)
{
    mwSize dims[2] = {m, n};
    return new_array(mxDOUBLE_CLASS, mxREAL, 1, 2, dims, 1, nnz);
}

mxArray *th_make_shape_only(mwSize ndim, const mwSize *dims)
{
    return new_array(mxDOUBLE_CLASS, mxREAL, 0, ndim, dims, 1, 1);
}

mxArray *th_matrix(mwSize m, mwSize n, const double *values)
{
    mwSize dims[2] = {m, n};
    mxArray *a = new_array(mxDOUBLE_CLASS, mxREAL, 0, 2, dims, 0, 0);
    if (a && values && m && n)
        memcpy(a->pr, values, m * n * sizeof(double));
    return a;
}

mxArray *th_scalar(double v)
{
    mxArray *a = th_matrix(1, 1, NULL);
    if (a)
        a->pr[0] = v;
    return a;
}

/* The creations an entry point makes: they may fail on request, and a
 * failure ends the call through the error exit, as real hosts do. */
static mxArray *create_for_entry(mxClassID cls, mxComplexity cx, mwSize ndim, const mwSize *dims)
{
    if (the_host.creations_left == 0)
        mexErrMsgIdAndTxt("testhost:outOfMemory", "Out of memory");
    mxArray *a = new_array(cls, cx, 0, ndim, dims, 0, 0);
    if (a == NULL)
        mexErrMsgIdAndTxt("testhost:outOfMemory", "Out of memory");
    if (the_host.creations_left > 0)
        the_host.creations_left--;
    return a;
}

mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag)
{
    mwSize dims[2] = {m, n};
    return create_for_entry(mxDOUBLE_CLASS, flag, 2, dims);
}

mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls, mxComplexity flag)
{
    return create_for_entry(cls, flag, ndim, dims);
}

void mxDestroyArray(mxArray *a)
{
    if (a == NULL)
        return;
    free(a->pr);
    free(a->dims);
    free(a);
    the_host.live--;
}

long th_live_arrays(void)
{
    return the_host.live;
}

void th_fail_creations_after(long n)
{
    the_host.creations_left = n < 0 ? -1 : n;
}

/* ---- queries ------------------------------------------------------------- */

mxClassID mxGetClassID(const mxArray *a)
{
    return a->cls;
}
int mxIsDouble(const mxArray *a)
{
    return a->cls == mxDOUBLE_CLASS;
}
int mxIsComplex(const mxArray *a)
{
    return a->is_complex;
}
int mxIsSparse(const mxArray *a)
{
    return a->is_sparse;
}
int mxIsLogical(const mxArray *a)
{
    return a->cls == mxLOGICAL_CLASS;
}
int mxIsChar(const mxArray *a)
{
    return a->cls == mxCHAR_CLASS;
}

int mxIsNumeric(const mxArray *a)
{
    return a->cls >= mxDOUBLE_CLASS && a->cls <= mxUINT64_CLASS;
}

size_t mxGetM(const mxArray *a)
{
    return a->dims[0];
}
size_t mxGetN(const mxArray *a)
{
    return dims_product(a->dims, a->ndim, 1, NULL);
}
mwSize mxGetNumberOfDimensions(const mxArray *a)
{
    return a->ndim;
}
const mwSize *mxGetDimensions(const mxArray *a)
{
    return a->dims;
}
size_t mxGetNumberOfElements(const mxArray *a)
{
    return dims_product(a->dims, a->ndim, 0, NULL);
}
int mxIsEmpty(const mxArray *a)
{
    return mxGetNumberOfElements(a) == 0;
}
double *mxGetPr(const mxArray *a)
{
    return a->pr;
}

double mxGetScalar(const mxArray *a)
{
    if (a->pr == NULL)
        return 0.0;
    /* A sparse array's block holds its nonzeros; an empty full array has
     * no first element. */
    if (!a->is_sparse && mxGetNumberOfElements(a) == 0)
        return 0.0;
    return a->pr[0];
}
