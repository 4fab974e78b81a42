/* The one choice of vector code, for every kernel.
 *
 * Each kernel is built in a portable form and, where the compiler can target
 * AVX2 (GCC or Clang on x86-64), in an AVX2 form too; both give the same
 * bits.  Which one runs is decided once per call, here:
 *
 *     rt_vector v = rt_cpu_vector();          what this processor can run
 *     v = rt_vector_usable(RT_VECTOR_AVX2);   AVX2 if it can, else portable
 *
 * The kernels take the choice as a parameter (their options record) and
 * pick their table of operations from it, so tests and fuzzers run the
 * portable and the AVX2 code in the same binary on the same inputs.
 * Nothing is remembered between calls. */
#ifndef RT_CPU_H
#define RT_CPU_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum rt_vector {
    RT_VECTOR_PORTABLE = 0, /* plain C (and SSE2 where the target has it) */
    RT_VECTOR_AVX2 = 1      /* 256-bit AVX2 variants (AVX2 with FMA) */
} rt_vector;

/* The AVX2 variants are compiled in with GCC or Clang on x86-64; each is a
 * function marked RT_TARGET_AVX2 and only ever called after the probe. */
#if defined(__GNUC__) && defined(__x86_64__)
#define RT_HAVE_AVX2 1
#define RT_TARGET_AVX2 __attribute__((target("avx2")))
/* The same with fused multiply-adds, for the kernels that write them out
 * (C11 mode contracts no a * b + c of their own). */
#define RT_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#else
#define RT_HAVE_AVX2 0
#define RT_TARGET_AVX2
#define RT_TARGET_AVX2_FMA
#endif

/* The best vector code this build and this processor can run. */
rt_vector rt_cpu_vector(void);

/* wanted, or the portable code when the processor cannot run wanted. */
rt_vector rt_vector_usable(rt_vector wanted);

#ifdef __cplusplus
}
#endif

#endif
