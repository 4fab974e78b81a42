#include "fillVoids/fill_positive_mean.h"
void fill_positive_mean(const matx *input, matx *output, double size) { (void)input; (void)output; (void)size; }
