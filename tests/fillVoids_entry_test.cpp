// fillVoids under the shared entry-point tests (entry_test.cpp).
#include "entry_test_util.h"

#include <limits>

#include "fillVoids/fill_positive_mean.h"
#include "fillVoids/fill_voids_command.h"

namespace {
const double not_a_number = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
}  // namespace

const command_under_test tested_command = {
    &fill_voids_command,
    "fillVoids",
    " usage: A=fillVoids( I, size)",
    fill_positive_mean,
    {{1, 1},
     {1, 9},
     {9, 1},
     {4, 5},
     {9, 8},
     {12, 7},
     {5, 6, 3},
     {4, 5, 2, 2},
     {0, 0},
     {3, 0},
     {0, 4},
     {3, 0, 2},
     {2, 3, 0}},
    {3, 2.5, 4, 0, -2.4, -2.5, 9, not_a_number, infinity, -infinity, 3e9},
    // Every row and column one full band: the straightforward loop would
    // take 8e9 additions, the fill one neighbourhood and copies.
    {300, 300},
    601,
};
