/* How the kernels ask the compiler to inline, for speed only (never for
 * bits): RT_INLINE always inlines a small step into the loop around it, so
 * each vector variant compiles the step for its own registers; RT_NOINLINE
 * keeps a kernel out of line where, inlined into its caller's loop, the
 * compiler would vectorise it the wrong way. */
#ifndef RT_INLINE_H
#define RT_INLINE_H

#if defined(__GNUC__)
#define RT_INLINE static inline __attribute__((always_inline))
#define RT_NOINLINE __attribute__((noinline))
#else
#define RT_INLINE static inline
#define RT_NOINLINE
#endif

#endif
