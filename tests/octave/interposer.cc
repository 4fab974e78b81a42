// A module of another package that happens to define the project's own
// internal names: the library's, the kernels', the rules' and the native
// adapter's, with the project's signatures.  Octave loads every module into
// the global scope, so a module of ours that exported these names, or called
// its own through the PLT, would bind to these once this one is loaded.
// Each aborts with its name: interposer_test loads this module first and
// then calls both commands, which must never get here.
#include <cstdio>
#include <cstdlib>

#include <octave/oct.h>

#include "fillVoids/fill_positive_mean.h"
#include "greyDilate/max_filter.h"
#include "matx/matx.h"
#include "plugin/plugin_oct.h"
#include "plugin/plugin_rules.h"

[[noreturn]] static void taken_over(const char *name)
{
    std::fprintf(stderr, "interposer: %s of this module called by another module\n", name);
    std::fflush(stderr);
    std::abort();
}

extern "C" {
double **get_array(double *, int, int)
{
    taken_over("get_array");
}
matx *mx_from_vector(double *, int, int)
{
    taken_over("mx_from_vector");
}
matx *mx_new(int, int)
{
    taken_over("mx_new");
}
void mx_free(matx *)
{
    taken_over("mx_free");
}
void mx_clear(matx *)
{
    taken_over("mx_clear");
}
double mx_max(const matx *)
{
    taken_over("mx_max");
}
void mx_host_print(const char *)
{
    taken_over("mx_host_print");
}
rt_vector rt_cpu_vector(void)
{
    taken_over("rt_cpu_vector");
}
fill_options fill_default_options(void)
{
    taken_over("fill_default_options");
}
rt_status fill_positive_mean_with(const matx *, matx *, double, const fill_options *)
{
    taken_over("fill_positive_mean_with");
}
matx *max_filter_scratch(int, int, int)
{
    taken_over("max_filter_scratch");
}
rt_status max_filter_with(const matx *, matx *, matx *, int, rt_vector, const rt_stop *)
{
    taken_over("max_filter_with");
}
plugin_error plugin_check(const plugin_command *, int, const plugin_input *, plugin_args *)
{
    taken_over("plugin_check");
}
plugin_views plugin_page_views(const plugin_args *, double *, size_t)
{
    taken_over("plugin_page_views");
}
void plugin_free_views(plugin_views)
{
    taken_over("plugin_free_views");
}
}

octave_value_list plugin_oct_call(const plugin_command *, const octave_value_list &)
{
    taken_over("plugin_oct_call");
}
std::string plugin_oct_help(const std::string &)
{
    taken_over("plugin_oct_help");
}

DEFUN_DLD(interposer, , , "interposer (): loads this module; returns nothing")
{
    return octave_value_list();
}
