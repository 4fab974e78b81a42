/* Helpers the checks share. */
#ifndef FUZZ_CHECK_UTIL_H
#define FUZZ_CHECK_UTIL_H

#include <stddef.h>

#include "matx/matx.h"
#include "testhost/sentinel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the rows x cols column-major blocks hold the same bits (so that
 * -0 differs from +0 and NaN payloads count); otherwise writes the first
 * differing element, labelled, to stderr and returns 1. */
int fz_same_bits(const char *label, const double *expected, const double *got, size_t rows,
                 size_t cols);

/* A rows x cols view whose columns are separate heap blocks of exactly
 * rows doubles each, filled from the column-major block values (or with
 * fill when values is NULL).  The system's views are one contiguous block,
 * but the kernels reach elements only through the column table, so with
 * this layout the address sanitizer reports any access outside a column,
 * even one that would land in the neighbouring column.  NULL when the heap
 * refuses; released with fz_free_columns. */
matx *fz_columns(int rows, int cols, const double *values, double fill);
void fz_free_columns(matx *v);

/* The view's elements, column by column, into block. */
void fz_gather(const matx *v, double *block);

#ifdef __cplusplus
}
#endif

#endif
