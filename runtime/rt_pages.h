/* Fresh memory on huge pages.
 *
 * The first write to a fresh page costs a fault; a large output or scratch
 * block written once pays one for every 4 KiB.  On Linux with transparent
 * huge pages in `madvise` (or `always`) mode, a range advised with
 * MADV_HUGEPAGE before its first write faults in 2 MiB at a time instead:
 * one fault where there were 512.
 *
 *     double *a = malloc(bytes);          (or the host's new array)
 *     rt_advise_huge(a, bytes);           before anything writes a
 *
 * Only the page-aligned interior of the block is advised, and only when it
 * holds a whole 2 MiB-aligned huge page none of whose pages is in memory
 * yet: a block whose pages are already in place (recycled heap memory, a
 * host that cleared its array) keeps them, and the neighbours of the block
 * on either side are never touched.  The whole 4 KiB pages of the block
 * before its first huge page and after its last are made present at once
 * (one system call for each end rather than a fault for every page), where
 * the kernel can (Linux 5.14 on).  It is a hint: the contents never
 * change, and where the kernel refuses it, where huge pages are off (THP
 * `never`), or where the platform has no such advice (macOS, Windows), the
 * call does nothing and the memory is used as it comes. */
#ifndef RT_PAGES_H
#define RT_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The huge page size the interior must hold one of (x86-64, and aarch64
 * with 4 KiB pages). */
#define RT_HUGE_PAGE_BYTES ((size_t)2 * 1024 * 1024)

/* Advises the block p .. p + bytes - 1 to huge pages, as above; p may be
 * NULL (nothing happens). */
void rt_advise_huge(void *p, size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
