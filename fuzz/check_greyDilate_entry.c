/* greyDilate through the test host: the entry-point contract
 * (check_entry.c) with the straightforward window maximum as the result of
 * each page. */
#include "fuzz/checks.h"

#include "fuzz/check_entry.h"
#include "runtime/rt_side.h"
#include "reference/max_filter_ref.h"

static int dilate_page_reference(const matx *input, matx *output, double size)
{
    int side = rt_side_from_size(size);
    /* A window only where the reference computes something; it never
     * touches the window otherwise. */
    matx *window = NULL;
    if (side >= 1 && (long long)input->rows > 2LL * side && (long long)input->cols > 2LL * side) {
        window = mx_new(side, side);
        if (!window)
            return 1;
    }
    max_filter_ref(input, output, window, side);
    mx_free(window);
    return 0;
}

int check_greyDilate_entry(const uint8_t *data, size_t size)
{
    const fz_command cmd = {"greyDilate", " usage: A=greyDilate(I,size)", mexFunction,
                               dilate_page_reference};
    return check_entry(data, size, &cmd);
}
