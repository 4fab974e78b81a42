/* fillVoids as a command any host's adapter runs (plugin_rules.h). */
#ifndef FILL_VOIDS_COMMAND_H
#define FILL_VOIDS_COMMAND_H

#include "plugin/plugin_rules.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const plugin_command fill_voids_command;

#ifdef __cplusplus
}
#endif

#endif
