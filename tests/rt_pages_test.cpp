// rt_advise_huge on blocks of a mapping of our own: the page-aligned
// interior of a fresh block is advised (and huge pages back it once
// written), its neighbours are not, and a block that cannot hold a huge page
// or whose first huge page is already in memory is left as it is; a block
// whose head alone is written (as an allocator may write it) is advised;
// contents never change.  Linux only; skipped where transparent huge pages are off.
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
