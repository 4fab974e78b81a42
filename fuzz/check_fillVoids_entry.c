/* fillVoids through the test host: the entry-point contract (check_entry.c)
 * with the straightforward fill as the result of each page. */
#include "fuzz/checks.h"

#include "fuzz/check_entry.h"
#include "reference/fill_positive_mean_ref.h"

static int fill_page(const matx *input, matx *output, double size)
{
    fill_positive_mean_ref(input, output, size);
    return 0;
}

int check_fillVoids_entry(const uint8_t *data, size_t size)
{
    const fz_command cmd = {"fillVoids", " usage: A=fillVoids( I, size)", mexFunction, fill_page};
    return check_entry(data, size, &cmd);
}
