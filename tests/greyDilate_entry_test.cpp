// greyDilate under the shared entry-point tests (entry_test.cpp).
#include "entry_test_util.h"

#include <limits>

#include "greyDilate/grey_dilate_command.h"
#include "greyDilate/max_filter.h"
#include "runtime/rt_side.h"

namespace {
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// One page as the entry point runs it: side rounded from size, the filter's
// own scratch.
rt_status dilate_page_kernel(const matx *input, matx *output, double size)
{
    int side = rt_side_from_size(size);
    matx *scratch = max_filter_scratch(input->rows, input->cols, side);
    rt_status status = max_filter(input, output, scratch, side);
    mx_free(scratch);
    return status;
}
}  // namespace

const command_under_test tested_command = {
    &grey_dilate_command,
    "greyDilate",
    " usage: A=greyDilate(I,size)",
    dilate_page_kernel,
    {{1, 1},
     {7, 7},
     {10, 10},
     {6, 100},
     {9, 12},
     {13, 8},
     {11, 9, 3},
     {9, 10, 2, 2},
     {0, 0},
     {3, 0},
     {0, 4},
     {3, 0, 2},
     {2, 3, 0}},
    {3, 2.5, 2.4, 1, 4, 0.4, -0.7, -3, not_a_number, infinity, -infinity, 3e9},
    {300, 300},
    51,
};
