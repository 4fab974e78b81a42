/* An entry point called through the test host with arbitrary arguments.
 *
 * Input bytes:
 *
 *     byte 0   number of inputs (0 .. 4, mostly 2)
 *     byte 1   number of outputs asked for (0 .. 2)
 *     byte 2   low four bits all set: the host refuses to create arrays
 *     then     per input: class, flags (complex, sparse), shape, values
 *
 * Input 0 is mostly a double image of 0-D to 4-D, up to 4096 elements;
 * dimensions beyond the 32-bit limit appear only where another dimension is
 * 0, in a sparse array, or in a shape without elements whose page is beyond
 * the limit (which must be refused), so nothing huge is ever allocated.  Input 1 is
 * mostly a scalar size of any class.
 *
 * What must hold:
 *   - the call either returns, or ends through the error exit with one of
 *     the command's own identifiers and a non-empty message, in the order
 *     the checks run: usage (input count), imageType, then sparse, tooLarge
 *     or sizeType, whichever the arguments call for;
 *   - when it returns, output slot 0 holds a real full double array with
 *     the image's dimensions, equal bit for bit to the reference applied to
 *     each M x N page;
 *   - no input changes, nothing is printed, and once the outputs are
 *     destroyed the host's count of live arrays is back where it was, on
 *     the error paths too.
 */
#include "fuzz/check_entry.h"

#include <inttypes.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/check_util.h"
#include "fuzz/fuzz_bytes.h"

#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))
#define MAX_INPUTS 4
#define MAX_ELEMENTS 4096

/* ---- making the arguments ------------------------------------------- */

static int holds_data(mxClassID cls)
{
    return cls != mxCELL_CLASS && cls != mxSTRUCT_CLASS && cls != mxFUNCTION_CLASS;
}

static int may_be_complex(mxClassID cls)
{
    return cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS;
}

static double to_range(double x, double lo, double hi)
{
    if (x != x)
        return 0.0;
    double r = round(x);
    return r < lo ? lo : r > hi ? hi : r;
}

/* x as an element of class cls holds it (the test host keeps every class
 * as doubles). */
static double as_class(mxClassID cls, double x)
{
    switch (cls) {
    case mxSINGLE_CLASS:  return (double)(float)x;
    case mxINT8_CLASS:    return to_range(x, -128.0, 127.0);
    case mxUINT8_CLASS:   return to_range(x, 0.0, 255.0);
    case mxINT16_CLASS:   return to_range(x, -32768.0, 32767.0);
    case mxUINT16_CLASS:  return to_range(x, 0.0, 65535.0);
    case mxINT32_CLASS:   return to_range(x, -2147483648.0, 2147483647.0);
    case mxUINT32_CLASS:  return to_range(x, 0.0, 4294967295.0);
    case mxINT64_CLASS:   return to_range(x, -9223372036854775808.0, 9223372036854775807.0);
    case mxUINT64_CLASS:  return to_range(x, 0.0, 18446744073709551615.0);
    case mxLOGICAL_CLASS: return x != 0.0 ? 1.0 : 0.0;
    case mxCHAR_CLASS:    return to_range(x, 0.0, 65535.0);
    default:              return x;
    }
}

static mwSize saturating_product(const mwSize *dims, int ndim, int skip_zeros)
{
    mwSize p = 1;
    for (int i = 0; i < ndim; i++) {
        if (dims[i] == 0 && skip_zeros)
            continue;
        if (dims[i] != 0 && p > ((mwSize)1 << 62) / dims[i])
            return (mwSize)1 << 62;
        p *= dims[i];
    }
    return p;
}

static void halve_largest(mwSize *dims, int ndim)
{
    int at = 0;
    for (int i = 1; i < ndim; i++)
        if (dims[i] > dims[at])
            at = i;
    dims[at] /= 2;
}

/* Full arrays with elements stay within MAX_ELEMENTS; with a zero
 * dimension the others may be huge (nothing is allocated) but stay far
 * below what a size_t product could overflow. */
static void bound_dims(mwSize *dims, int ndim)
{
    int has_zero = 0;
    for (int i = 0; i < ndim; i++)
        has_zero |= dims[i] == 0;
    if (has_zero) {
        while (saturating_product(dims, ndim, 1) > ((mwSize)1 << 50))
            halve_largest(dims, ndim);
    } else {
        while (saturating_product(dims, ndim, 0) > MAX_ELEMENTS)
            halve_largest(dims, ndim);
    }
}

static mwSize pick_dim(fz_bytes *b, int index)
{
    static const mwSize huge[] = {
        2147483647u, 2147483648u, 4294967296u, 4294967297u, 46341u, 65536u,
        8589934592u, (mwSize)1 << 40,
    };
    uint8_t d = fz_u8(b);
    if (d < 216)
        return index == 0 ? d % 41 : d % 4;
    return huge[d % COUNT_OF(huge)];
}

/* One argument; NULL only when the host's heap refuses.  *stored is the
 * number of doubles it holds. */
static mxArray *make_arg(fz_bytes *b, int index, int extent, size_t *stored)
{
    static const mxClassID classes[] = {
        mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,
        mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,
        mxSINGLE_CLASS, mxINT8_CLASS, mxUINT8_CLASS, mxINT16_CLASS, mxUINT16_CLASS,
        mxINT32_CLASS, mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS, mxLOGICAL_CLASS,
        mxCHAR_CLASS, mxCELL_CLASS, mxSTRUCT_CLASS, mxFUNCTION_CLASS,
    };
    mxClassID cls = classes[fz_u8(b) % COUNT_OF(classes)];
    uint8_t flags = fz_u8(b);
    int cx = (flags & 7) == 7 && may_be_complex(cls);
    int sparse = (flags & 0x38) == 0x38 && cls == mxDOUBLE_CLASS && !cx;
    *stored = 0;

    if (index == 0 && cls == mxDOUBLE_CLASS && !cx && !sparse && (flags & 0xc0) == 0xc0) {
        /* A page beyond the 32-bit limit, as a shape whose elements do not
         * exist: the call must refuse it before reading or creating any. */
        static const mwSize pages[][2] = {
            {2147483648u, 1}, {1, 2147483648u}, {65536, 32768}, {46341, 46341},
            {2147483647u, 2}, {2, 2147483647u}, {4294967296u, 1}, {3, 715827883},
        };
        const mwSize *page = pages[fz_u8(b) % COUNT_OF(pages)];
        mwSize dims[3] = {page[0], page[1], fz_u8(b) % 3};
        *stored = 1;
        return th_make_shape_only((mwSize)(2 + fz_u8(b) % 2), dims);
    }

    mwSize dims[4] = {1, 1, 1, 1};
    int ndim = 2;
    if (index != 1 || fz_u8(b) % 4 == 0) {
        ndim = fz_u8(b) % 5;
        for (int i = 0; i < ndim; i++)
            dims[i] = pick_dim(b, index);
    }

    mxArray *a;
    size_t count;
    if (sparse) {
        mwSize m = ndim >= 1 ? dims[0] : 1, n = ndim >= 2 ? dims[1] : 1;
        if (m > ((mwSize)1 << 40))
            m = (mwSize)1 << 40;
        if (n > ((mwSize)1 << 40))
            n = (mwSize)1 << 40;
        count = fz_u8(b) % 8;
        if (m == 0 || n == 0)
            count = 0;
        else if (m * n < count)
            count = m * n;
        a = th_make_sparse(m, n, count);
    } else {
        bound_dims(dims, ndim);
        a = th_make(cls, cx ? mxCOMPLEX : mxREAL, (mwSize)ndim, dims);
        count = a ? mxGetNumberOfElements(a) : 0;
    }
    if (!a)
        return NULL;

    double *pr = mxGetPr(a);
    if (!pr || !holds_data(cls))
        return a;
    *stored = count;
    if (index == 0 && cls == mxDOUBLE_CLASS && !sparse) {
        fz_image(b, pr, count);
    } else {
        for (size_t i = 0; i < count; i++) {
            double x = index == 1 && i == 0 ? fz_size(b, extent) : fz_any_value(b);
            pr[i] = as_class(cls, x);
        }
    }
    return a;
}

/* ---- what the call must give ----------------------------------------- */

typedef struct expectation {
    const char *ids[4]; /* identifiers that may end the call */
    int nids;
    int must_fail;      /* 0: returning normally is allowed too */
    const char *exact;  /* when set, the only message allowed */
} expectation;

static void allow(expectation *e, const char *id)
{
    e->ids[e->nids++] = id;
}

/* Identifiers are "<cmd>:<what>"; buffers for the four that can apply. */
typedef struct ids {
    char usage[64], image_type[64], sparse[64], too_large[64], size_type[64];
} ids;

static expectation expect(const entry_command *cmd, const ids *id, int nrhs,
                          const mxArray *prhs[], int refuse_creation)
{
    expectation e = {{NULL}, 0, 0, NULL};
    if (nrhs != 2) {
        allow(&e, id->usage);
        e.must_fail = 1;
        e.exact = cmd->usage;
        return e;
    }
    const mxArray *image = prhs[0], *size = prhs[1];
    if (!mxIsDouble(image) || mxIsComplex(image)) {
        allow(&e, id->image_type);
        e.must_fail = 1;
        e.exact = "Image input must be a double real matrix";
        return e;
    }
    const mwSize *dims = mxGetDimensions(image);
    mwSize m = dims[0], n = dims[1];
    /* A page is M x N (the second dimension); whether an N-D array whose
     * columns in all (mxGetN) exceed the limit is refused too, when each
     * page fits, is left open. */
    int too_large = m > INT_MAX || n > INT_MAX || m * n > INT_MAX;
    mxClassID sc = mxGetClassID(size);
    int bad_size = mxIsEmpty(size) || sc == mxCELL_CLASS || sc == mxSTRUCT_CLASS
                || sc == mxFUNCTION_CLASS;
    if (mxIsSparse(image))
        allow(&e, id->sparse);
    if (too_large)
        allow(&e, id->too_large);
    if (bad_size)
        allow(&e, id->size_type);
    e.must_fail = e.nids > 0;
    if (!too_large && mxGetN(image) > INT_MAX)
        allow(&e, id->too_large);
    if (!e.must_fail && refuse_creation) {
        allow(&e, "testhost:outOfMemory");
        e.must_fail = 1;
    }
    return e;
}

/* Trailing dimensions of 1 do not count (hosts drop them). */
static int same_dims(const mxArray *a, const mxArray *b)
{
    mwSize na = mxGetNumberOfDimensions(a), nb = mxGetNumberOfDimensions(b);
    const mwSize *da = mxGetDimensions(a), *db = mxGetDimensions(b);
    while (na > 2 && da[na - 1] == 1)
        na--;
    while (nb > 2 && db[nb - 1] == 1)
        nb--;
    return na == nb && memcmp(da, db, na * sizeof(mwSize)) == 0;
}

static void print_dims(const char *label, const mxArray *a)
{
    fprintf(stderr, "  %s:", label);
    for (mwSize i = 0; i < mxGetNumberOfDimensions(a); i++)
        fprintf(stderr, " %zu", (size_t)mxGetDimensions(a)[i]);
    fprintf(stderr, " (class %d%s%s)\n", (int)mxGetClassID(a),
            mxIsComplex(a) ? ", complex" : "", mxIsSparse(a) ? ", sparse" : "");
}

/* The result of a call that returned: A as the reference makes it. */
static int check_result(const entry_command *cmd, const mxArray *image, double size,
                        const mxArray *result)
{
    if (!result) {
        fprintf(stderr, "%s returned without filling output slot 0\n", cmd->name);
        return 1;
    }
    if (!mxIsDouble(result) || mxIsComplex(result) || mxIsSparse(result)
        || !same_dims(result, image)) {
        fprintf(stderr, "%s: the result is not a real full double array shaped like I\n",
                cmd->name);
        print_dims("I", image);
        print_dims("A", result);
        return 1;
    }
    size_t m = mxGetDimensions(image)[0], n = mxGetDimensions(image)[1];
    size_t total = mxGetNumberOfElements(image);
    if (total == 0)
        return 0;
    double *expected = calloc(total, sizeof(double));
    if (!expected)
        return 1;
    int failed = 0;
    double *in = mxGetPr(image);
    for (size_t page = 0; page < total / (m * n) && !failed; page++) {
        matx *vin = mx_from_vector(in + page * m * n, (int)m, (int)n);
        matx *vout = mx_from_vector(expected + page * m * n, (int)m, (int)n);
        failed = !vin || !vout || cmd->page_reference(vin, vout, size) != 0;
        mx_free(vin);
        mx_free(vout);
    }
    if (!failed && fz_same_bits(cmd->name, expected, mxGetPr(result), m, total / m)) {
        print_dims("I", image);
        fprintf(stderr, "  size %.17g (0x%016" PRIx64 ")\n", size, fz_bits(size));
        failed = 1;
    }
    free(expected);
    return failed;
}

static int check_error(const entry_command *cmd, const expectation *e)
{
    const char *id = th_error_id(), *msg = th_error_message();
    int known = 0;
    for (int i = 0; i < e->nids; i++)
        known |= strcmp(id, e->ids[i]) == 0;
    if (!known || msg[0] == '\0' || (e->exact && strcmp(msg, e->exact) != 0)) {
        fprintf(stderr, "%s ended with \"%s\": \"%s\"; allowed:", cmd->name, id, msg);
        for (int i = 0; i < e->nids; i++)
            fprintf(stderr, " %s", e->ids[i]);
        if (e->exact)
            fprintf(stderr, " with \"%s\"", e->exact);
        fprintf(stderr, "\n");
        return 1;
    }
    return 0;
}

int check_entry(const uint8_t *data, size_t size, const entry_command *cmd)
{
    static const int input_counts[] = {2, 2, 2, 2, 2, 2, 0, 1, 3, 4};
    fz_bytes b;
    fz_init(&b, data, size);
    int nrhs = input_counts[fz_u8(&b) % COUNT_OF(input_counts)];
    int nlhs = fz_u8(&b) % 3;
    int refuse_creation = (fz_u8(&b) & 15) == 15;

    ids id;
    snprintf(id.usage, sizeof id.usage, "%s:usage", cmd->name);
    snprintf(id.image_type, sizeof id.image_type, "%s:imageType", cmd->name);
    snprintf(id.sparse, sizeof id.sparse, "%s:sparse", cmd->name);
    snprintf(id.too_large, sizeof id.too_large, "%s:tooLarge", cmd->name);
    snprintf(id.size_type, sizeof id.size_type, "%s:sizeType", cmd->name);

    mxArray *args[MAX_INPUTS] = {NULL};
    double *before[MAX_INPUTS] = {NULL};
    size_t counts[MAX_INPUTS] = {0};
    mxArray *plhs[3] = {NULL};
    int failed = 1;

    int extent = 1;
    for (int i = 0; i < nrhs; i++) {
        args[i] = make_arg(&b, i, extent, &counts[i]);
        if (!args[i])
            goto done;
        if (i == 0) {
            const mwSize *d = mxGetDimensions(args[0]);
            extent = (int)(d[0] > d[1] ? d[0] : d[1]);
            if (d[0] > 64 || d[1] > 64)
                extent = 64;
        }
        /* A copy of what each argument holds, to see that none changes. */
        double *pr = mxGetPr(args[i]);
        before[i] = malloc((counts[i] ? counts[i] : 1) * sizeof(double));
        if (!before[i])
            goto done;
        if (counts[i])
            memcpy(before[i], pr, counts[i] * sizeof(double));
    }
    double size_value = nrhs >= 2 ? mxGetScalar(args[1]) : 0.0;
    expectation e = expect(cmd, &id, nrhs, (const mxArray **)args, refuse_creation);

    long live = th_live_arrays();
    th_clear_printed();
    if (refuse_creation)
        th_fail_creations_after(0);
    int ended = th_call(cmd->entry, nlhs, plhs, nrhs, (const mxArray **)args);
    th_fail_creations_after(-1);

    /* FUZZ_TRACE=1 shows what each case came to, to see what a seed does. */
    if (getenv("FUZZ_TRACE")) {
        fprintf(stderr, "%s: %d inputs, %d outputs -> %s \"%s\"\n", cmd->name, nrhs, nlhs,
                ended ? th_error_id() : "returned", th_error_message());
        for (int i = 0; i < nrhs; i++)
            print_dims("input", args[i]);
    }
    failed = 0;
    if (ended) {
        failed |= check_error(cmd, &e);
    } else if (e.must_fail) {
        fprintf(stderr, "%s returned, but had to end with %s\n", cmd->name, e.ids[0]);
        failed = 1;
    } else {
        failed |= check_result(cmd, args[0], size_value, plhs[0]);
    }
    if (th_printed()[0] != '\0') {
        fprintf(stderr, "%s printed \"%s\"\n", cmd->name, th_printed());
        failed = 1;
    }
    for (int i = 0; i < nrhs; i++) {
        if (counts[i] && memcmp(before[i], mxGetPr(args[i]), counts[i] * sizeof(double)) != 0) {
            fprintf(stderr, "%s changed input %d\n", cmd->name, i);
            failed = 1;
        }
    }
    for (int i = 0; i < 3; i++) {
        mxDestroyArray(plhs[i]);
        plhs[i] = NULL;
    }
    if (th_live_arrays() != live) {
        fprintf(stderr, "%s left %ld arrays alive (%s)\n", cmd->name, th_live_arrays() - live,
                ended ? th_error_id() : "returned normally");
        failed = 1;
    }
    if (failed)
        fprintf(stderr, "  call with %d inputs, %d outputs%s\n", nrhs, nlhs,
                refuse_creation ? ", array creation refused" : "");
done:
    th_clear_printed();
    for (int i = 0; i < MAX_INPUTS; i++) {
        mxDestroyArray(args[i]);
        free(before[i]);
    }
    return failed;
}
