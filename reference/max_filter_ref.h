#ifndef MAX_FILTER_REF_H
#define MAX_FILTER_REF_H
#include "matx/matx.h"
#include "reference/ref_side.h"
#ifdef __cplusplus
extern "C" {
#endif
/* The straightforward window maximum of side x side windows, element by
 * element; side from the size argument: ref_side_from_size. */
void max_filter_ref(const matx *input, matx *output, int side);
#ifdef __cplusplus
}
#endif
#endif
