/* How the fill cuts the image: strips of output rows with the input rows
 * they read, their heights, the lanes' row offsets, and the covering rows.
 *
 * Words used throughout the fill:
 *   strip      output rows r0..r1-1 done together, with the input rows
 *              in0..in1-1 their windows read (hr more on each side, clipped);
 *   covering   an index whose clipped window [i - h, i + h] covers every
 *              index 0..n-1 (rows in a tall window, columns in a wide one):
 *              all covering rows (columns) have one and the same
 *              neighbourhood rows (columns), so one of them is computed and
 *              the others are copies. */
#ifndef FILL_STRIPS_H
#define FILL_STRIPS_H

#include <stddef.h>

#include "fillVoids/fill/tunables.h"

typedef struct fill_strip {
    ptrdiff_t r0, r1;   /* its output rows */
    ptrdiff_t in0, in1; /* the input rows they read */
} fill_strip;

/* The strip of `height` rows from r0, ending at `end` at most, in a matrix
 * of `rows` rows, for windows of half-height hr. */
static inline fill_strip fill_strip_at(ptrdiff_t r0, ptrdiff_t height, ptrdiff_t end,
                                       ptrdiff_t rows, int hr)
{
    fill_strip s;
    s.r0 = r0;
    s.r1 = r0 + height < end ? r0 + height : end;
    s.in0 = r0 - hr < 0 ? 0 : r0 - hr;
    s.in1 = s.r1 + hr > rows ? rows : s.r1 + hr;
    return s;
}

/* The union of the lanes' clipped row offsets for output rows i0..i0+nl-1:
 * a lane whose own range is shorter reads padding (+0) there. */
static inline void fill_lane_offsets(ptrdiff_t rows, int hr, ptrdiff_t i0, ptrdiff_t nl,
                                     ptrdiff_t *dk_lo, ptrdiff_t *dk_hi)
{
    *dk_lo = -(ptrdiff_t)hr > -(i0 + nl - 1) ? -(ptrdiff_t)hr : -(i0 + nl - 1);
    *dk_hi = (ptrdiff_t)hr < rows - 1 - i0 ? (ptrdiff_t)hr : rows - 1 - i0;
}

/* n doubles rounded up to an odd number of 64-byte cache lines: the many
 * columns one step reads at the same offset then do not all fall into the
 * same cache sets (power-of-two column lengths would). */
static inline ptrdiff_t fill_odd_lines(ptrdiff_t n)
{
    return ((n + 7) / 8 | 1) * 8;
}

/* The covering indices of 0..n-1 for the half-width h: [lo, hi]; none
 * (lo >= hi: nothing to share) unless h is about n/2 or more. */
static inline void fill_covering(ptrdiff_t n, ptrdiff_t h, ptrdiff_t *lo, ptrdiff_t *hi)
{
    *lo = n - 1 - h < 0 ? 0 : n - 1 - h;
    *hi = h < n - 1 ? h : n - 1;
}

/* Rows per strip of a streamed path whose memory fits `fit` rows: at least
 * `times` hr (so the overlap of 2 hr rows costs little) and 4 LANES, whole
 * wide blocks, at most all rows. */
static inline ptrdiff_t fill_stream_strip(ptrdiff_t fit, int times, int hr, ptrdiff_t rows)
{
    ptrdiff_t least = times * (ptrdiff_t)hr > 4 * FILL_LANES ? times * (ptrdiff_t)hr
                                                             : 4 * FILL_LANES;
    ptrdiff_t strip = fit > least ? fit : least;
    strip -= strip % FILL_WIDE_LANES;
    return strip < rows ? strip : rows;
}

/* The strip height to try next when `strip` rows' scratch could not be had:
 * half of it in whole wide blocks, not below FILL_STRIP_FLOOR; 0 once strip
 * is at the floor (or below it: all rows of a short matrix). */
static inline ptrdiff_t fill_smaller_strip(ptrdiff_t strip)
{
    if (strip <= FILL_STRIP_FLOOR)
        return 0;
    ptrdiff_t s = strip / 2;
    s -= s % FILL_STRIP_FLOOR;
    return s > FILL_STRIP_FLOOR ? s : FILL_STRIP_FLOOR;
}

#endif
