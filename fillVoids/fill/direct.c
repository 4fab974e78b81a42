/* The straightforward loop: output (i, j) is the mean of the strictly
 * positive inputs in rows i-half..i+half and columns j-half..j+half clipped
 * to the matrix, summed as one running double in the order rows top to
 * bottom, columns left to right.  It defines the bits every other path
 * gives.  It needs no memory, but its cost grows with the square of the
 * side, so the plan takes it only when asked to (a path of its own for
 * tests and benchmarks).  The stop check is asked after about
 * FILL_STOP_WORK additions. */
#include "fillVoids/fill/fill_paths.h"

rt_status fill_direct(const fill_job *job)
{
    const matx *in = job->in;
    matx *out = job->out;
    const ptrdiff_t rows = job->rows, cols = job->cols;
    const int half = job->half;
    double work = 0.0;
    for (ptrdiff_t i = 0; i < rows; i++) {
        ptrdiff_t k0 = i - half < 0 ? 0 : i - half;
        ptrdiff_t k1 = i + half > rows - 1 ? rows - 1 : i + half;
        for (ptrdiff_t j = 0; j < cols; j++) {
            ptrdiff_t m0 = j - half < 0 ? 0 : j - half;
            ptrdiff_t m1 = j + half > cols - 1 ? cols - 1 : j + half;
            work += (double)((k1 - k0 + 1) * (m1 - m0 + 1));
            if (work > FILL_STOP_WORK) {
                if (rt_stop_asked(job->stop))
                    return RT_STOPPED;
                work = 0.0;
            }
            double sum = 0.0;
            int count = 0;
            for (ptrdiff_t k = k0; k <= k1; k++)
                for (ptrdiff_t m = m0; m <= m1; m++) {
                    double x = in->data[m][k];
                    if (x > 0) {
                        sum += x;
                        count++;
                    }
                }
            out->data[j][i] = count > 0 ? sum / count : 0.0;
        }
    }
    return RT_DONE;
}
