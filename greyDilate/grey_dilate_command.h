/* greyDilate as a command any host's adapter runs (plugin_rules.h). */
#ifndef GREY_DILATE_COMMAND_H
#define GREY_DILATE_COMMAND_H

#include "plugin/plugin_rules.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const plugin_command grey_dilate_command;

#ifdef __cplusplus
}
#endif

#endif
