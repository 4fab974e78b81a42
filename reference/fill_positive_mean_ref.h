#ifndef FILL_POSITIVE_MEAN_REF_H
#define FILL_POSITIVE_MEAN_REF_H
#include "matx/matx.h"
#ifdef __cplusplus
extern "C" {
#endif
/* The straightforward positive-mean fill, element by element. */
void fill_positive_mean_ref(const matx *input, matx *output, double size);
#ifdef __cplusplus
}
#endif
#endif
