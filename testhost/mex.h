/* The project's own small host for unit tests.
 *
 * It declares the part of the MEX interface that the plug-ins and the matx
 * library use, with the same names and meanings as the real hosts, and
 * implements it over a plain in-memory array record (testhost.c).  The real
 * plug-ins are built against the host's own mex.h instead; this header is
 * only ever on the include path of the unit tests.
 *
 * Beyond the MEX subset it offers the tests (th_ prefix): making arrays of
 * any class, complexity, sparsity and dimensions; calling an entry point so
 * that the error exit comes back to the test with its identifier and message;
 * reading what mexPrintf wrote; and counting arrays still alive.
 */
#ifndef TESTHOST_MEX_H
#define TESTHOST_MEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef size_t mwSize;
typedef size_t mwIndex;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef struct mxArray_tag mxArray;

/* ---- the MEX subset ---------------------------------------------------- */

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

mxClassID mxGetClassID(const mxArray *a);
int mxIsDouble(const mxArray *a);
int mxIsComplex(const mxArray *a);
int mxIsSparse(const mxArray *a);
int mxIsNumeric(const mxArray *a);
int mxIsLogical(const mxArray *a);
int mxIsChar(const mxArray *a);
int mxIsEmpty(const mxArray *a);
size_t mxGetM(const mxArray *a);
size_t mxGetN(const mxArray *a); /* product of dimensions 2, 3, ... */
mwSize mxGetNumberOfDimensions(const mxArray *a);
const mwSize *mxGetDimensions(const mxArray *a);
size_t mxGetNumberOfElements(const mxArray *a);
double *mxGetPr(const mxArray *a);    /* NULL for non-numeric classes */
double mxGetScalar(const mxArray *a); /* first element as a double; 0 if none
                                             (a sparse array: its first stored value) */
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID cls, mxComplexity flag);
void mxDestroyArray(mxArray *a);

/* Never return: control goes back to the th_call that made the call. */
void mexErrMsgTxt(const char *msg);
void mexErrMsgIdAndTxt(const char *id, const char *fmt, ...);
int mexPrintf(const char *fmt, ...);

/* ---- for the tests ------------------------------------------------------ */

/* A new array of the given class, complexity, sparsity and dimensions
 * (ndim of 0 or 1 is taken as 2 with the missing dimensions 1), every
 * element 0.  Numeric data of any class is kept as doubles, so mxGetPr
 * works for every numeric, logical and char array; cell, struct and function
 * arrays hold no data.  A sparse array holds only its nonzeros: mxGetPr
 * points at nnz doubles (nnz given, not M x N). */
mxArray *th_make(mxClassID cls, mxComplexity cx, mwSize ndim, const mwSize *dims);
mxArray *th_make_sparse(mwSize m, mwSize n, size_t nnz);
/* A real full double array that reports these dimensions but holds a single
 * double, whatever they say: for checks that must refuse sizes no test
 * could allocate.  Its data must not be read beyond that one element. */
mxArray *th_make_shape_only(mwSize ndim, const mwSize *dims);
/* A real double M x N array holding values (column-major), copied. */
mxArray *th_matrix(mwSize m, mwSize n, const double *values);
/* A real double 1 x 1 array. */
mxArray *th_scalar(double v);

typedef void (*th_entry)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Calls entry(nlhs, plhs, nrhs, prhs).  Returns 0 when it returned normally
 * and 1 when it ended through mexErrMsgTxt or mexErrMsgIdAndTxt; then
 * th_error_id() and th_error_message() say why (both "" after a normal
 * return).  plhs needs at least one slot even when nlhs is 0, as real hosts
 * give; the first max(nlhs, 1) slots are set to NULL before the call.
 * Arrays the entry point stored in plhs are the caller's to mxDestroyArray,
 * also after an error exit.  An error exit outside th_call aborts. */
int th_call(th_entry entry, int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
const char *th_error_id(void); /* "" when raised without identifier */
const char *th_error_message(void);

/* Everything mexPrintf wrote since the last th_clear_printed. */
const char *th_printed(void);
void th_clear_printed(void);

/* Arrays made and not yet destroyed (arrays the entry point made count). */
long th_live_arrays(void);
/* Array creations through mxCreateDoubleMatrix / mxCreateNumericArray fail
 * after n more have succeeded (n = 0: the very next one fails): a failing
 * creation ends the call through the error exit with identifier
 * "testhost:outOfMemory" and message "Out of memory", as real hosts do.
 * The th_ makers never fail this way.  The setting holds until changed;
 * -1 restores the default, never fail.  A creation the heap refuses fails
 * the same way. */
void th_fail_creations_after(long n);
/* malloc in the code under test refuses (returns NULL) after n more calls
 * have succeeded, until th_fail_heap_after(-1).  Only in test programs
 * linked with the testhost_heap library (GNU linkers: it wraps malloc),
 * which defines TESTHOST_HEAP_REFUSAL for them. */
void th_fail_heap_after(long n);
/* malloc refuses every block of more than `bytes` bytes, until
 * th_fail_heap_above(0): a heap with room only for small blocks, as under
 * an address-space limit.  Also only with testhost_heap. */
void th_fail_heap_above(size_t bytes);
/* How many mallocs were refused since the last th_fail_heap_after or
 * th_fail_heap_above. */
long th_heap_refused(void);

#ifdef __cplusplus
}
#endif

#endif
