/* The window maximum exactly as defined: for every computed output element,
 * copy its side x side window out of the input with mx_copy_region, then
 * take the window's maximum with mx_max.  Slow (side^2 work per element) and
 * plainly right; the fast kernel is checked against it bit for bit. */
#include "reference/max_filter_ref.h"

void max_filter_ref(const matx *input, matx *output, matx *window, int side)
{
    if (side <= 0)
        return;
    for (int i = side; i < input->rows - side; i++)
        for (int j = side; j < input->cols - side; j++) {
            mx_copy_region(window, input, j, i);
            output->data[j][i] = mx_max(window);
        }
}
