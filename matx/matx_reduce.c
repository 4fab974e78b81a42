/* Reductions and search over one view (two for the correlation).
 *
 * Every operation visits columns outer, rows inner (element data[j][i]) and
 * keeps each sum as one running double started at +0.0, adding one term at a
 * time in that order.  A view with rows or cols of 0 or less has no element.
 * Nothing here writes an element, allocates or prints.
 */
#include "matx/matx.h"

#include <float.h>
#include <math.h>
#include <stdint.h>

static inline int count_or_zero(int n)
{
    return n > 0 ? n : 0;
}

/* The element count as a divisor: rows x cols formed without overflow
 * (a view holds at most 2^31 - 1 elements, so the double is exact). */
static inline double element_count(const matx *m)
{
    return (double)((int64_t)count_or_zero(m->rows) * count_or_zero(m->cols));
}

/* See the note in matx_views.c: nearest single, ties to even, an infinity
 * from the midpoint above FLT_MAX on, with no out-of-range conversion. */
static inline float to_single(double x)
{
    const double overflow = 0x1.ffffffp127;
    if (x >= overflow)
        return INFINITY;
    if (x <= -overflow)
        return -INFINITY;
    return (float)x;
}

/* True when truncating q toward zero gives an int, i.e. -2^31 - 1 < q < 2^31;
 * false for NaN and the infinities. */
static inline int truncates_to_int(double q)
{
    return q > -2147483649.0 && q < 2147483648.0;
}

double mx_min(const matx *m)
{
    double v = MX_MIN_START;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++)
            if (m->data[j][i] < v)
                v = m->data[j][i];
    return v;
}

double mx_max(const matx *m)
{
    double v = MX_MAX_START;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++)
            if (m->data[j][i] > v)
                v = m->data[j][i];
    return v;
}

double mx_mean(const matx *m)
{
    double s = 0.0;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++)
            s += m->data[j][i];
    return s / element_count(m);
}

/* Population form: 1, 2, 3, 4 -> sqrt(5 / 4) = 1.118033988749895. */
double mx_std(const matx *m)
{
    double mu = mx_mean(m);
    double q = 0.0;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++) {
            double d = m->data[j][i] - mu;
            q += d * d;
        }
    return sqrt(q / element_count(m));
}

double mx_find(const matx *m, double value)
{
    double k = 0.0;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++)
            if (m->data[j][i] == value)
                k += 1.0;
    return k;
}

/* The running peak is a float, so an element is compared with the earlier
 * peak as it narrowed:  0.7, 0.7 -> the second (0.7f is just below 0.7);
 * 0.1, 0.1 -> the first (0.1f is just above 0.1);  1e300 -> +inf, after
 * which nothing is greater.  The ints are written only when an element
 * beats the running peak. */
void mx_find_peak(const matx *m, int *col, int *row)
{
    float p = (float)MX_MAX_START;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++) {
            double x = m->data[j][i];
            if (x > (double)p) {
                *row = i;
                *col = j;
                p = to_single(x);
            }
        }
}

/* Weighted mean of the 1-based column and row numbers, minus 0.5, truncated:
 * the 0-based index nearest to the mean, an exact half going up.  A single
 * nonzero element at row 2 of column 3 gives 3 and 2; 1 and 1 in row 0 of
 * columns 0 and 1 give sj / t = 1.5, column 1.
 * The centre (cols / 2, rows / 2) answers every total that gives no index:
 * zero, NaN or infinite, or a quotient outside the int range. */
void mx_centroid(const matx *m, int *col, int *row)
{
    double sj = 0.0, si = 0.0, t = 0.0;
    for (int j = 0; j < m->cols; j++)
        for (int i = 0; i < m->rows; i++) {
            double x = m->data[j][i];
            sj += (double)(j + 1) * x;
            si += (double)(i + 1) * x;
            t += x;
        }
    /* t finite, said without isfinite: MinGW-w64's macro has a float branch
     * that -Wconversion flags in every use. */
    if (m->cols > 0 && t != 0.0 && fabs(t) <= DBL_MAX) {
        double qc = sj / t - 0.5;
        double qr = si / t - 0.5;
        if (truncates_to_int(qc) && truncates_to_int(qr)) {
            *row = (int)qr;
            *col = (int)qc;
            return;
        }
    }
    *col = count_or_zero(m->cols) / 2;
    *row = count_or_zero(m->rows) / 2;
}

double mx_corr(const matx *a, const matx *b)
{
    if (a->rows != b->rows || a->cols != b->cols)
        return 0.0;
    double mua = mx_mean(a);
    double mub = mx_mean(b);
    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (int j = 0; j < a->cols; j++)
        for (int i = 0; i < a->rows; i++) {
            double da = a->data[j][i] - mua;
            double db = b->data[j][i] - mub;
            sab += da * db;
            saa += da * da;
            sbb += db * db;
        }
    return sab / sqrt(saa * sbb);
}
