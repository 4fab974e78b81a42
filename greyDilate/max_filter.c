#include "greyDilate/max_filter.h"
matx *max_filter_scratch(int rows, int cols, int side) { (void)rows; (void)cols; (void)side; return 0; }
void max_filter(const matx *input, matx *output, matx *scratch, int side) { (void)input; (void)output; (void)scratch; (void)side; }
