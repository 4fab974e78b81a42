#include "matx/matx.h"
