/* A = greyDilate(I, size), whatever the host: size is rounded to the window
 * side, one scratch window is made for the whole call, then, page by page,
 * I and A are wrapped in views without copying and max_filter writes every
 * element of the page (the band included), asking the host's stop check as
 * it goes; the scratch and every view are released before returning. */
#include "greyDilate/grey_dilate_command.h"

#include "greyDilate/max_filter.h"
#include "runtime/rt_side.h"

static rt_status grey_dilate_run(const plugin_args *a, double *output, const rt_stop *stop)
{
    int side = rt_side_from_size(a->size);
    /* Every page has the same shape, so one scratch serves them all; it is
     * a 0 x 0 view (nothing large) when the filter computes nothing. */
    matx *scratch = max_filter_scratch(a->rows, a->cols, side);
    if (!scratch)
        return RT_OUT_OF_MEMORY;
    const rt_vector vector = rt_cpu_vector();
    rt_status status = RT_DONE;
    for (size_t page = 0; page < a->pages && status == RT_DONE; page++) {
        if (rt_stop_asked(stop)) {
            status = RT_STOPPED;
            break;
        }
        plugin_views v = plugin_page_views(a, output, page);
        status = v.input && v.output
                     ? max_filter_with(v.input, v.output, scratch, side, vector, stop)
                     : RT_OUT_OF_MEMORY;
        plugin_free_views(v);
    }
    mx_free(scratch);
    return status;
}

const plugin_command grey_dilate_command = {"greyDilate", " usage: A=greyDilate(I,size)",
                                            grey_dilate_run};
