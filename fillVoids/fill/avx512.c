/* The AVX-512 variant of the column kernels (fill_ops_avx512): those written
 * once over the vector layer (column_kernels.h) on eight-double vectors,
 * within the thirty-two registers; its own quotient sweep, whose ends are
 * masked stores, and stores that bypass the cache for outputs far larger
 * than it; the exact stream's kernels and the small sides' pad are the AVX2
 * ones (avx2.c: what they cost is the memory's, not the additions').  The same
 * additions in the same order as every other variant, so the same bits. */
#include "runtime/rt_cpu.h"

#if RT_HAVE_AVX512

#define RT_SIMD_AVX512 1
#include "runtime/rt_simd.h"

#include "fillVoids/fill/ops.h"

/* The lanes of a vector of quotients at o stored, those on in k: o[l] =
 * s[l] / c[l] where c[l] > 0, +0 where not (the lanes off neither divided
 * nor stored, their loads never made); with `bypass` (o 64-byte aligned,
 * every lane on), past the cache. */
RT_INLINE RT_SIMD_FN void store8(double *o, const double *s, const double *c, __mmask8 k,
                                 int bypass)
{
    const __m512d n = _mm512_maskz_loadu_pd(k, c);
    const __m512d d = _mm512_maskz_div_pd(k, _mm512_maskz_loadu_pd(k, s), n);
    const __m512d q = rt_vd_where_positive(d, n);
    if (bypass)
        _mm512_stream_pd(o, q);
    else
        _mm512_mask_storeu_pd(o, k, q);
}

/* fill_ops.quotients: o[i] = s[i] / n[i] where n[i] > 0, +0 where not, for i
 * in 0..len-1: whole vectors, the rest in one masked one.  With `bypass`,
 * the vectors from the first 64-byte boundary on go past the cache.  (The
 * caller fences.) */
static RT_NOINLINE RT_SIMD_FN void quotients(const double *s, const double *n, double *o,
                                             ptrdiff_t len, int bypass)
{
    ptrdiff_t i = 0;
    if (bypass && ((uintptr_t)o & 7) == 0) {
        /* Up to the first 64-byte boundary. */
        i = (ptrdiff_t)((64 - ((uintptr_t)o & 63)) & 63) / (ptrdiff_t)sizeof(double);
        i = i < len ? i : len;
        store8(o, s, n, (__mmask8)((1u << i) - 1), 0);
    } else {
        bypass = 0;
    }
    for (; i + 8 <= len; i += 8)
        store8(o + i, s + i, n + i, 0xff, bypass);
    if (i < len)
        store8(o + i, s + i, n + i, (__mmask8)((1u << (len - i)) - 1), 0);
}

/* One vector of quotients of a small group stored, past the cache where
 * `bypass` (o then on a 64-byte boundary). */
RT_INLINE RT_SIMD_FN void out_store(double *o, __m512d q, int bypass)
{
    if (bypass)
        _mm512_stream_pd(o, q);
    else
        _mm512_storeu_pd(o, q);
}

static RT_SIMD_FN void fence(void)
{
    _mm_sfence();
}

/* The kernels written once (column_kernels.h), with the quotients and
 * stores above.  A group's block: seven output columns of 24 rows, 21
 * running sums (as fast as 28 of them, and as four columns of 32 rows:
 * what these leave is the passes around the additions); below
 * FILL_WIDE_HALF four columns of 32 rows.  Half the additions as fused
 * multiply-adds by 1. */
#define GROUP_COLS 7
#define GROUP_VECS 3
#define GROUP_NARROW_COLS 4
#define GROUP_NARROW_VECS 4
#define SUM_VECS 4
#define THIN_VECS 4
#define KERNEL_QUOTIENTS quotients
#define KERNEL_OUT_STORE out_store
#define KERNEL_PAD_SWEEP fill_avx2_pad_sweep
#define KERNEL_FENCE fence
#define KERNEL_EXACT_COLUMN fill_avx2_exact_column
#define KERNEL_VERTICAL_SLIDE fill_avx2_vertical_slide
#include "fillVoids/fill/column_kernels.h"

#endif
