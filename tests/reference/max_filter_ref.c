#include "tests/reference/max_filter_ref.h"
void max_filter_ref(const matx *input, matx *output, matx *window, int side) { (void)input; (void)output; (void)window; (void)side; }
