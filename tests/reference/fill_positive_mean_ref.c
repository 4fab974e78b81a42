#include "tests/reference/fill_positive_mean_ref.h"
void fill_positive_mean_ref(const matx *input, matx *output, double size) { (void)input; (void)output; (void)size; }
