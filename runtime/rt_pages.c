/* rt_advise_huge (rt_pages.h).  Four system calls at most, all only asked
 * about whole pages of the block itself: mincore on the first huge page the
 * block holds (a page of it already in memory means the block is in use,
 * and it could not become a huge page anyway), madvise on the interior,
 * then one to make the 4 KiB pages at each end present.  Only that first
 * huge page is probed, not the block's head: an allocator may write the
 * start of a block it hands out (a sanitizer's fill, its own records) and
 * the rest is still fresh.  Errors are ignored: the advice is a hint. */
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
    unsigned char present[512];
    const size_t probed = (size_t)(huge / small);
    if (probed > sizeof present || mincore((void *)hstart, (size_t)huge, present) != 0)
        return;
    for (size_t k = 0; k < probed; k++)
        if (present[k] & 1)
            return;
    if (madvise((void *)start, (size_t)(end - start), MADV_HUGEPAGE) != 0)
        return;
#if defined(MADV_POPULATE_WRITE)
    /* The pages before the first huge page and after the last stay 4 KiB
     * ones: up to 2 MiB less 4 KiB at either end, hundreds of faults.  They
     * are made present here in one call each (a kernel before 5.14 refuses
     * the advice, and they fault in as they are written). */
    const uintptr_t hend = end & ~(huge - 1);
    if (hstart > start)
        (void)madvise((void *)start, (size_t)(hstart - start), MADV_POPULATE_WRITE);
    if (end > hend)
        (void)madvise((void *)hend, (size_t)(end - hend), MADV_POPULATE_WRITE);
#endif
#else
    (void)p;
    (void)bytes;
#endif
}
