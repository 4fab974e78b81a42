/* The fast positive-mean fill against the straightforward one, bit for bit.
 *
 * Input bytes: rows, cols, the size, then the image (fuzz_bytes.h).  Both
 * outputs start filled with the same sentinel, so elements that must not be
 * written are compared too, and the input must come back unchanged. */
#include "fuzz/checks.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fillVoids/fill_positive_mean.h"
#include "fuzz/check_util.h"
#include "fuzz/fuzz_bytes.h"
#include "tests/reference/fill_positive_mean_ref.h"

int check_fill_positive_mean(const uint8_t *data, size_t size)
{
    fz_bytes b;
    fz_init(&b, data, size);
    /* Up to 155 rows or columns, for the box pass's strips (a neighbourhood
     * that spans the image needs more than 64 rows to make two of them). */
    int rows, cols;
    fz_shape(&b, 6, 8192, &rows, &cols);
    double sz = fz_size(&b, rows > cols ? rows : cols);
    size_t n = (size_t)rows * (size_t)cols;
    size_t bytes = (n ? n : 1) * sizeof(double);

    /* Blocks of exactly n doubles, so that a read or write past the image
     * is caught by the address sanitizer. */
    double *in = malloc(bytes), *copy = malloc(bytes), *fast = malloc(bytes), *ref = malloc(bytes);
    matx *vin = NULL, *vfast = NULL, *vref = NULL;
    int failed = 1;
    if (!in || !copy || !fast || !ref)
        goto done;
    fz_image(&b, in, n);
    memcpy(copy, in, n * sizeof(double));
    for (size_t i = 0; i < n; i++)
        fast[i] = ref[i] = fz_sentinel();

    vin = mx_from_vector(in, rows, cols);
    vfast = mx_from_vector(fast, rows, cols);
    vref = mx_from_vector(ref, rows, cols);
    if (!vin || !vfast || !vref)
        goto done;
    fill_positive_mean_ref(vin, vref, sz);
    fill_positive_mean(vin, vfast, sz);

    failed = fz_same_bits("fill_positive_mean output", ref, fast, (size_t)rows, (size_t)cols)
           | fz_same_bits("fill_positive_mean input", copy, in, (size_t)rows, (size_t)cols);
    if (failed)
        fprintf(stderr, "  image %d x %d, size %.17g (0x%016" PRIx64 ")\n", rows, cols, sz,
                fz_bits(sz));
done:
    mx_free(vin);
    mx_free(vfast);
    mx_free(vref);
    free(in);
    free(copy);
    free(fast);
    free(ref);
    return failed;
}
