/* The one choice of vector code, for every kernel.
 *
 * Each kernel is built in a portable form and, where the compiler can target
 * AVX2 (GCC or Clang on x86-64), in an AVX2 form too; both give the same
 * bits.  Which one runs is decided once per call, here:
 *
 *     mx_vector v = mx_cpu_vector();          what this processor can run
 *     v = mx_vector_usable(MX_VECTOR_AVX2);   AVX2 if it can, else portable
 *
 * The kernels take the choice as a parameter (their options record) and
 * pick their table of operations from it, so tests and fuzzers run the
 * portable and the AVX2 code in the same binary on the same inputs.
 * Nothing is remembered between calls. */
#ifndef MX_CPU_H
#define MX_CPU_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum mx_vector {
    MX_VECTOR_PORTABLE = 0, /* plain C (and SSE2 where the target has it) */
    MX_VECTOR_AVX2 = 1      /* 256-bit AVX2 variants (AVX2 with FMA) */
} mx_vector;

/* The AVX2 variants are compiled in with GCC or Clang on x86-64; each is a
 * function marked MX_TARGET_AVX2 and only ever called after the probe. */
#if defined(__GNUC__) && defined(__x86_64__)
#define MX_HAVE_AVX2 1
#define MX_TARGET_AVX2 __attribute__((target("avx2")))
/* The same with fused multiply-adds, for the kernels that write them out
 * (C11 mode contracts no a * b + c of their own). */
#define MX_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#else
#define MX_HAVE_AVX2 0
#define MX_TARGET_AVX2
#define MX_TARGET_AVX2_FMA
#endif

/* The best vector code this build and this processor can run. */
mx_vector mx_cpu_vector(void);

/* wanted, or the portable code when the processor cannot run wanted. */
mx_vector mx_vector_usable(mx_vector wanted);

#ifdef __cplusplus
}
#endif

#endif
