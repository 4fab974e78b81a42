/* The checks behind the fuzz targets and the regression replay test.
 *
 * Each takes one fuzzer input, builds the case it describes, runs the code
 * under test and the straightforward reference (or the entry point's
 * contract), and returns 0 when everything holds.  Otherwise it writes what
 * differed to stderr and returns 1.  The libFuzzer targets abort on 1; the
 * replay test reports it as a failure.  Each check releases everything it
 * made, on both outcomes.
 *
 * The entry checks call the linked plug-in's mexFunction through the test
 * host, so a program links one of them only.
 */
#ifndef FUZZ_CHECKS_H
#define FUZZ_CHECKS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int check_fill_positive_mean(const uint8_t *data, size_t size);
int check_max_filter(const uint8_t *data, size_t size);
int check_fillVoids_entry(const uint8_t *data, size_t size);
int check_greyDilate_entry(const uint8_t *data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
