/* matx: views of column-major double matrices.
 *
 * A view addresses a block of rows x cols doubles, stored column after column
 * as MATLAB and Octave store them, through a table of column pointers:
 * element (r, c) is data[c][r].  A view either looks at storage that belongs
 * to someone else (owner 0, from mx_from_vector: nothing is copied) or owns a
 * block of its own (owner 1, from mx_new or mx_clone).
 *
 *     storage  a b c d e f          mx_from_vector(storage, 2, 3)
 *     data[0] -> a b                    | a c e |
 *     data[1] -> c d                    | b d f |
 *     data[2] -> e f
 *
 * Every traversal goes columns outer, rows inner (the storage order), except
 * mx_print, which writes row by row.  Sums are single running doubles added
 * one value at a time in that order.  Nothing checks pointers, indices or
 * window bounds: keeping them valid is the caller's duty.  The only messages
 * are the one-line shape-mismatch reports of mx_copy, mx_add_matrix and
 * mx_sub_matrix, handed as whole text to mx_host_print.  The library knows no
 * host: mx_host_print is declared here and defined by each host's adapter
 * (plugin/mex_print.c through mexPrintf, plugin/plugin_oct.cc to Octave's
 * output), so a build links exactly one of them.
 *
 * Sizes are 32-bit signed ints and a view holds at most 2^31 - 1 elements.
 * A negative row or column count is taken as 0.  mx_new and mx_clone return
 * NULL when rows x cols exceeds 2^31 - 1 or the heap refuses the memory;
 * mx_from_vector and get_array return NULL when the heap refuses.  Callers
 * that can meet such a request check for NULL.  mx_free(NULL) does nothing.
 * A column table always has at least one entry and entry 0 holds the
 * block's start, also for cols 0, so an owning view of any shape releases
 * its block through entry 0; with rows 0 every entry is the block's start.
 *
 * mx_centroid writes the centre (cols / 2, rows / 2) whenever the weighted
 * mean gives no index: a zero, NaN or infinite total, or a quotient whose
 * truncation is not an int.  Every conversion to int is range-checked first.
 *
 * mx_find_peak keeps its running peak in single precision: 0.7 followed by
 * 0.7 reports the second (0.7f lies below 0.7), 0.1 followed by 0.1 the
 * first (0.1f lies above), and 1e300 narrows to +inf so that nothing after it
 * is reported.  mx_print likewise rounds each value to single precision
 * before printing it as " %f" (100.1 prints " 100.099998").
 */
#ifndef MATX_H
#define MATX_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct matx {
    double **data; /* column table: cols entries, entry c -> row 0 of column c */
    int rows;      /* elements per column (M) */
    int cols;      /* number of columns (N) */
    int owner;     /* 1: the view owns its element block; 0: it only looks */
} matx;

/* Views and their lifetime (matx_views.c) */
double **get_array(double *storage, int rows, int cols);
matx *mx_from_vector(double *storage, int rows, int cols);
matx *mx_new(int rows, int cols);
void mx_free(matx *m);
matx *mx_clone(const matx *m);
void mx_copy(matx *dst, const matx *src);
void mx_copy_region(matx *dst, const matx *src, int centre_col, int centre_row);
void mx_print(const matx *m);
void mx_clear(matx *m);

/* Writes text as it stands (no format): supplied by the host, not the library. */
void mx_host_print(const char *text);

/* Reductions and search (matx_reduce.c) */
double mx_min(const matx *m);
double mx_max(const matx *m);
double mx_mean(const matx *m);
double mx_std(const matx *m);
double mx_find(const matx *m, double value);
void mx_find_peak(const matx *m, int *col, int *row);
void mx_centroid(const matx *m, int *col, int *row);
double mx_corr(const matx *a, const matx *b);

/* Element-wise operations, in place (matx_elementwise.c) */
void mx_abs(matx *a);
void mx_positive(matx *a);
void mx_normalise(matx *a);
void mx_add_scalar(matx *a, double s);
void mx_sub_scalar(matx *a, double s);
void mx_mult_scalar(matx *a, double s);
void mx_add_matrix(matx *a, const matx *b);
void mx_sub_matrix(matx *a, const matx *b);

/* Start values of mx_min and mx_max (and of every window maximum built on
 * the same rule): finite numbers, not infinities, replaced only by a
 * strictly smaller (greater) element. */
#define MX_MIN_START 1000000.0
#define MX_MAX_START (-1000000.0)

#ifdef __cplusplus
}
#endif

#endif
