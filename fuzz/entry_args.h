/* Arguments for the entry-point check (check_entry.c), made from bytes. */
#ifndef FUZZ_ENTRY_ARGS_H
#define FUZZ_ENTRY_ARGS_H

#include <stddef.h>

#include "fuzz/fuzz_bytes.h"
#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Argument `index` of a call (0: the image, 1: the size; `extent`, the
 * image's largest dimension, steers the size), read from b; NULL only when
 * the host's heap refuses.  *stored is the number of doubles it holds. */
mxArray *fz_make_arg(fz_bytes *b, int index, int extent, size_t *stored);

#ifdef __cplusplus
}
#endif

#endif
