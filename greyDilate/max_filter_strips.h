/* What the variants of max_filter share (the map is in max_filter.c): the
 * value rule, the strip driver and the horizontal loops.  The driver and the
 * loops are inlined into each variant (max_filter_vertical.h, compiled per
 * target by max_filter_plain.c, _sse2.c, _avx2.c and _neon.c) so that the
 * compiler vectorises them for that variant's registers, and so that the
 * loops that write the output can store past the caches where the variant
 * can (also for max_filter_direct.h); the variant's vertical pass is handed
 * to the driver. */
#ifndef MAX_FILTER_STRIPS_H
#define MAX_FILTER_STRIPS_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#include "greyDilate/max_filter.h"
#include "runtime/rt_inline.h"
#include "runtime/rt_stop.h"

/* a (+) b with a the earlier element: b replaces a only when strictly
 * greater (rt_vd_first_max lane by lane).  On x86 one instruction:
 * maxsd/maxpd(x, y) give x > y ? x : y (y when unordered or equal), so
 * first_max(a, b) is maxpd(b, a), with the operands in that order. */
static inline double first_max(double a, double b)
{
    return b > a ? b : a;
}

/* The running maximum's start value as a floor; NaN becomes the floor. */
static inline double clamp_start(double x)
{
    return x > MX_MAX_START ? x : MX_MAX_START;
}

/* Sides 2 to this one fold every window directly in both directions
 * (max_filter_direct.h) and need no scratch; side 1 is a clamped copy. */
#define MAX_FILTER_DIRECT_SIDE 4

/* A vertical pass over four columns (max_filter_vertical.h): x[k] points at
 * the strip's first input row of column k; v[k][q], q < t, becomes the first
 * maximum of rows q .. q+s-1 of that column, clamped; rows and pb are its
 * scratch (4 (t + s - 1) and 4 t doubles). */
typedef void max_filter_vertical(const double *const x[4], double *const v[4], double *rows,
                                 double *pb, int t, int s);

/* The whole filter in each variant the build has (runtime/rt_cpu.h), for
 * side s > 0 on an image larger than 2 s each way: RT_DONE, or RT_STOPPED
 * when the stop check said stop. */
typedef rt_status max_filter_variant(const matx *input, matx *output, matx *scratch, int s,
                                     const rt_stop *stop);
max_filter_variant max_filter_strips_plain;
#if RT_HAVE_SSE2
max_filter_variant max_filter_strips_sse2;
#endif
#if RT_HAVE_AVX2
max_filter_variant max_filter_strips_avx2;
#endif
#if RT_HAVE_AVX512
/* Sides from MAX_FILTER_AVX512_SIDE_MIN on; the smaller ones go to the
 * AVX2 variant (max_filter.c). */
max_filter_variant max_filter_strips_avx512;
#define MAX_FILTER_AVX512_SIDE_MIN 8
#endif
#if RT_HAVE_NEON
max_filter_variant max_filter_strips_neon;
#endif

/* The driver and the loops below are written for a variant's translation
 * unit, after its vector layer (runtime/rt_simd.h). */
#if defined(RT_VD_N)

/* Outputs of at least this many bytes are written past the caches: they
 * are not read again here, and so their lines need not be fetched before
 * they are written. */
#define STREAM_MIN_BYTES ((int64_t)8 << 20)

/* Stores that bypass the caches, to an address aligned to a vector, where
 * the variant has them (x86), and the fence that orders them before the
 * filter returns. */
#if defined(RT_SIMD_AVX512)
#define STREAM_STORES 1
RT_SIMD_INLINE void stream_store(double *p, rt_vd v)
{
    _mm512_stream_pd(p, v);
}
RT_SIMD_INLINE void stream_fence(void)
{
    _mm_sfence();
}
#elif defined(RT_SIMD_AVX2)
#define STREAM_STORES 1
RT_SIMD_INLINE void stream_store(double *p, rt_vd v)
{
    _mm256_stream_pd(p, v);
}
RT_SIMD_INLINE void stream_fence(void)
{
    _mm_sfence();
}
#elif defined(RT_SIMD_SSE2)
#define STREAM_STORES 1
RT_SIMD_INLINE void stream_store(double *p, rt_vd v)
{
    _mm_stream_pd(p, v);
}
RT_SIMD_INLINE void stream_fence(void)
{
    _mm_sfence();
}
#else
#define STREAM_STORES 0
RT_SIMD_INLINE void stream_store(double *p, rt_vd v)
{
    rt_vd_store(p, v);
}
RT_SIMD_INLINE void stream_fence(void) {}
#endif

/* Whether this output takes stores past the caches at all. */
static inline int output_streams(const matx *output)
{
    return STREAM_STORES &&
           (int64_t)output->rows * output->cols * (int64_t)sizeof(double) >= STREAM_MIN_BYTES;
}

/* The rows of dst before the first on a vector boundary (at most t). */
static inline int stream_head(const double *dst, int t)
{
    const int head = (int)(((uintptr_t)0 - (uintptr_t)dst) / sizeof(double) % RT_VD_N);
    return head < t ? head : t;
}

/* Whether a and b lie at the same offset from a vector boundary. */
static inline int aligned_alike(const double *a, const double *b)
{
    return ((uintptr_t)a - (uintptr_t)b) % (RT_VD_N * sizeof(double)) == 0;
}

/* The rows of input columns this far ahead of the ones being read are
 * fetched towards the cache (RT_PREFETCH), once a line:
 * the kernel reads four or more columns at once, streams that the
 * processor alone does not fetch early enough. */
#define PREFETCH_ROWS 256

/* dst[r] <- clamped src[r]. */
RT_INLINE void clamp_column(double *restrict dst, const double *restrict src, int len)
{
    for (int r = 0; r < len; r++)
        dst[r] = clamp_start(src[r]);
}

/* g[r] <- g[r] (+) v[r]: the block prefix grows by one later column. */
RT_INLINE void grow_prefix(double *restrict g, const double *restrict v, int t)
{
    for (int r = 0; r < t; r++)
        g[r] = first_max(g[r], v[r]);
}

/* As grow_prefix, and dst[r] <- h[r] (+) g[r]: the window made of a suffix
 * of the previous block and the grown prefix.  With stream, the rows from
 * the first on a vector boundary of dst on are stored past the caches (so
 * in the loops below). */
RT_SIMD_INLINE void grow_prefix_and_emit(double *restrict g, const double *restrict v,
                                         const double *restrict h, double *restrict dst, int t,
                                         int stream)
{
    int r = 0;
    if (stream) {
        for (const int head = stream_head(dst, t); r < head; r++) {
            const double gv = first_max(g[r], v[r]);
            g[r] = gv;
            dst[r] = first_max(h[r], gv);
        }
        for (; r + RT_VD_N <= t; r += RT_VD_N) {
            const rt_vd gv = rt_vd_first_max(rt_vd_load(g + r), rt_vd_load(v + r));
            rt_vd_store(g + r, gv);
            stream_store(dst + r, rt_vd_first_max(rt_vd_load(h + r), gv));
        }
    }
    for (; r < t; r++) {
        const double gv = first_max(g[r], v[r]);
        g[r] = gv;
        dst[r] = first_max(h[r], gv);
    }
}

/* grow_prefix_and_emit for two consecutive columns v0, v1 at once, with the
 * suffixes h0, h1 that go with them and their two output columns: the
 * running prefix stays in a register between them.  Stores past the caches
 * only where d0 and d1 are aligned alike. */
RT_SIMD_INLINE void grow_prefix_and_emit2(double *restrict g, const double *restrict v0,
                                          const double *restrict v1, const double *restrict h0,
                                          const double *restrict h1, double *restrict d0,
                                          double *restrict d1, int t, int stream)
{
    int r = 0;
    if (stream && aligned_alike(d0, d1)) {
        for (const int head = stream_head(d0, t); r < head; r++) {
            const double g0 = first_max(g[r], v0[r]);
            d0[r] = first_max(h0[r], g0);
            const double g1 = first_max(g0, v1[r]);
            d1[r] = first_max(h1[r], g1);
            g[r] = g1;
        }
        for (; r + RT_VD_N <= t; r += RT_VD_N) {
            const rt_vd g0 = rt_vd_first_max(rt_vd_load(g + r), rt_vd_load(v0 + r));
            stream_store(d0 + r, rt_vd_first_max(rt_vd_load(h0 + r), g0));
            const rt_vd g1 = rt_vd_first_max(g0, rt_vd_load(v1 + r));
            stream_store(d1 + r, rt_vd_first_max(rt_vd_load(h1 + r), g1));
            rt_vd_store(g + r, g1);
        }
    }
    for (; r < t; r++) {
        const double g0 = first_max(g[r], v0[r]);
        d0[r] = first_max(h0[r], g0);
        const double g1 = first_max(g0, v1[r]);
        d1[r] = first_max(h1[r], g1);
        g[r] = g1;
    }
}

/* dst[r] <- h[r] (+) g[r]. */
RT_SIMD_INLINE void emit(double *restrict dst, const double *restrict h, const double *restrict g,
                         int t, int stream)
{
    int r = 0;
    if (stream) {
        for (const int head = stream_head(dst, t); r < head; r++)
            dst[r] = first_max(h[r], g[r]);
        for (; r + RT_VD_N <= t; r += RT_VD_N)
            stream_store(dst + r, rt_vd_first_max(rt_vd_load(h + r), rt_vd_load(g + r)));
    }
    for (; r < t; r++)
        dst[r] = first_max(h[r], g[r]);
}

/* dst[r] <- g[r] (+) v[r]: the prefix completed by the block's last column
 * is the window of the whole block; it is not needed after that. */
RT_SIMD_INLINE void emit_grown(double *restrict dst, const double *restrict g,
                               const double *restrict v, int t, int stream)
{
    emit(dst, g, v, t, stream);
}

/* h[r] <- h[r] (+) later[r]: one more suffix step, in place. */
RT_INLINE void grow_suffix(double *restrict h, const double *restrict later, int t)
{
    for (int r = 0; r < t; r++)
        h[r] = first_max(h[r], later[r]);
}

/* Two suffix steps at once: h1 <- h1 (+) later, then h0 <- h0 (+) h1. */
RT_INLINE void grow_suffix2(double *restrict h0, double *restrict h1, const double *restrict later,
                            int t)
{
    for (int r = 0; r < t; r++) {
        const double a = first_max(h1[r], later[r]);
        h1[r] = a;
        h0[r] = first_max(h0[r], a);
    }
}

/* Side 1: each window is one element, clamped. */
RT_INLINE void clamp_interior(const matx *input, matx *output)
{
    for (int j = 1; j < input->cols - 1; j++)
        clamp_column(output->data[j] + 1, input->data[j] + 1, input->rows - 2);
}

/* The suffixes of the complete block starting at V column b, in place,
 * offsets s-2 down to 1 (ring slots as in filter_strips). */
RT_INLINE void block_suffixes(double **buf, int ring, int b, int s, int t)
{
    int o = s - 2;
    for (; o >= 2; o -= 2)
        grow_suffix2(buf[(b + o - 1) % ring], buf[(b + o) % ring], buf[(b + o + 1) % ring], t);
    if (o == 1)
        grow_suffix(buf[(b + 1) % ring], buf[(b + 2) % ring], t);
}

/* The strip driver for side s > 0 on an image larger than 2 s each way, with
 * the variant's vertical pass; the stop check is asked before each vertical
 * pass (every four input columns of a strip).
 *
 * Scratch: the first s + 3 columns are a ring; V column c (input column
 * first_in + c) lives in ring slot c mod (s + 3).  Column c is last read
 * at column c + s - 1, by the window that starts at it (the whole block's
 * window, from its G, when it starts a block; a block's suffixes, made at
 * its end, read only the block's own columns).  So
 * when the vertical pass of columns w .. w+3 writes them, the columns
 * before w - s + 1 are dead and the live ones, w - s + 1 .. w + 3, are
 * s + 3 consecutive columns: a column only ever reuses the slot of a dead
 * one (max_filter.c draws it).  Column s + 3 is a spare for the vertical
 * results of columns past the last; the rest is one region for the
 * vertical pass. */
RT_SIMD_INLINE rt_status filter_strips(const matx *input, matx *output, matx *scratch, const int s,
                                       max_filter_vertical *vertical_pass, const rt_stop *stop)
{
    const int m = input->rows, n = input->cols;
    const int out_rows = m - 2 * s, out_cols = n - 2 * s;
    const int first_in = s - s / 2;     /* first input row and column read */
    const int vcols = out_cols + s - 1; /* input columns read */
    const int tmax = scratch->rows;

    if (s == 1) {
        clamp_interior(input, output);
        return RT_DONE;
    }

    const int stream = output_streams(output);
    const int ring = s + 3;
    double **buf = scratch->data;
    double *spare = buf[ring];
    double *pb = buf[ring + 1];
    double *rows = pb + 4 * (int64_t)tmax;

    for (int t0 = 0; t0 < out_rows; t0 += tmax) {
        const int t = out_rows - t0 < tmax ? out_rows - t0 : tmax;
        const int in_row = first_in + t0;
        const int out_row = s + t0;
        int next_v = 0; /* first V column not yet computed */

        for (int b = 0; b < vcols; b += s) {
            const int e = b + s < vcols ? b + s : vcols;
            double *g = buf[b % ring]; /* V of the block start, then G */
            for (int w = b; w < e; w++) {
                const int o = w - b;
                double *v = buf[w % ring];
                if (w == next_v) {
                    if (rt_stop_asked(stop)) {
                        if (stream)
                            stream_fence();
                        return RT_STOPPED;
                    }
                    /* V of columns w .. w+3; columns past the last read
                     * column repeat it into the spare. */
                    const double *x[4];
                    double *vk[4];
                    const int count = vcols - w < 4 ? vcols - w : 4;
                    assert(count >= 1); /* w < e <= vcols: column w at least */
                    for (int k = 0; k < 4; k++) {
                        const int c = k < count ? w + k : w + count - 1;
                        x[k] = input->data[first_in + c] + in_row;
                        vk[k] = k < count ? buf[(w + k) % ring] : spare;
                    }
                    vertical_pass(x, vk, rows, pb, t, s);
                    next_v = w + count;
                }

                /* Window u = w - s + 1: at a block end the whole block (G);
                 * otherwise it starts at offset o + 1 of the previous block,
                 * whose suffix there is V column u, made a suffix in place. */
                const int u = w - s + 1;
                const int emits = u >= 0 && u < out_cols; /* always at o = s-1 */
                double *dst = emits ? output->data[s + u] + out_row : 0;
                if (o == s - 1) {
                    emit_grown(dst, g, v, t, stream);
                } else if (o == 0) {
                    if (emits)
                        emit(dst, buf[u % ring], g, t, stream);
                } else if (emits && o + 1 < s - 1 && w + 1 < next_v && u + 1 < out_cols) {
                    /* This column and the next, both inside the block. */
                    grow_prefix_and_emit2(g, v, buf[(w + 1) % ring], buf[u % ring],
                                          buf[(u + 1) % ring], dst,
                                          output->data[s + u + 1] + out_row, t, stream);
                    w++;
                } else if (emits) {
                    grow_prefix_and_emit(g, v, buf[u % ring], dst, t, stream);
                } else {
                    grow_prefix(g, v, t);
                }
            }

            /* A partial last block starts no window. */
            if (e - b == s)
                block_suffixes(buf, ring, b, s, t);
        }
    }
    if (stream)
        stream_fence();
    return RT_DONE;
}

#endif /* RT_VD_N */

#endif
