// A = greyDilate(I, size): the Octave-native module's entry point, the same
// command as the MEX plug-in's (grey_dilate_command.c) behind Octave's own
// adapter (plugin_oct.cc).
#include "plugin/plugin_oct.h"
#include "greyDilate/grey_dilate_command.h"

PLUGIN_OCT_COMMAND(greyDilate, grey_dilate_command)
