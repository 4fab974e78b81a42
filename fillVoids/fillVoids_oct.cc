// A = fillVoids(I, size): the Octave-native module's entry point, the same
// command as the MEX plug-in's (fill_voids_command.c) behind Octave's own
// adapter (plugin_oct.cc).
#include "plugin/plugin_oct.h"
#include "fillVoids/fill_voids_command.h"

PLUGIN_OCT_COMMAND(fillVoids, fill_voids_command)
