/* The libFuzzer entry of every fuzz target: FUZZ_CHECK names the check
 * (checks.h) the target runs; a failed check is a crash, so that libFuzzer
 * keeps the input as a reproducer. */
#include <stdlib.h>

#include "fuzz/checks.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (FUZZ_CHECK(data, size) != 0)
        abort();
    return 0;
}
