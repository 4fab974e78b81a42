// Replays every seed of the fuzz corpus and every saved regression
// (fuzz/corpus/<target>/, fuzz/regressions/<target>/) through the same
// checks the fuzz targets run, with the ordinary build.  One executable per
// plug-in, since each entry check calls the linked plug-in's mexFunction:
// REPLAY_FILL or REPLAY_DILATE picks the pair of targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks.h"

namespace {

struct replay_target {
    const char *name;    // its regressions: fuzz/regressions/<name>/
    const char *corpus;  // its seeds: fuzz/corpus/<corpus>/
    int (*check)(const uint8_t *data, size_t size);
};

#if defined(REPLAY_FILL)
const replay_target targets[] = {
    {"fuzz_fill_positive_mean", "fuzz_fill_positive_mean", check_fill_positive_mean},
    {"fuzz_fillVoids_entry", "fuzz_fillVoids_entry", check_fillVoids_entry},
};
#elif defined(REPLAY_DILATE)
const replay_target targets[] = {
    {"fuzz_max_filter", "fuzz_max_filter", check_max_filter},
    {"fuzz_greyDilate_entry", "fuzz_greyDilate_entry", check_greyDilate_entry},
};
#else
#error "define REPLAY_FILL or REPLAY_DILATE"
#endif

// How GoogleTest shows a target in test names and messages.
void PrintTo(const replay_target &t, std::ostream *os)
{
    *os << t.name;
}

namespace fs = std::filesystem;

// The cases in one folder, in name order; none when it does not exist.
std::vector<fs::path> cases_in(const fs::path &folder)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(folder))
        return files;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> read_bytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

class FuzzReplay : public ::testing::TestWithParam<replay_target> {};

TEST_P(FuzzReplay, EverySeedAndRegressionPasses)
{
    const replay_target &t = GetParam();
    const fs::path root = FUZZ_DIR;
    std::vector<fs::path> seeds = cases_in(root / "corpus" / t.corpus);
    std::vector<fs::path> regressions = cases_in(root / "regressions" / t.name);
    ASSERT_FALSE(seeds.empty()) << "no seed corpus in " << (root / "corpus" / t.corpus);

    seeds.insert(seeds.end(), regressions.begin(), regressions.end());
    for (const fs::path &p : seeds) {
        std::vector<uint8_t> data = read_bytes(p);
        EXPECT_EQ(0, t.check(data.data(), data.size())) << "case " << p.string();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<replay_target> &test) {
                             return std::string(test.param.name);
                         });

}  // namespace
