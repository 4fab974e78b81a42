// The probe lists each vector variant the build has exactly where the
// processor runs it, as the compiler's own processor probe judges apart from
// it (which also asks whether the operating system saves the registers);
// the variants the processor lacks are reported as skipped, so that the
// tests that run every listed variant never pass over one in silence.
#include <gtest/gtest.h>

#include <string>

#include "vector_variants.h"

namespace {

bool listed(rt_vector v)
{
    for (rt_vector w : vector_variants())
        if (w == v)
            return true;
    return false;
}

TEST(VectorVariants, TheProbeListsEachVariantTheProcessorRuns)
{
#if RT_HAVE_AVX2
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
    const struct {
        rt_vector v;
        bool runs;
    } cases[] = {
        {RT_VECTOR_PORTABLE, true},
#if RT_HAVE_SSE2
        {RT_VECTOR_SSE2, true},
#endif
#if RT_HAVE_AVX2
        {RT_VECTOR_AVX2, avx2},
#endif
#if RT_HAVE_AVX512
        {RT_VECTOR_AVX512, avx2 && __builtin_cpu_supports("avx512f")},
#endif
#if RT_HAVE_NEON
        {RT_VECTOR_NEON, true},
#endif
    };
    std::string lacking;
    for (const auto &c : cases) {
        EXPECT_EQ(listed(c.v), c.runs) << rt_vector_name(c.v);
        EXPECT_EQ(rt_vector_usable(c.v), c.runs ? c.v : RT_VECTOR_PORTABLE) << rt_vector_name(c.v);
        if (!c.runs)
            lacking += std::string(" ") + rt_vector_name(c.v);
    }
    EXPECT_EQ(rt_cpu_vector(), vector_variants().front());
    if (!lacking.empty())
        GTEST_SKIP() << "this processor lacks" << lacking << ": no test runs that code here";
}

}  // namespace
