/* The entry-point check both commands share (check_entry.c): what differs
 * between them is the name, the usage text and the reference for one page. */
#ifndef FUZZ_CHECK_ENTRY_H
#define FUZZ_CHECK_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "mex.h"
#include "matx/matx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fz_command {
    const char *name;  /* the identifiers' namespace: "<name>:usage", ... */
    const char *usage; /* the exact usage message */
    th_entry entry;    /* the linked plug-in's mexFunction */
    /* The command's result for one M x N page into an all-zero output;
     * returns 0, or 1 when it could not get its memory. */
    int (*page_reference)(const matx *input, matx *output, double size);
} fz_command;

int check_entry(const uint8_t *data, size_t size, const fz_command *cmd);

#ifdef __cplusplus
}
#endif

#endif
