#ifndef BENCH_ADD_PEAK_H
#define BENCH_ADD_PEAK_H

#ifdef __cplusplus
extern "C" {
#endif

/* n steps of add_chains_count() independent chains of vector additions,
 * each chain adding inc to its lanes (see add_peak.c): 4-double vectors
 * (wide) or 2-double ones (plain). */
double add_chains_plain(long n, double inc);
double add_chains_wide(long n, double inc);
int add_chains_count(void);
/* n steps of add_fma_chains_count() chains, part additions, part fused
 * multiply-adds by 1, of 4-double vectors (AVX2 with FMA; where the build
 * has no AVX2, add_chains_wide). */
double add_fma_chains_wide(long n, double inc);
int add_fma_chains_count(void);
/* The same two of 8-double vectors (AVX-512; where the build has none, the
 * 4-double ones twice over), the mixed one of add_fma_chains_512_count()
 * chains. */
double add_chains_512(long n, double inc);
double add_fma_chains_512(long n, double inc);
int add_fma_chains_512_count(void);

#ifdef __cplusplus
}
#endif

#endif
