/* A = fillVoids(I, size), whatever the host: page by page, I and A are
 * wrapped in views without copying and each page is filled with
 * fill_positive_mean, which writes every element of A, asking the host's
 * stop check as it goes; the views are released before the next page. */
#include "fillVoids/fill_voids_command.h"

#include "fillVoids/fill_positive_mean.h"

static rt_status fill_voids_run(const plugin_args *a, double *output, const rt_stop *stop)
{
    fill_options opt = fill_default_options();
    if (stop)
        opt.stop = *stop;
    for (size_t page = 0; page < a->pages; page++) {
        if (rt_stop_asked(stop))
            return RT_STOPPED;
        plugin_views v = plugin_page_views(a, output, page);
        rt_status status = v.input && v.output
                               ? fill_positive_mean_with(v.input, v.output, a->size, &opt)
                               : RT_OUT_OF_MEMORY;
        plugin_free_views(v);
        if (status != RT_DONE)
            return status;
    }
    return RT_DONE;
}

const plugin_command fill_voids_command = {"fillVoids", " usage: A=fillVoids( I, size)",
                                           fill_voids_run};
