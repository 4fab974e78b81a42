/* The positive-mean fill written the straightforward way, sharing no code
 * with the kernel: for every output element, one running double sum over its
 * clipped neighbourhood, rows top to bottom and within a row columns left to
 * right.  Kept small and obviously right: the tests, the fuzzers and the
 * benchmarks measure the fast kernel against it bit for bit. */
#include "reference/fill_positive_mean_ref.h"

#include "reference/ref_side.h"

void fill_positive_mean_ref(const matx *input, matx *output, double size)
{
    int half = ref_side_from_size(size) / 2;
    if (half < 0)
        return;
    long long rows = input->rows, cols = input->cols;
    for (long long i = 0; i < rows; i++) {
        for (long long j = 0; j < cols; j++) {
            /* Bounds in 64 bits: i + half never wraps, even for half = 2^30 - 1. */
            long long k0 = i - half < 0 ? 0 : i - half;
            long long k1 = i + half > rows - 1 ? rows - 1 : i + half;
            long long m0 = j - half < 0 ? 0 : j - half;
            long long m1 = j + half > cols - 1 ? cols - 1 : j + half;
            double sum = 0.0;
            int count = 0;
            for (long long k = k0; k <= k1; k++) {
                for (long long m = m0; m <= m1; m++) {
                    double x = input->data[m][k];
                    if (x > 0) {
                        sum += x;
                        count++;
                    }
                }
            }
            if (count > 0)
                output->data[j][i] = sum / count;
        }
    }
}
