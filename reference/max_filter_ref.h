#ifndef MAX_FILTER_REF_H
#define MAX_FILTER_REF_H
#include "matx/matx.h"
#ifdef __cplusplus
extern "C" {
#endif
/* The straightforward window maximum: copy each window, take its maximum.
 * window is a side x side owning view (unused when side <= 0). */
void max_filter_ref(const matx *input, matx *output, matx *window, int side);
#ifdef __cplusplus
}
#endif
#endif
