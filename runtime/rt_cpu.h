/* The one choice of vector code, for every kernel.
 *
 * Each kernel's vector code is written once over the vector layer
 * (runtime/rt_simd.h) and compiled into one variant per target this build
 * can have: plain C always (the reference), SSE2, AVX2 with FMA and
 * AVX-512 on x86-64, Advanced SIMD (NEON) on aarch64.  All give the same bits.  Which
 * one runs is decided once per call, here:
 *
 *     rt_vector v = rt_cpu_vector();          the best this processor runs
 *     v = rt_vector_usable(RT_VECTOR_SSE2);   SSE2 if it can, else plain C
 *
 * The kernels take the choice as a parameter (their options record) and
 * pick their variant from it, so tests and fuzzers run every variant
 * (rt_vector_list) in the same binary on the same inputs.  Nothing is
 * remembered between calls. */
#ifndef RT_CPU_H
#define RT_CPU_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum rt_vector {
    RT_VECTOR_PORTABLE = 0, /* plain C, every build: the reference variant */
    RT_VECTOR_AVX2 = 1,     /* x86-64: 256-bit AVX2 with FMA */
    RT_VECTOR_SSE2 = 2,     /* x86-64: 128-bit SSE2 */
    RT_VECTOR_NEON = 3,     /* aarch64: 128-bit Advanced SIMD */
    RT_VECTOR_AVX512 = 4,   /* x86-64: 512-bit AVX-512 (F), with AVX2 and FMA */
    RT_VECTOR_COUNT
} rt_vector;

/* Which variants the build has.  SSE2 is part of every x86-64 processor;
 * AVX2 needs GCC or Clang (its functions are marked RT_TARGET_AVX2[_FMA]
 * and only ever called after the probe); NEON is part of every aarch64
 * processor. */
#if defined(__GNUC__) && defined(__x86_64__)
#define RT_HAVE_AVX2 1
#define RT_TARGET_AVX2 __attribute__((target("avx2")))
/* The same with fused multiply-adds, for the kernels that write them out
 * (C11 mode contracts no a * b + c of their own). */
#define RT_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
/* AVX-512 likewise: the foundation instructions on 512-bit registers, with
 * AVX2 and FMA beside them; run only where the processor has them and the
 * operating system saves the 512-bit registers (rt_cpu.c). */
#define RT_HAVE_AVX512 1
#define RT_TARGET_AVX512 __attribute__((target("avx512f,avx2,fma")))
#else
#define RT_HAVE_AVX2 0
#define RT_TARGET_AVX2
#define RT_TARGET_AVX2_FMA
#define RT_HAVE_AVX512 0
#define RT_TARGET_AVX512
#endif
#if defined(__x86_64__) || defined(_M_X64)
#define RT_HAVE_SSE2 1
#else
#define RT_HAVE_SSE2 0
#endif
#if defined(__aarch64__) && defined(__GNUC__)
#define RT_HAVE_NEON 1
#else
#define RT_HAVE_NEON 0
#endif

/* The best vector code this build and this processor can run. */
rt_vector rt_cpu_vector(void);

/* wanted, or the plain C code when this build or processor cannot run
 * wanted. */
rt_vector rt_vector_usable(rt_vector wanted);

/* The variants this build and processor can run, best first, into
 * list[0 .. n-1] (the plain C one last); returns n. */
int rt_vector_list(rt_vector list[RT_VECTOR_COUNT]);

/* "plain", "sse2", "avx2", "avx512" or "neon". */
const char *rt_vector_name(rt_vector v);

#ifdef __cplusplus
}
#endif

#endif
