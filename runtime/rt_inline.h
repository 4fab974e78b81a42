/* How the kernels ask the compiler to inline, for speed only (never for
 * bits): RT_INLINE always inlines a small step into the loop around it, so
 * each vector variant compiles the step for its own registers; RT_NOINLINE
 * keeps a kernel out of line where, inlined into its caller's loop, the
 * compiler would vectorise it the wrong way.  And, speed only too,
 * RT_PREFETCH(p): a fetch of the line at p towards the cache, where the
 * compiler can say so (streams the processor alone fetches too late). */
#ifndef RT_INLINE_H
#define RT_INLINE_H

#if defined(__GNUC__)
#define RT_INLINE static inline __attribute__((always_inline))
#define RT_NOINLINE __attribute__((noinline))
#define RT_PREFETCH(p) __builtin_prefetch(p)
#else
#define RT_INLINE static inline
#define RT_NOINLINE
#define RT_PREFETCH(p) ((void)(p))
#endif

#endif
