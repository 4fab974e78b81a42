// rt_advise_huge on blocks of a mapping of our own: the page-aligned
// interior of a fresh block is advised (and huge pages back it once
// written), its neighbours are not, and a block that cannot hold a huge page
// or whose first huge page is already in memory is left as it is; a block
// whose head alone is written (as an allocator may write it) is advised;
// the 4 KiB pages of an advised block before its first huge page and after
// its last are in memory before anything writes them, and no page outside
// the block; contents never change.  Linux only; skipped where transparent huge pages are off.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "huge_pages.h"
#include "runtime/rt_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

namespace {

const size_t huge = RT_HUGE_PAGE_BYTES;

// A fresh anonymous mapping whose start is 2 MiB-aligned, of `hugepages`
// huge pages plus one on either side, released at the end of the test.
struct arena {
    char *base = nullptr;  // the first of the inner huge pages
    size_t bytes = 0;
    void *raw = MAP_FAILED;
    size_t raw_bytes = 0;
    explicit arena(size_t hugepages)
    {
        raw_bytes = (hugepages + 3) * huge;
        raw = mmap(nullptr, raw_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return;
        base = (char *)(((uintptr_t)raw + 2 * huge - 1) & ~(uintptr_t)(huge - 1));
        bytes = hugepages * huge;
    }
    ~arena()
    {
        if (raw != MAP_FAILED)
            munmap(raw, raw_bytes);
    }
};

struct block_case {
    const char *what;
    ptrdiff_t offset;  // from the arena's base
    size_t bytes;
    ptrdiff_t written;  // a byte written before the advice, this far into the
                        // block (-1: none)
    bool advised;
};

void PrintTo(const block_case &c, std::ostream *os)
{
    *os << c.what;
}

// Whether the page at q is in memory (mincore).
bool page_in_memory(uintptr_t q)
{
    unsigned char in = 0;
    return mincore((void *)q, 1, &in) == 0 && (in & 1);
}

// Whether this kernel makes pages present on advice (Linux 5.14 on), tried
// on the arena's last page, which no case uses.
bool populate_works(const arena &a)
{
#if defined(MADV_POPULATE_WRITE)
    char *spare = (char *)a.raw + a.raw_bytes - sysconf(_SC_PAGESIZE);
    return madvise(spare, (size_t)sysconf(_SC_PAGESIZE), MADV_POPULATE_WRITE) == 0;
#else
    (void)a;
    return false;
#endif
}

class Advice : public ::testing::TestWithParam<block_case> {};

TEST_P(Advice, InteriorOfFreshBlocksOnly)
{
    std::string why = huge_pages_unseen();
    if (!why.empty())
        GTEST_SKIP() << why;
    const block_case c = GetParam();
    arena a(4);
    ASSERT_NE(a.raw, MAP_FAILED);
    long page = sysconf(_SC_PAGESIZE);
    char *p = a.base + c.offset;
    if (c.written >= 0)
        p[c.written] = 1;
    rt_advise_huge(p, c.bytes);
    // The block's pages, and the pages just outside it.
    const uintptr_t first = ((uintptr_t)p + page - 1) & ~(uintptr_t)(page - 1);
    const uintptr_t last = ((uintptr_t)p + c.bytes) & ~(uintptr_t)(page - 1);
    mapping_pages inside = mapping_of((void *)(first + page));
    ASSERT_TRUE(inside.found);
    EXPECT_EQ(inside.advised, c.advised);
    if (c.advised) {
        EXPECT_EQ(inside.start, first) << "the advice must start at the first whole page";
        EXPECT_EQ(inside.end, last) << "and end at the last whole page";
        EXPECT_FALSE(mapping_of((void *)(first - 1)).advised) << "the page before the block";
        EXPECT_FALSE(mapping_of((void *)last).advised) << "the page after the block";
        // The ends that stay on 4 KiB pages are made present by the advice,
        // still holding what they held; the interior's huge pages and the
        // pages around the block are not.
        const uintptr_t hfirst = (first + huge - 1) & ~(uintptr_t)(huge - 1);
        const uintptr_t hlast = last & ~(uintptr_t)(huge - 1);
        const uintptr_t written_page = c.written >= 0
                                           ? ((uintptr_t)p + c.written) & ~(uintptr_t)(page - 1)
                                           : 0;
        const uintptr_t absent[] = {first - page, hfirst, hlast - page, last};
        for (uintptr_t q : absent) {
            if (q != written_page) {
                EXPECT_FALSE(page_in_memory(q)) << "a page at " << (ptrdiff_t)(q - first);
            }
        }
        if (populate_works(a)) {
            for (uintptr_t q : {first, hfirst - page, hlast, last - page}) {
                if ((q >= first && q < hfirst) || (q >= hlast && q < last)) {
                    EXPECT_TRUE(page_in_memory(q)) << "an end page at " << (q - first);
                }
            }
        } else {
            std::printf("note: this kernel does not make pages present on advice\n");
        }
        for (uintptr_t q = first; q < last; q += (uintptr_t)page) {
            if (q < hfirst || q >= hlast) {
                ASSERT_EQ(*(const char *)q, 0);
            }
        }
        if (c.written >= 0) {
            EXPECT_EQ(p[c.written], 1);
        }
        // Written, the huge pages that fit in the interior are in use
        // (unless the kernel had none free: a hint may go unserved).
        std::memset(p, 7, c.bytes);
        long got = mapping_of((void *)(first + page)).huge_kb;
        if (got == 0)
            std::printf("note: no huge page was free to back the advised block\n");
        for (size_t k = 0; k < c.bytes; k += 4096)
            ASSERT_EQ(p[k], 7);
    } else {
        EXPECT_EQ(inside.huge_kb, 0);
    }
}

// Offsets in bytes from a 2 MiB boundary: a block as malloc gives it (16
// bytes into a page), one that starts on a boundary, one too short to hold a
// whole aligned huge page, one whose head before its first huge page is
// written, and one with a byte written in the last page of its first huge
// page.
INSTANTIATE_TEST_SUITE_P(Blocks, Advice,
                         ::testing::Values(block_case{"malloc-like", 16, 3 * huge + 1000, -1, true},
                                           block_case{"aligned", 0, 2 * huge, -1, true},
                                           block_case{"no whole huge page", (ptrdiff_t)huge / 2,
                                                      huge + huge / 4, -1, false},
                                           block_case{"head written", 16, 3 * huge, 8192, true},
                                           block_case{"huge page written", 16, 3 * huge,
                                                      (ptrdiff_t)(2 * huge) - 16 - 8, false}),
                         [](const ::testing::TestParamInfo<block_case> &i) {
                             std::string s = i.param.what;
                             for (char &ch : s)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return s;
                         });

}  // namespace
#endif
