// What Linux reports of this process's memory, for the tests of the
// huge-page advice (runtime/rt_pages.h): the transparent huge page mode and,
// for the mapping holding an address, whether it carries the advice (the
// "hg" flag in /proc/self/smaps) and how much of it huge pages back.
#ifndef HUGE_PAGES_H
#define HUGE_PAGES_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// The selected mode ("always", "madvise", "never"), or "" where the kernel
// has no transparent huge pages (or this is not Linux).
inline std::string thp_mode()
{
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string word;
    while (f >> word)
        if (word.size() > 2 && word.front() == '[' && word.back() == ']')
            return word.substr(1, word.size() - 2);
    return "";
}

struct mapping_pages {
    bool found = false;
    bool advised = false;  // VmFlags holds "hg"
    long huge_kb = 0;      // AnonHugePages
    uintptr_t start = 0, end = 0;
};

inline mapping_pages mapping_of(const void *p)
{
    const uintptr_t at = (uintptr_t)p;
    mapping_pages m;
    std::ifstream f("/proc/self/smaps");
    std::string entry;
    bool here = false;
    while (std::getline(f, entry)) {
        unsigned long long a, b;
        char dash;
        std::istringstream head(entry);
        if (entry.find(':') == std::string::npos || entry.find('-') < entry.find(':')) {
            if (head >> std::hex >> a >> dash >> b && dash == '-') {
                if (here)
                    break;
                here = a <= at && at < b;
                if (here) {
                    m.found = true;
                    m.start = (uintptr_t)a;
                    m.end = (uintptr_t)b;
                }
                continue;
            }
        }
        if (!here)
            continue;
        if (entry.rfind("AnonHugePages:", 0) == 0)
            m.huge_kb = std::stol(entry.substr(14));
        if (entry.rfind("VmFlags:", 0) == 0)
            m.advised = (entry + " ").find(" hg ") != std::string::npos;
    }
    return m;
}

// Whether advice given here shows in smaps: a mapping of the test's own,
// advised directly (an emulator such as qemu-user takes the advice as a
// hint and drops it).
inline bool advice_shows()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t bytes = 4u << 20;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    bool shows = madvise(p, bytes, MADV_HUGEPAGE) == 0 && mapping_of(p).advised;
    munmap(p, bytes);
    return shows;
#else
    return false;
#endif
}

// Why the advice cannot be seen here, or "" where it can.
inline std::string huge_pages_unseen()
{
    std::string mode = thp_mode();
    if (mode.empty())
        return "no transparent huge pages on this system";
    if (mode == "never")
        return "transparent huge pages are `never` here";
    if (!advice_shows())
        return "advice given here does not show in /proc/self/smaps (an emulator?)";
    return "";
}

// How many mappings of this process carry the advice.
inline int advised_mappings()
{
    std::ifstream f("/proc/self/smaps");
    std::string entry;
    int n = 0;
    while (std::getline(f, entry))
        if (entry.rfind("VmFlags:", 0) == 0 && (entry + " ").find(" hg ") != std::string::npos)
            n++;
    return n;
}

#endif
