// Octave's own adapter (plugin_oct.h).  The rules are plugin_check's; what
// is here is how Octave's values answer them, how A is made, and how the
// errors are raised.  The command's run is C and throws nothing; Octave's
// allocations here may throw std::bad_alloc, and none of them happens while
// memory of ours is held.
#include "plugin/plugin_oct.h"
#include "plugin/plugin_oct_stop.h"
#include "runtime/rt_pages.h"

#include <memory>
#include <new>
#include <string>

#include <octave/parse.h>

namespace {

// What the MEX layer reports of x through mxIsDouble, mxIsComplex,
// mxIsSparse, mxIsNumeric, mxIsLogical, mxIsChar, mxGetM, the second
// dimension and mxGetNumberOfElements.
plugin_input describe(const octave_value &x)
{
    plugin_input d;
    d.is_double = x.is_double_type();
    d.is_complex = d.is_double && x.iscomplex();
    d.is_sparse = x.issparse();
    d.is_scalar_kind = x.isnumeric() || x.islogical() || x.is_string();
    dim_vector dv = x.dims();
    d.rows = (size_t)dv(0);
    d.cols = (size_t)dv(1);
    d.numel = (size_t)x.numel();
    return d;
}

// The MEX layer's mxGetScalar: the first stored value of a sparse array
// (the real part if complex; 0 when it stores nothing), the first element of
// any other converted to double (a char's code, a complex value's real part).
double scalar_read(const octave_value &x)
{
    if (x.issparse()) {
        if (x.islogical()) {
            SparseBoolMatrix m = x.sparse_bool_matrix_value();
            return m.nzmax() > 0 ? (double)m.data()[0] : 0.0;
        }
        if (x.iscomplex()) {
            SparseComplexMatrix m = x.sparse_complex_matrix_value();
            return m.nzmax() > 0 ? m.data()[0].real() : 0.0;
        }
        SparseMatrix m = x.sparse_matrix_value();
        return m.nzmax() > 0 ? m.data()[0] : 0.0;
    }
    return x.scalar_value(true);
}

// A new array of dimensions dv, its elements not cleared (NDArray(dv) would
// value-initialise each one), and advised to huge pages before the command's
// first write (rt_pages.h).  The Array takes over storage from the same
// allocator it releases with.
NDArray uncleared(const dim_vector &dv)
{
    std::allocator<double> heap;
    octave_idx_type n = dv.safe_numel();
    double *p = heap.allocate((size_t)n);
    rt_advise_huge(p, sizeof(double) * (size_t)n);
    try {
        return NDArray(Array<double>(p, dv));
    } catch (...) {
        heap.deallocate(p, (size_t)n);
        throw;
    }
}

// As the MEX layer shows an error a MEX file raises: the message after the
// command's name and a colon.
[[noreturn]] void raise_error(const plugin_command *cmd, plugin_error e)
{
    std::string id = std::string(cmd->name) + ":" + e.what;
    error_with_id(id.c_str(), "%s: %s", cmd->name, e.text);
}

}  // namespace

// The matrix library's messages, on Octave's output.
void mx_host_print(const char *message)
{
    octave_stdout << message;
}

octave_value_list plugin_oct_call(const plugin_command *cmd, const octave_value_list &args)
{
    int nargs = static_cast<int>(args.length());
    plugin_input in[2];
    for (int k = 0; k < 2 && k < nargs; k++)
        in[k] = describe(args(k));
    plugin_args a;
    plugin_error e = plugin_check(cmd, nargs, in, &a);
    if (e.what)
        raise_error(cmd, e);

    NDArray input, output;
    try {
        a.size = scalar_read(args(1));
        // A shared reference to I's storage for a full double matrix (a range
        // or a diagonal matrix is made full here).  Only its const data() is
        // used: asking for a writable pointer would copy the shared storage.
        input = args(0).array_value();
        // Made, not cleared: the command writes every element.
        output = uncleared(args(0).dims());
    } catch (const std::bad_alloc &) {
        raise_error(cmd, plugin_out_of_memory());
    }
    a.image = const_cast<double *>(input.data());
    // Ctrl-C (or another signal Octave acts on) stops the kernel within a
    // fraction of a second: it releases its scratch, A and I are released
    // here, and Octave's own interrupt goes on from this frame.
    plugin_oct_stop stop;
    plugin_oct_stop_init(&stop);
    rt_status status = cmd->run(&a, output.fortran_vec(), &stop.stop);
    if (status != RT_DONE) {
        output = NDArray();
        input = NDArray();
        if (status == RT_STOPPED)
            plugin_oct_stop_raise(&stop);
        raise_error(cmd, plugin_out_of_memory());
    }
    return ovl(output);
}

std::string plugin_oct_help(const std::string &module)
{
    std::string::size_type dot = module.rfind('.');
    std::string m = module.substr(0, dot) + ".m";
    try {
        octave_value_list r = octave::feval("get_help_text_from_file", ovl(m), 1);
        return r.length() > 0 && r(0).is_string() ? r(0).string_value() : std::string();
    } catch (...) {
        return std::string();
    }
}
