/* Helpers the checks share (check_util.h). */
#include "fuzz/check_util.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_bytes.h"

/* memcmp settles the equal case in one pass; the loop runs only after a mismatch, to find the
   first differing element for the message. */
int fz_same_bits(const char *label, const double *expected, const double *got, size_t rows,
                 size_t cols)
{
    size_t n = rows * cols;
    /* Leaving here on an empty image also keeps rows nonzero for the % and / below. */
    if (n == 0 || memcmp(expected, got, n * sizeof(double)) == 0)
        return 0;
    for (size_t i = 0; i < n; i++) {
        uint64_t e = fz_bits(expected[i]), g = fz_bits(got[i]);
        if (e != g) {
            fprintf(stderr,
                    "%s: element (%zu, %zu) of %zu x %zu: expected %.17g (0x%016" PRIx64
                    "), got %.17g (0x%016" PRIx64 ")\n",
                    label, i % rows, i / rows, rows, cols, expected[i], e, got[i], g);
            break;
        }
    }
    return 1;
}

matx *fz_columns(int rows, int cols, const double *values, double fill)
{
    matx *v = malloc(sizeof *v);
    /* One entry at least, so that cols 0 does not ask malloc for 0 bytes and take a NULL answer
       for a failure. */
    double **table = malloc((cols > 0 ? (size_t)cols : 1) * sizeof *table);
    if (!v || !table) {
        free(v);
        free(table);
        return NULL;
    }
    v->data = table;
    v->rows = rows;
    v->cols = cols;
    v->owner = 0;
    for (int c = 0; c < cols; c++) {
        /* malloc(0) still gives a block the sanitizer guards. */
        table[c] = malloc((size_t)rows * sizeof(double));
        if (!table[c]) {
            /* Only columns 0 .. c - 1 exist; cutting cols to c keeps fz_free_columns from reading
               table entries not yet set. */
            v->cols = c;
            fz_free_columns(v);
            return NULL;
        }
        for (int r = 0; r < rows; r++)
            table[c][r] = values ? values[(size_t)c * (size_t)rows + (size_t)r] : fill;
    }
    return v;
}

void fz_free_columns(matx *v)
{
    if (!v)
        return;
    /* Frees by the view's current cols, so cols and the table must be as fz_columns left them. */
    for (int c = 0; c < v->cols; c++)
        free(v->data[c]);
    free(v->data);
    free(v);
}

void fz_gather(const matx *v, double *block)
{
    /* block needs room for rows * cols doubles; column c starts at c * rows. */
    for (int c = 0; c < v->cols; c++)
        memcpy(block + (size_t)c * (size_t)v->rows, v->data[c], (size_t)v->rows * sizeof(double));
}
