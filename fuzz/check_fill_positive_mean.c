/* The fast positive-mean fill against the straightforward one, bit for bit,
 * as it ships and in each vector variant (fz_fill_variants).
 *
 * Each input's work is bounded (the reference's additions: elements times
 * the clipped window; the large integer images' elements), so that the
 * fuzzer explores thousands of inputs a minute instead of waiting on a few
 * huge ones.  FUZZ_TRACE=1 in the environment prints each case's shape,
 * size and the path each vector variant took (which paths a corpus
 * reaches).
 *
 * Input bytes: rows, cols, the size, then the image (fuzz_bytes.h); or a
 * marker and a large integer image, checked against exact integer window
 * sums instead (check_large_integer).  Every
 * column is a heap block of its own (fz_columns), so that any access outside
 * a column is reported.  The fast fill's outputs start filled with a
 * sentinel (it must write every element), the reference's cleared, as the
 * host makes it; the input must come back unchanged. */
#include "fuzz/checks.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fillVoids/fill_positive_mean.h"
#include "fuzz/check_util.h"
#include "fuzz/fuzz_bytes.h"
#include "reference/fill_positive_mean_ref.h"
#include "reference/ref_side.h"

static const char *const path_name[] = {"chosen",   "direct",   "exact box", "exact stream",
                                        "covering", "streamed", "thin",      "trivial"};

/* The fill as shipped (fill_positive_mean itself), and each vector variant
 * this build and processor can run (rt_vector_list) on strips short enough
 * that every image has several, writing past the cache at every output
 * size where the variant can. */
static fill_options fill_variant(rt_vector v)
{
    fill_options o = fill_default_options();
    o.vector = v;
    o.ring_bytes = 4096;
    o.bypass_bytes = 0;
    return o;
}

/* Every variant on vin against `want` (values: vin's elements as made);
 * after and fast are scratch of rows x cols.  0 when all hold. */
static int check_variants(const matx *vin, const double *values, const double *want, double sz,
                          double *after, double *fast)
{
    const size_t rows = (size_t)vin->rows, cols = (size_t)vin->cols;
    rt_vector list[RT_VECTOR_COUNT];
    const int nv = rt_vector_list(list);
    for (int v = -1; v < nv; v++) {
        matx *vfast = fz_columns(vin->rows, vin->cols, NULL, th_sentinel());
        if (!vfast)
            return 1;
        const char *name = v < 0 ? "as shipped" : rt_vector_name(list[v]);
        if (v < 0) {
            fill_positive_mean(vin, vfast, sz);
        } else {
            fill_options o = fill_variant(list[v]);
            fill_path taken = FILL_PATH_CHOSEN;
            o.taken = &taken;
            fill_positive_mean_with(vin, vfast, sz, &o);
            if (getenv("FUZZ_TRACE"))
                fprintf(stderr, "%d x %d, size %.17g: %s %s\n", vin->rows, vin->cols, sz, name,
                        path_name[taken]);
        }
        fz_gather(vin, after);
        fz_gather(vfast, fast);
        fz_free_columns(vfast);
        int failed = fz_same_bits("fill_positive_mean output", want, fast, rows, cols) |
                     fz_same_bits("fill_positive_mean input", values, after, rows, cols);
        if (failed) {
            fprintf(stderr, "  %s, size %.17g (0x%016" PRIx64 ")\n", name, sz, fz_bits(sz));
            return 1;
        }
    }
    return 0;
}

/* An input whose first byte is this describes a large integer image
 * (check_large_integer); any other input a small image of any values. */
#define LARGE_INTEGER_IMAGE 239

/* Large images with large neighbourhoods, where the fast fill runs its box
 * pass without keeping the transformed columns around, are beyond what the
 * straightforward reference can compute in a fuzzer's time.  For integer
 * images a second reference is exact and fast: every partial sum of
 * integers below 2^53 is exact in double precision, so the ordered running
 * sum of the straightforward fill equals the integer sum of the window, and
 * its result is that sum divided by the count, one rounding.  The window
 * sums come from summed-area tables of the positive values and of their
 * count, in 64-bit integers:
 *
 *     S[i][j] = sum of x[k][m] for k < i, m < j
 *     window rows k0..k1, columns m0..m1:
 *         S[k1+1][m1+1] - S[k0][m1+1] - S[k1+1][m0] + S[k0][m0]
 *
 * Bytes after the marker: rows (512 .. 1022), cols (128 .. 255), half
 * (32 .. 542; size is 2 half + 1), then one byte per element: a multiple
 * of 4 is a void (0), any other byte is its value (1 .. 255).  From half 76
 * on the box pass recomputes its transformed columns instead of keeping a
 * ring of them; from cols - 1 on the window spans every column. */
static int check_large_integer(const uint8_t *data, size_t size)
{
    fz_bytes b;
    fz_init(&b, data, size);
    int rows = 512 + 2 * fz_u8(&b), cols = 128 + fz_u8(&b) % 128;
    int half = 32 + 2 * fz_u8(&b);
    double sz = 2.0 * half + 1.0;
    size_t n = (size_t)rows * (size_t)cols, sn = (size_t)(rows + 1) * (size_t)(cols + 1);

    double *values = malloc(n * sizeof(double)), *after = malloc(n * sizeof(double));
    double *fast = malloc(n * sizeof(double)), *expected = malloc(n * sizeof(double));
    int64_t *sum = calloc(sn, sizeof(int64_t)), *count = calloc(sn, sizeof(int64_t));
    matx *vin = NULL;
    int failed = 1;
    if (!values || !after || !fast || !expected || !sum || !count)
        goto done;
    for (size_t i = 0; i < n; i++) {
        uint8_t v = fz_u8(&b);
        values[i] = v % 4 == 0 ? 0.0 : (double)v;
    }

    /* Table index (i, j) for i in 0..rows, j in 0..cols. */
#define AT(i, j) ((size_t)(j) * (size_t)(rows + 1) + (size_t)(i))
    for (int j = 0; j < cols; j++)
        for (int i = 0; i < rows; i++) {
            double x = values[(size_t)j * (size_t)rows + (size_t)i];
            sum[AT(i + 1, j + 1)] = sum[AT(i, j + 1)] + sum[AT(i + 1, j)] - sum[AT(i, j)] +
                                    (int64_t)x;
            count[AT(i + 1, j + 1)] = count[AT(i, j + 1)] + count[AT(i + 1, j)] - count[AT(i, j)] +
                                      (x > 0);
        }
    for (int j = 0; j < cols; j++) {
        int m0 = j - half < 0 ? 0 : j - half, m1 = j + half > cols - 1 ? cols - 1 : j + half;
        for (int i = 0; i < rows; i++) {
            int k0 = i - half < 0 ? 0 : i - half, k1 = i + half > rows - 1 ? rows - 1 : i + half;
            int64_t s = sum[AT(k1 + 1, m1 + 1)] - sum[AT(k0, m1 + 1)] - sum[AT(k1 + 1, m0)] +
                        sum[AT(k0, m0)];
            int64_t c = count[AT(k1 + 1, m1 + 1)] - count[AT(k0, m1 + 1)] - count[AT(k1 + 1, m0)] +
                        count[AT(k0, m0)];
            expected[(size_t)j * (size_t)rows + (size_t)i] = c > 0 ? (double)s / (double)c : 0.0;
        }
    }
#undef AT

    vin = fz_columns(rows, cols, values, 0.0);
    if (!vin)
        goto done;
    failed = check_variants(vin, values, expected, sz, after, fast);
    if (failed)
        fprintf(stderr, "  integer image %d x %d\n", rows, cols);
done:
    fz_free_columns(vin);
    free(values);
    free(after);
    free(fast);
    free(expected);
    free(sum);
    free(count);
    return failed;
}

/* The most additions the reference may take for one input (a few
 * milliseconds under the sanitizers). */
#define FUZZ_FILL_WORK (1 << 22)

/* The reference's additions on a rows x cols image: every element's window,
 * clipped to the image. */
static double reference_work(int rows, int cols, double sz)
{
    int half = ref_side_from_size(sz) / 2;
    if (half < 0)
        return 0.0;
    double w = 2.0 * half + 1.0;
    return (double)rows * cols * (w < rows ? w : rows) * (w < cols ? w : cols);
}

int check_fill_positive_mean(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == LARGE_INTEGER_IMAGE)
        return check_large_integer(data + 1, size - 1);

    fz_bytes b;
    fz_init(&b, data, size);
    /* Now and then up to 605 rows or columns (65, 101, 137, ...), for the
     * strips of a few hundred rows that the kernel works in. */
    int rows, cols;
    fz_shape(&b, 36, 8192, &rows, &cols);
    double sz = fz_size(&b, rows > cols ? rows : cols);
    /* A case beyond the bound loses a quarter of its longer side at a time
     * until it fits; the window stays as drawn. */
    while (reference_work(rows, cols, sz) > FUZZ_FILL_WORK) {
        if (rows >= cols)
            rows -= rows / 4 > 0 ? rows / 4 : 1;
        else
            cols -= cols / 4 > 0 ? cols / 4 : 1;
    }
    size_t n = (size_t)rows * (size_t)cols;
    size_t bytes = (n ? n : 1) * sizeof(double);

    /* The image as generated, then the three views' elements gathered back
     * after the run. */
    double *values = malloc(bytes), *after = malloc(bytes), *fast = malloc(bytes),
           *ref = malloc(bytes);
    matx *vin = NULL, *vref = NULL;
    int failed = 1;
    if (!values || !after || !fast || !ref)
        goto done;
    fz_image(&b, values, n);

    vin = fz_columns(rows, cols, values, 0.0);
    /* Cleared, as the host makes it: the reference writes only the means. */
    vref = fz_columns(rows, cols, NULL, 0.0);
    if (!vin || !vref)
        goto done;
    fill_positive_mean_ref(vin, vref, sz);
    fz_gather(vref, ref);
    failed = check_variants(vin, values, ref, sz, after, fast);
    if (failed)
        fprintf(stderr, "  image %d x %d\n", rows, cols);
done:
    fz_free_columns(vin);
    fz_free_columns(vref);
    free(values);
    free(after);
    free(fast);
    free(ref);
    return failed;
}
