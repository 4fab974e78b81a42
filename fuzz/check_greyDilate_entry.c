/* greyDilate through the test host: the entry-point contract
 * (check_entry.c) with the straightforward window maximum as the result of
 * each page. */
#include "fuzz/checks.h"

#include "fuzz/check_entry.h"
#include "reference/max_filter_ref.h"

static int dilate_page_reference(const matx *input, matx *output, double size)
{
    max_filter_ref(input, output, ref_side_from_size(size));
    return 0;
}

int check_greyDilate_entry(const uint8_t *data, size_t size)
{
    const fz_command cmd = {"greyDilate", " usage: A=greyDilate(I,size)", mexFunction,
                            dilate_page_reference};
    return check_entry(data, size, &cmd);
}
