/* The fast window maximum against the straightforward one, bit for bit.
 *
 * Input bytes: rows, cols, the side, then the image (fuzz_bytes.h).  Every
 * column is a heap block of its own (fz_columns), so that any access outside
 * a column is reported.  The fast filter gets the scratch that
 * max_filter_scratch makes for the case, which must be 0 x 0 when nothing is
 * computed; it runs as shipped and in each vector variant (portable, AVX2), each output
 * starting filled with a sentinel (it must write every element, the band
 * too), the reference's cleared, as the host makes it; the input must come
 * back unchanged. */
#include "fuzz/checks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/check_util.h"
#include "fuzz/fuzz_bytes.h"
#include "greyDilate/max_filter.h"
#include "reference/max_filter_ref.h"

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

    /* The image as generated, then the three views' elements gathered back
     * after the run. */
    double *values = malloc(bytes), *after = malloc(bytes), *fast = malloc(bytes),
           *ref = malloc(bytes);
    matx *vin = NULL, *vfast = NULL, *vref = NULL, *scratch = NULL;
    int failed = 1;
    if (!values || !after || !fast || !ref)
        goto done;
    fz_image(&b, values, n);

    vin = fz_columns(rows, cols, values, 0.0);
    vref = fz_columns(rows, cols, NULL, 0.0);
    if (!vin || !vref)
        goto done;
    scratch = max_filter_scratch(rows, cols, side);
    if (!scratch) {
        fprintf(stderr, "max_filter_scratch(%d, %d, %d) gave NULL\n", rows, cols, side);
        goto done;
    }
    /* Nothing computed: nothing allocated (a 0 x 0 view), whatever the side. */
    if (!computes && (long long)scratch->rows * scratch->cols != 0) {
        fprintf(stderr, "max_filter_scratch(%d, %d, %d) holds %d x %d elements\n", rows, cols, side,
                scratch->rows, scratch->cols);
        goto done;
    }
    max_filter_ref(vin, vref, side);
    fz_gather(vref, ref);
    rt_vector list[RT_VECTOR_COUNT];
    const int nv = rt_vector_list(list);
    failed = 0;
    for (int v = -1; v < nv && !failed; v++) {
        fz_free_columns(vfast);
        if ((vfast = fz_columns(rows, cols, NULL, th_sentinel())) == NULL) {
            failed = 1;
            break;
        }
        if (v < 0)
            max_filter(vin, vfast, scratch, side);
        else
            max_filter_with(vin, vfast, scratch, side, list[v], NULL);
        fz_gather(vin, after);
        fz_gather(vfast, fast);
        failed = fz_same_bits("max_filter output", ref, fast, (size_t)rows, (size_t)cols) |
                 fz_same_bits("max_filter input", values, after, (size_t)rows, (size_t)cols);
        if (failed)
            fprintf(stderr, "  image %d x %d, side %d, %s\n", rows, cols, side,
                    v < 0 ? "as shipped" : rt_vector_name(list[v]));
    }
done:
    mx_free(scratch);
    fz_free_columns(vin);
    fz_free_columns(vfast);
    fz_free_columns(vref);
    free(values);
    free(after);
    free(fast);
    free(ref);
    return failed;
}
