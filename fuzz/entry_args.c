/* The arguments of an entry-point case, made from the fuzzer's bytes
 * (entry_args.h): per input a class, flags (complex, sparse), a shape and
 * the values.
 *
 * Input 0 is mostly a double image of 0-D to 4-D, up to 4096 elements;
 * dimensions beyond the 32-bit limit appear only where another dimension is
 * 0, in a sparse array, or in a shape without elements whose page is beyond
 * the limit (which must be refused), so nothing huge is ever allocated.
 * Input 1 is mostly a scalar size of any class. */
#include "fuzz/entry_args.h"

#include <math.h>
#include <stddef.h>

#define COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))
#define MAX_ELEMENTS 4096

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
    case mxSINGLE_CLASS:
        return (double)(float)x;
    case mxINT8_CLASS:
        return to_range(x, -128.0, 127.0);
    case mxUINT8_CLASS:
        return to_range(x, 0.0, 255.0);
    case mxINT16_CLASS:
        return to_range(x, -32768.0, 32767.0);
    case mxUINT16_CLASS:
        return to_range(x, 0.0, 65535.0);
    case mxINT32_CLASS:
        return to_range(x, -2147483648.0, 2147483647.0);
    case mxUINT32_CLASS:
        return to_range(x, 0.0, 4294967295.0);
    case mxINT64_CLASS:
        return to_range(x, -9223372036854775808.0, 9223372036854775807.0);
    case mxUINT64_CLASS:
        return to_range(x, 0.0, 18446744073709551615.0);
    case mxLOGICAL_CLASS:
        return x != 0.0 ? 1.0 : 0.0;
    case mxCHAR_CLASS:
        return to_range(x, 0.0, 65535.0);
    default:
        return x;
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
        2147483647u, 2147483648u, 4294967296u, 4294967297u,
        46341u,      65536u,      8589934592u, (mwSize)1 << 40,
    };
    uint8_t d = fz_u8(b);
    if (d < 216)
        return index == 0 ? d % 41 : d % 4;
    return huge[d % COUNT_OF(huge)];
}

mxArray *fz_make_arg(fz_bytes *b, int index, int extent, size_t *stored)
{
    static const mxClassID classes[] = {
        mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,   mxDOUBLE_CLASS,
        mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS, mxDOUBLE_CLASS,   mxDOUBLE_CLASS,
        mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS,  mxINT16_CLASS,    mxUINT16_CLASS,
        mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,  mxUINT64_CLASS,   mxLOGICAL_CLASS,
        mxCHAR_CLASS,   mxCELL_CLASS,   mxSTRUCT_CLASS, mxFUNCTION_CLASS,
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
            {2147483648u, 1}, {1, 2147483648u}, {65536, 32768},   {46341, 46341},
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
