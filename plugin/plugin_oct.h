/* Octave's own adapter: one call of a command as an Octave-native function
 * (a .oct module), the same command the MEX adapter runs, without the MEX
 * layer's output copy.
 *
 *     PLUGIN_OCT_COMMAND(fillVoids, fill_voids_command)
 *
 * defines the module's function fillVoids and its installer.  A call
 * describes the inputs for plugin_check (plugin_rules.h) the way Octave's
 * MEX layer reports them to a MEX file, raises a refusal as the MEX layer
 * shows a MEX file's error (identifier "<cmd>:<what>", message
 * "<cmd>: <text>"), reads size as the MEX layer's mxGetScalar does, makes A
 * as an uncleared NDArray of I's dimensions, runs the command into it and
 * returns it (so a call without an output sets ans).  I is only read,
 * through its storage: never copied, never changed.
 *
 * Help: the module's help text is the comment block of <cmd>.m beside the
 * module, read when Octave loads the module, as it reads a MEX file's. */
#ifndef PLUGIN_OCT_H
#define PLUGIN_OCT_H

#include <octave/oct.h>

#include "plugin/plugin_rules.h"

octave_value_list plugin_oct_call(const plugin_command *cmd, const octave_value_list &args);

/* The help text of the .m file beside the module file `module`, or "". */
std::string plugin_oct_help(const std::string &module);

#define PLUGIN_OCT_COMMAND(name, command)                                                         \
    static octave_value_list F##name(const octave_value_list &args, int)                          \
    {                                                                                             \
        return plugin_oct_call(&command, args);                                                   \
    }                                                                                             \
    extern "C" OCTAVE_EXPORT octave_function *G##name(const octave::dynamic_library &shl,         \
                                                      bool relative)                              \
    {                                                                                             \
        check_version(OCTAVE_API_VERSION, #name);                                                 \
        octave_dld_function *fcn = octave_dld_function::create(F##name, shl, #name,               \
                                                               plugin_oct_help(shl.file_name())); \
        if (relative)                                                                             \
            fcn->mark_relative();                                                                 \
        return fcn;                                                                               \
    }

#endif
