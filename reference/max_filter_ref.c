/* The window maximum exactly as defined, sharing no code with the kernel:
 * for every computed output element (rows and columns side .. M - side - 1,
 * N - side - 1), the side x side window whose top-left input element is
 * (i - side/2, j - side/2), scanned column by column from a running maximum
 * of -1,000,000 that only a strictly greater element replaces.  side^2 work
 * per element, plainly right; the fast kernel is checked against it bit for
 * bit. */
#include "reference/max_filter_ref.h"

void max_filter_ref(const matx *input, matx *output, int side)
{
    if (side <= 0)
        return;
    const int h = side / 2;
    for (int i = side; i < input->rows - side; i++)
        for (int j = side; j < input->cols - side; j++) {
            double best = -1000000.0;
            for (int l = 0; l < side; l++)
                for (int k = 0; k < side; k++) {
                    double x = input->data[j - h + l][i - h + k];
                    if (x > best)
                        best = x;
                }
            output->data[j][i] = best;
        }
}
