/* Views and their lifetime: making, releasing, copying, printing and
 * clearing matx views.
 *
 * Every view made here describes one contiguous block, column after column:
 * entry c of the column table is the block's start plus c x rows elements.
 * The table always has at least one entry, and entry 0 holds the block's
 * start even when cols is 0, so that mx_free can find an owned block through
 * entry 0 whatever the shape:
 *
 *     mx_new(3, 0):  data[0] -> block (1 double, never read)   cols 0
 *     mx_new(0, 2):  data[0] = data[1] -> block                rows 0
 */
#include "matx/matx.h"

#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <stdio.h>

/* Element copies move the 64 bits as they are: a NaN keeps its payload and
 * its quiet or signalling kind, and -0.0 stays -0.0. */
static inline void copy_bits(double *dst, const double *src)
{
    uint64_t u;
    memcpy(&u, src, sizeof u);
    memcpy(dst, &u, sizeof u);
}

/* x rounded to the nearest single-precision value, ties to even; a
 * magnitude at or beyond the midpoint between FLT_MAX and 2^128 becomes an
 * infinity of its sign.  Written out so that no conversion leaves the float
 * range:  1e300 -> +inf,  FLT_MAX -> FLT_MAX,  100.1 -> 100.099998...  */
static inline float to_single(double x)
{
    const double overflow = 0x1.ffffffp127; /* FLT_MAX + half an ulp */
    if (x >= overflow)
        return INFINITY;
    if (x <= -overflow)
        return -INFINITY;
    return (float)x;
}

static inline int count_or_zero(int n)
{
    return n > 0 ? n : 0;
}

/* A table of cols entries (at least one), entry c = storage + c x rows.
 * The offsets are formed in pointer-sized arithmetic, so no int product can
 * overflow on the way. */
static double **new_table(double *storage, int rows, int cols)
{
    size_t entries = cols > 0 ? (size_t)cols : 1;
    double **table = malloc(entries * sizeof *table);
    if (table == NULL)
        return NULL;
    /* With no rows every entry is the storage address itself, formed
     * without arithmetic, so that a null storage of an empty array stays a
     * plain null. */
    table[0] = storage;
    if (rows == 0)
        for (int c = 1; c < cols; c++)
            table[c] = storage;
    else
        for (int c = 1; c < cols; c++)
            table[c] = storage + (ptrdiff_t)c * rows;
    return table;
}

double **get_array(double *storage, int rows, int cols)
{
    return new_table(storage, count_or_zero(rows), count_or_zero(cols));
}

matx *mx_from_vector(double *storage, int rows, int cols)
{
    rows = count_or_zero(rows);
    cols = count_or_zero(cols);
    double **table = new_table(storage, rows, cols);
    if (table == NULL)
        return NULL;
    matx *m = malloc(sizeof *m);
    if (m == NULL) {
        free(table);
        return NULL;
    }
    m->data = table;
    m->rows = rows;
    m->cols = cols;
    m->owner = 0;
    return m;
}

matx *mx_new(int rows, int cols)
{
    rows = count_or_zero(rows);
    cols = count_or_zero(cols);
    int64_t n = (int64_t)rows * cols; /* both below 2^31: fits in 64 bits */
    if (n > INT_MAX)
        return NULL;
    /* At least one double, so that the block has an address of its own to
     * release even when the view holds no element. */
    double *block = malloc((n > 0 ? (size_t)n : 1) * sizeof *block);
    if (block == NULL)
        return NULL;
    matx *m = mx_from_vector(block, rows, cols);
    if (m == NULL) {
        free(block);
        return NULL;
    }
    m->owner = 1;
    return m;
}

void mx_free(matx *m)
{
    if (m == NULL)
        return;
    if (m->owner == 1)
        free(m->data[0]);
    free(m->data);
    free(m);
}

matx *mx_clone(const matx *m)
{
    matx *c = mx_new(m->rows, m->cols);
    if (c == NULL)
        return NULL;
    for (int j = 0; j < c->cols; j++)
        for (int i = 0; i < c->rows; i++)
            copy_bits(&c->data[j][i], &m->data[j][i]);
    return c;
}

void mx_copy(matx *dst, const matx *src)
{
    if (dst->rows != src->rows || dst->cols != src->cols) {
        mx_host_print("ERROR in copy_Matx: matrix sizes must agree\n");
        return;
    }
    /* One element at a time in visiting order, so that views sharing
     * storage see the same values as the plain loop would give. */
    for (int c = 0; c < dst->cols; c++)
        for (int r = 0; r < dst->rows; r++)
            copy_bits(&dst->data[c][r], &src->data[c][r]);
}

/* The window of the source centred on (centre_row, centre_col), as large as
 * the destination.  An odd side s runs from centre - (s-1)/2 to
 * centre + (s-1)/2; an even side one further before the centre than after:
 *
 *     3 x 3 at col 4, row 7:  source rows 6..8, cols 3..5
 *     4 x 4 at col 5, row 5:  source rows 3..6, cols 3..6
 *     1 x 1:                  exactly source (centre_row, centre_col)
 */
void mx_copy_region(matx *dst, const matx *src, int centre_col, int centre_row)
{
    ptrdiff_t top = (ptrdiff_t)centre_row - dst->rows / 2;
    ptrdiff_t left = (ptrdiff_t)centre_col - dst->cols / 2;
    for (int c = 0; c < dst->cols; c++) {
        const double *from = src->data[left + c] + top;
        for (int r = 0; r < dst->rows; r++)
            copy_bits(&dst->data[c][r], &from[r]);
    }
}

/* Row by row, each element rounded to single precision and printed as " %f"
 * (100.1 prints " 100.099998"), each row closed by a newline; a view with
 * rows but no columns prints one empty line per row. */
void mx_print(const matx *m)
{
    for (int r = 0; r < m->rows; r++) {
        for (int c = 0; c < m->cols; c++) {
            /* " %f" of a float is at most 1 + 39 + 1 + 6 characters. */
            char text[64];
            snprintf(text, sizeof text, " %f", (double)to_single(m->data[c][r]));
            mx_host_print(text);
        }
        mx_host_print("\n");
    }
}

void mx_clear(matx *m)
{
    for (int c = 0; c < m->cols; c++)
        for (int r = 0; r < m->rows; r++)
            m->data[c][r] = 0.0;
}
