#ifndef FILL_POSITIVE_MEAN_H
#define FILL_POSITIVE_MEAN_H

#include "matx/matx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets every output element to the mean of the strictly positive input
 * values in the square neighbourhood of side 2 * half + 1 centred on it,
 * clipped to the matrix, with half = (int)(size + 0.5) / 2; an element whose
 * neighbourhood holds no positive value is left as it is.  The input and the
 * output have the same shape and do not share storage. */
void fill_positive_mean(const matx *input, matx *output, double size);

#ifdef __cplusplus
}
#endif

#endif
