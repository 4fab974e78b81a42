/* Element-wise operations, in place.
 *
 * Each visits columns outer, rows inner, reading, computing and writing one
 * element before reading the next.  In mx_add_matrix and mx_sub_matrix the
 * second view may share storage with the first: b(r, c) is read when element
 * (r, c) is visited, after every earlier write, so the plain element loop is
 * kept (no batching across storage that may alias).  A view with rows or
 * cols of 0 or less is left alone.
 */
#include "matx/matx.h"

#include <stdint.h>
#include <string.h>

/* Clears bit 63 only: -0.0 -> +0.0, -inf -> +inf, a NaN keeps its payload
 * and its quiet or signalling kind. */
void mx_abs(matx *a)
{
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++) {
            uint64_t u;
            memcpy(&u, &a->data[c][r], sizeof u);
            u &= ~(UINT64_C(1) << 63);
            memcpy(&a->data[c][r], &u, sizeof u);
        }
}

/* -2.5 -> +0.0, -inf -> +0.0; -0.0 and NaN are not below 0 and stay. */
void mx_positive(matx *a)
{
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++)
            if (a->data[c][r] < 0.0)
                a->data[c][r] = 0.0;
}

/* (x - min) x (1 / (max - min)), one reciprocal per call, min and max from
 * mx_min and mx_max (so bounded by their start values):
 *     2, 4, 6     -> 0, 0.5, 1
 *     0, 49       -> 0, 49 x (1/49) = 0.99999999999999989 (just below 1)
 *     2e6, 3e6    -> 0.5, 1        (min is the start value 1e6)
 *     5, 5        -> NaN, NaN      (0 x inf)  */
void mx_normalise(matx *a)
{
    if (a->rows <= 0 || a->cols <= 0)
        return;
    double max = mx_max(a);
    double min = mx_min(a);
    double s = 1.0 / (max - min);
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++) {
            double d = a->data[c][r] - min;
            a->data[c][r] = d * s;
        }
}

void mx_add_scalar(matx *a, double s)
{
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++)
            a->data[c][r] = a->data[c][r] + s;
}

void mx_sub_scalar(matx *a, double s)
{
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++)
            a->data[c][r] = a->data[c][r] - s;
}

void mx_mult_scalar(matx *a, double s)
{
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++)
            a->data[c][r] = a->data[c][r] * s;
}

/* Over the storage 1, 2, 3, 4 with a = the last three and b = the first
 * three (both 3 x 1): 2 + 1 = 3, then 3 + 3 = 6, then 4 + 6 = 10, leaving
 * 1, 3, 6, 10 -- each sum reads the value written just before it. */
void mx_add_matrix(matx *a, const matx *b)
{
    if (a->rows != b->rows || a->cols != b->cols) {
        mx_host_print("ERROR in add_matrix: Matrix dimensions must agree\n");
        return;
    }
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++)
            a->data[c][r] = a->data[c][r] + b->data[c][r];
}

void mx_sub_matrix(matx *a, const matx *b)
{
    if (a->rows != b->rows || a->cols != b->cols) {
        mx_host_print("ERROR in sub_Matx: Matx sizes must agree\n");
        return;
    }
    for (int c = 0; c < a->cols; c++)
        for (int r = 0; r < a->rows; r++)
            a->data[c][r] = a->data[c][r] - b->data[c][r];
}
