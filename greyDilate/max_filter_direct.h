/* max_filter for the small sides in one sweep over the columns, written once
 * over the vector layer (runtime/rt_simd.h) and compiled per variant with
 * the vertical pass (max_filter_vertical.h; the map is in max_filter.c).
 *
 * At sides 2 to DIRECT_SIDE_MAX (4 to 6 by variant) a window is folded
 * directly in both directions, s - 1 comparisons each and the floor, in
 * the scan order of the value rule: down each input column the s rows of a
 * window from consecutive, overlapping loads (no transposition: the rows of
 * one column are contiguous), starting from the floor so that NaN and
 * values below it become the floor; then across the s columns, the earlier
 * column on the left.  The output columns go in groups of four: the group
 * reads the four input columns that end its windows and the s - 1 before
 * them, folds all of them down in registers and writes each output element
 * once, so that nothing passes through a buffer (a buffer of vertical
 * results costs a second stream of stores and loads per element, which
 * slows the memory streams down more than the s - 1 columns folded again
 * from the cache):
 *
 *     output columns u .. u+3 (of the computed ones), side 3:
 *       V(u) .. V(u+5), V(c) = input column c folded down its windows
 *       out(u+k) = V(u+k) (+) V(u+k+1) (+) V(u+k+2)
 *
 * The last output columns that do not fill a group go one at a time.  On a
 * large output the group's stores bypass the caches (where the variant has
 * such stores and the four columns are aligned alike): the output is not
 * read again here, and so its lines need not be fetched before they are
 * written.  Whole columns at a time, using no scratch; the stop check is
 * asked before each group. */
#ifndef MAX_FILTER_DIRECT_H
#define MAX_FILTER_DIRECT_H

#include "greyDilate/max_filter_strips.h"

#include <stdint.h>

/* The largest side folded directly in this variant: beyond it the
 * prefixes and suffixes of the strip driver cost less than s comparisons
 * per element and direction (with four doubles a vector up to side 6, two
 * up to 5; NEON, not timed on its processors here, and plain C keep the
 * sides that need no scratch). */
#if RT_VD_N >= 4
#define DIRECT_SIDE_MAX 6
#elif RT_VD_N >= 2 && !defined(RT_SIMD_NEON)
#define DIRECT_SIDE_MAX 5
#else
#define DIRECT_SIDE_MAX MAX_FILTER_DIRECT_SIDE
#endif

/* RT_VD_N vertical windows of s rows at rows q .. q + RT_VD_N - 1 of x,
 * each folded from the floor in row order. */
RT_SIMD_INLINE rt_vd column_window(const double *x, int q, const int s, rt_vd floor_v)
{
    rt_vd w = rt_vd_first_max(floor_v, rt_vd_load(x + q));
    for (int k = 1; k < s; k++)
        w = rt_vd_first_max(w, rt_vd_load(x + q + k));
    return w;
}

/* The same for one row, in scalar code. */
RT_SIMD_INLINE double column_window1(const double *x, int q, const int s)
{
    double w = clamp_start(x[q]);
    for (int k = 1; k < s; k++)
        w = first_max(w, x[q + k]);
    return w;
}

/* Rows q .. q+RT_VD_N-1 of g output columns (g = 4 or 1, s = 2 to DIRECT_SIDE_MAX,
 * constants where inlined) from the g + s - 1 input columns x. */
RT_SIMD_INLINE void group_rows(const double *const *x, rt_vd *out, int q, const int g, const int s,
                               rt_vd floor_v)
{
    rt_vd v[DIRECT_SIDE_MAX + 3];
    for (int c = 0; c < g + s - 1; c++)
        v[c] = column_window(x[c], q, s, floor_v);
    for (int k = 0; k < g; k++) {
        rt_vd w = v[k];
        for (int l = 1; l < s; l++)
            w = rt_vd_first_max(w, v[k + l]);
        out[k] = w;
    }
}

/* Row q of the same, in scalar code. */
RT_SIMD_INLINE void group_row1(const double *const *x, double *const *dst, int q, const int g,
                               const int s)
{
    double v[DIRECT_SIDE_MAX + 3];
    for (int c = 0; c < g + s - 1; c++)
        v[c] = column_window1(x[c], q, s);
    for (int k = 0; k < g; k++) {
        double w = v[k];
        for (int l = 1; l < s; l++)
            w = first_max(w, v[k + l]);
        dst[k][q] = w;
    }
}

/* dst[k][q] for q < t and k < g, from the input columns x[0 .. g+s-2]
 * (each at the first row that the window of output row 0 reads); with
 * stream, the vector stores bypass the caches (the g columns aligned alike:
 * the rows before the first aligned one go in scalar code). */
RT_SIMD_INLINE void direct_group(const double *const *xp, double *const *dp, int t, const int g,
                                 const int s, int stream)
{
    const double *x[DIRECT_SIDE_MAX + 3];
    double *dst[4];
    for (int c = 0; c < g + s - 1; c++)
        x[c] = xp[c];
    for (int k = 0; k < g; k++)
        dst[k] = dp[k];
    const rt_vd floor_v = rt_vd_set1(MX_MAX_START);
    int q = 0;
    if (stream) {
        for (const int head = stream_head(dst[0], t); q < head; q++)
            group_row1(x, dst, q, g, s);
        for (; q + RT_VD_N <= t; q += RT_VD_N) {
            rt_vd out[4];
            if (q % 8 < RT_VD_N)
                for (int c = s - 1; c < g + s - 1; c++)
                    RT_PREFETCH(x[c] + q + PREFETCH_ROWS);
            group_rows(x, out, q, g, s, floor_v);
            for (int k = 0; k < g; k++)
                stream_store(dst[k] + q, out[k]);
        }
    } else {
        for (; q + RT_VD_N <= t; q += RT_VD_N) {
            rt_vd out[4];
            group_rows(x, out, q, g, s, floor_v);
            for (int k = 0; k < g; k++)
                rt_vd_store(dst[k] + q, out[k]);
        }
    }
    for (; q < t; q++)
        group_row1(x, dst, q, g, s);
}

/* Whether the g output columns dst, of an output that takes stores past
 * the caches, are aligned alike. */
static inline int group_streams(double *const *dst, int g)
{
    for (int k = 1; k < g; k++)
        if (!aligned_alike(dst[k], dst[0]))
            return 0;
    return 1;
}

/* The whole filter for side s (2 to DIRECT_SIDE_MAX, a constant where
 * inlined) on an
 * image larger than 2 s each way. */
RT_SIMD_INLINE rt_status direct_strips(const matx *input, matx *output, const int s,
                                       const rt_stop *stop)
{
    const int out_rows = input->rows - 2 * s, out_cols = input->cols - 2 * s;
    const int first_in = s - s / 2; /* first input row and column read */
    const int streams = output_streams(output);
    int u = 0;
    for (; u < out_cols; u += 4) {
        if (rt_stop_asked(stop))
            break;
        const int g = out_cols - u >= 4 ? 4 : 1;
        const double *x[DIRECT_SIDE_MAX + 3];
        double *dst[4];
        for (int c = 0; c < g + s - 1; c++)
            x[c] = input->data[first_in + u + c] + first_in;
        for (int k = 0; k < g; k++)
            dst[k] = output->data[s + u + k] + s;
        const int stream = streams && group_streams(dst, g);
        if (g == 4) {
            direct_group(x, dst, out_rows, 4, s, stream);
        } else {
            direct_group(x, dst, out_rows, 1, s, stream);
            u -= 3;
        }
    }
    if (streams)
        stream_fence();
    return u < out_cols ? RT_STOPPED : RT_DONE;
}

#endif
