/* The fast positive-mean fill against the straightforward one, bit for bit.
 *
 * Input bytes: rows, cols, the size, then the image (fuzz_bytes.h).  Every
 * column is a heap block of its own (fz_columns), so that any access outside
 * a column is reported.  Both outputs start filled with the same sentinel,
 * so elements that must not be written are compared too, and the input must
 * come back unchanged. */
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

    /* The image as generated, then the three views' elements gathered back
     * after the run. */
    double *values = malloc(bytes), *after = malloc(bytes), *fast = malloc(bytes),
           *ref = malloc(bytes);
    matx *vin = NULL, *vfast = NULL, *vref = NULL;
    int failed = 1;
    if (!values || !after || !fast || !ref)
        goto done;
    fz_image(&b, values, n);

    vin = fz_columns(rows, cols, values, 0.0);
    vfast = fz_columns(rows, cols, NULL, fz_sentinel());
    vref = fz_columns(rows, cols, NULL, fz_sentinel());
    if (!vin || !vfast || !vref)
        goto done;
    fill_positive_mean_ref(vin, vref, sz);
    fill_positive_mean(vin, vfast, sz);
    fz_gather(vin, after);
    fz_gather(vfast, fast);
    fz_gather(vref, ref);

    failed = fz_same_bits("fill_positive_mean output", ref, fast, (size_t)rows, (size_t)cols)
           | fz_same_bits("fill_positive_mean input", values, after, (size_t)rows, (size_t)cols);
    if (failed)
        fprintf(stderr, "  image %d x %d, size %.17g (0x%016" PRIx64 ")\n", rows, cols, sz,
                fz_bits(sz));
done:
    fz_free_columns(vin);
    fz_free_columns(vfast);
    fz_free_columns(vref);
    free(values);
    free(after);
    free(fast);
    free(ref);
    return failed;
}
