/* A heap that refuses on request, for tests of the out-of-memory paths.
 *
 * Linked with -Wl,--wrap=malloc (GNU linkers), every malloc call in the
 * code under test arrives here instead.  th_fail_heap_after(n) lets n more
 * succeed and then refuses every one (returns NULL) until
 * th_fail_heap_after(-1); th_fail_heap_above(b) refuses every block of more
 * than b bytes until th_fail_heap_above(0).  The test host itself takes its
 * memory with calloc and realloc, which are never refused, so its arrays and
 * messages are not affected.  Like the rest of the test host this is the process's
 * one instance, hence its static state. */
#include <stddef.h>

#include "mex.h"

void *__real_malloc(size_t n);
void *__wrap_malloc(size_t n);

static long heap_left = -1;
static size_t heap_largest = 0; /* 0: no limit */
static long heap_refused = 0;

void th_fail_heap_after(long n)
{
    heap_left = n;
    heap_refused = 0;
}

void th_fail_heap_above(size_t bytes)
{
    heap_largest = bytes;
    heap_refused = 0;
}

long th_heap_refused(void)
{
    return heap_refused;
}

void *__wrap_malloc(size_t n)
{
    if (heap_left == 0 || (heap_largest > 0 && n > heap_largest)) {
        heap_refused++;
        return NULL;
    }
    if (heap_left > 0)
        heap_left--;
    return __real_malloc(n);
}
