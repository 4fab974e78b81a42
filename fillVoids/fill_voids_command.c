/* A = fillVoids(I, size), whatever the host: page by page, I and A are
 * wrapped in views without copying and each page is filled with
 * fill_positive_mean, which writes every element of A; the views are
 * released before the next page. */
#include "fillVoids/fill_voids_command.h"

#include "fillVoids/fill_positive_mean.h"

static int fill_voids_run(const plugin_args *a, double *output)
{
    for (size_t page = 0; page < a->pages; page++) {
        plugin_views v = plugin_page_views(a, output, page);
        if (!v.input || !v.output) {
            plugin_free_views(v);
            return -1;
        }
        fill_positive_mean(v.input, v.output, a->size);
        plugin_free_views(v);
    }
    return 0;
}

const plugin_command fill_voids_command = {
    "fillVoids", " usage: A=fillVoids( I, size)", fill_voids_run
};
