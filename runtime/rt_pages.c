/* rt_advise_huge (rt_pages.h).  Two system calls at most, both only asked
 * about whole pages of the block itself: mincore on its first interior page
 * (a page already in memory means the block has been written, and its small
 * pages stay), then madvise on the interior.  Their errors are ignored: the
 * advice is a hint. */
#if defined(__linux__)
#define _DEFAULT_SOURCE 1
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "runtime/rt_pages.h"

#include <stdint.h>

#if defined(__linux__) && defined(MADV_HUGEPAGE)
#define RT_PAGES_ADVICE 1
#else
#define RT_PAGES_ADVICE 0
#endif

void rt_advise_huge(void *p, size_t bytes)
{
#if RT_PAGES_ADVICE
    if (p == NULL || bytes < RT_HUGE_PAGE_BYTES)
        return;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return;
    const uintptr_t small = (uintptr_t)page, huge = (uintptr_t)RT_HUGE_PAGE_BYTES;
    const uintptr_t first = (uintptr_t)p, last = first + bytes;
    if (last < first)
        return;
    /* Interior pages start .. end; a huge page must fit between them. */
    const uintptr_t start = (first + small - 1) & ~(small - 1), end = last & ~(small - 1);
    const uintptr_t hstart = (first + huge - 1) & ~(huge - 1);
    if (hstart < first || hstart + huge > end)
        return;
    unsigned char present = 0;
    if (mincore((void *)start, (size_t)small, &present) != 0 || (present & 1))
        return;
    (void)madvise((void *)start, (size_t)(end - start), MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
