/* The fast window maximum against the straightforward one, bit for bit.
 *
 * Input bytes: rows, cols, the side, then the image (fuzz_bytes.h).  The
 * fast filter gets the scratch that max_filter_scratch makes for the case;
 * the reference gets a side x side window only when it computes something
 * (side >= 1 and both rows and cols above 2 * side), and NULL otherwise, so
 * that touching the window then is a crash.  The scratch must be 0 x 0 when
 * nothing is computed.  Both outputs start filled with the same sentinel,
 * and the input must come back unchanged. */
#include "fuzz/checks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/check_util.h"
#include "fuzz/fuzz_bytes.h"
#include "greyDilate/max_filter.h"
#include "tests/reference/max_filter_ref.h"

int check_max_filter(const uint8_t *data, size_t size)
{
    fz_bytes b;
    fz_init(&b, data, size);
    /* Up to 4265 rows of a few columns, for the strips of rows that the
     * filter makes of images taller than 4096 rows. */
    int rows, cols;
    fz_shape(&b, 280, 32768, &rows, &cols);
    int side = fz_side(&b, rows, cols);
    size_t n = (size_t)rows * (size_t)cols;
    size_t bytes = (n ? n : 1) * sizeof(double);
    int computes = side >= 1 && (long long)rows > 2LL * side && (long long)cols > 2LL * side;

    double *in = malloc(bytes), *copy = malloc(bytes), *fast = malloc(bytes), *ref = malloc(bytes);
    matx *vin = NULL, *vfast = NULL, *vref = NULL, *scratch = NULL, *window = NULL;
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
    if (computes && (window = mx_new(side, side)) == NULL)
        goto done;
    scratch = max_filter_scratch(rows, cols, side);
    if (!scratch) {
        fprintf(stderr, "max_filter_scratch(%d, %d, %d) gave NULL\n", rows, cols, side);
        goto done;
    }
    /* Nothing computed: nothing allocated (a 0 x 0 view), whatever the side. */
    if (!computes && (long long)scratch->rows * scratch->cols != 0) {
        fprintf(stderr, "max_filter_scratch(%d, %d, %d) holds %d x %d elements\n", rows, cols,
                side, scratch->rows, scratch->cols);
        goto done;
    }
    max_filter_ref(vin, vref, window, side);
    max_filter(vin, vfast, scratch, side);

    failed = fz_same_bits("max_filter output", ref, fast, (size_t)rows, (size_t)cols)
           | fz_same_bits("max_filter input", copy, in, (size_t)rows, (size_t)cols);
    if (failed)
        fprintf(stderr, "  image %d x %d, side %d\n", rows, cols, side);
done:
    mx_free(window);
    mx_free(scratch);
    mx_free(vin);
    mx_free(vfast);
    mx_free(vref);
    free(in);
    free(copy);
    free(fast);
    free(ref);
    return failed;
}
