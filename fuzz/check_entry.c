/* An entry point called through the test host with arbitrary arguments.
 *
 * Input bytes:
 *
 *     byte 0   number of inputs (0 .. 4, mostly 2)
 *     byte 1   number of outputs asked for (0 .. 2)
 *     byte 2   low four bits all set: the host refuses to create arrays
 *     then     per input: class, flags (complex, sparse), shape, values
 *
 * How the bytes of one input become an argument is in entry_args.c.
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
#include "fuzz/entry_args.h"
#include "fuzz/fuzz_bytes.h"

#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))
#define MAX_INPUTS 4

/* ---- what the call must give ----------------------------------------- */

typedef struct expectation {
    const char *ids[4]; /* identifiers that may end the call */
    int nids;
    int must_fail;     /* 0: returning normally is allowed too */
    const char *exact; /* when set, the only message allowed */
} expectation;

static void allow(expectation *e, const char *id)
{
    e->ids[e->nids++] = id;
}

/* Identifiers are "<cmd>:<what>"; buffers for the four that can apply. */
typedef struct ids {
    char usage[64], image_type[64], sparse[64], too_large[64], size_type[64];
} ids;

static expectation expect(const fz_command *cmd, const ids *id, int nrhs, const mxArray *prhs[],
                          int refuse_creation)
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
     * page fits, is left open.  An empty image has no page: never too
     * large, whatever its dimensions. */
    int empty = mxGetNumberOfElements(image) == 0;
    int too_large = !empty && (m > INT_MAX || n > INT_MAX || m * n > INT_MAX);
    mxClassID sc = mxGetClassID(size);
    int bad_size = mxIsEmpty(size) || sc == mxCELL_CLASS || sc == mxSTRUCT_CLASS ||
                   sc == mxFUNCTION_CLASS;
    if (mxIsSparse(image))
        allow(&e, id->sparse);
    if (too_large)
        allow(&e, id->too_large);
    if (bad_size)
        allow(&e, id->size_type);
    e.must_fail = e.nids > 0;
    if (!too_large && !empty && mxGetN(image) > INT_MAX)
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
    fprintf(stderr, " (class %d%s%s)\n", (int)mxGetClassID(a), mxIsComplex(a) ? ", complex" : "",
            mxIsSparse(a) ? ", sparse" : "");
}

/* The result of a call that returned: A as the reference makes it. */
static int check_result(const fz_command *cmd, const mxArray *image, double size,
                        const mxArray *result)
{
    if (!result) {
        fprintf(stderr, "%s returned without filling output slot 0\n", cmd->name);
        return 1;
    }
    if (!mxIsDouble(result) || mxIsComplex(result) || mxIsSparse(result) ||
        !same_dims(result, image)) {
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

static int check_error(const fz_command *cmd, const expectation *e)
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

int check_entry(const uint8_t *data, size_t size, const fz_command *cmd)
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
        args[i] = fz_make_arg(&b, i, extent, &counts[i]);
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
