/* The fill's tunables: block widths, strip heights and memory budgets.
 * None of them changes a bit of the result (every path gives the bits of
 * the straightforward loop whatever they are); they only set how the work
 * is cut up.  Also here: the few constants and the inline macros every room
 * of the fill uses. */
#ifndef FILL_TUNABLES_H
#define FILL_TUNABLES_H

#include <float.h>
#include <math.h>

#include "runtime/rt_inline.h"

/* Output columns the box pass finishes together (independent running sums). */
#define FILL_GROUP 4
/* Lanes: output elements one block computes side by side, one running sum
 * each (rows of a column; columns of a row on the thin path).  FILL_LANES
 * for the plain loops and the 2-double vectors, FILL_WIDE_LANES the most
 * any variant's block takes; the padding of the streamed paths and their
 * strips are sized for the wide blocks. */
#define FILL_LANES 16
#define FILL_WIDE_LANES (2 * FILL_LANES)
/* The rows of one block of the streamed path (which computes two
 * neighbouring output columns at once) are each variant's register budget,
 * set in its source (fill/plain.c, sse2.c, avx2.c, avx512.c, neon.c): at most
 * FILL_WIDE_LANES, and short, so that what one row offset reads of all the
 * columns stays in the L1 cache. */
/* From this half-width on, the streamed path fetches the input columns
 * ahead while a group is computed (with narrower windows a group is over too
 * soon for that to pay: there each column's pad fetches the next column
 * instead; the small sides' sweep, FILL_SMALL_HALF, has nothing else to wait
 * for and always fetches them). */
#define FILL_FETCH_HALF 4
/* Up to this half-width (and half-height) the streamed path makes each
 * block's sums, counts and quotients in one sweep and stores the quotients
 * straight from the registers (small_group), with the counts of the window
 * added up from the columns' vertical counts: at such sides the additions
 * are few, and the passes over memory around them would cost more. */
#define FILL_SMALL_HALF 2
/* From this half-width on, the streamed path's groups take the variant's
 * widest shape (more running sums, fewer loads); narrower windows would
 * leave most of its columns idle at the edges of each row offset. */
#define FILL_WIDE_HALF 4
/* Beyond this half-height the vertical counts of the streamed path slide
 * down the column. */
#define FILL_COUNT_SLIDE_HALF 4
/* The streamed path's blocks start up to a vector early, so that a large
 * output aligned off a vector boundary goes past the cache, where the block
 * that may take more costs at most this many lane additions per element of
 * the strip (the window's elements over its blocks): about what reading an
 * output element in costs. */
#define FILL_SHIFT_WORK 16
/* Output rows per strip of the covering path (at least). */
#define FILL_COVERING_STRIP 256
/* Up to this half-height the exact stream adds its vertical sums directly
 * (like the streamed path); beyond, they slide down the column.  The sliding
 * form moves the window and writes the quotients in the same sweep, which
 * saves more than its few extra additions cost even for three-row windows:
 * only one-row windows are added directly. */
#define FILL_EXACT_DIRECT_HALF 0
/* Beyond that half-height: the most rows per strip, and how many times the
 * ring memory of the streamed path its ring of vertical sums may take.  Long
 * strips keep each input column read front to back in one go, which matters
 * more than keeping the ring in the nearest cache. */
#define FILL_EXACT_SLIDE_STRIP 4096
#define FILL_EXACT_SLIDE_RING_TIMES 32.0
/* How many rows ahead the sliding form's steps fetch again the input column
 * they make (fetched a column before into the nearest cache, where the
 * arrays of a column's steps have pushed it out since; a fetch is no
 * access: past the end of the input it reads nothing, and its address is
 * formed as a number). */
#define FILL_EXACT_MAKE_AHEAD 512
/* Spare rows before and after each vertical-sum array of the sliding form
 * (its steps of four or eight may start up to three or seven rows early). */
#define FILL_SLIDE_SPARE 8
/* Defaults of fill_options: the ring of padded columns of the streamed
 * path (all 2048 rows of an image at size 3 fit), and the output size beyond
 * which stores bypass the cache. */
#define FILL_RING_BYTES (256.0 * 1024)
#define FILL_BYPASS_BYTES (16.0 * 1024 * 1024)
/* Output rows per strip of the box pass (at least); the memory its strip's
 * working set may take; and the most memory the ring of transformed columns
 * may take before they are recomputed instead. */
#define FILL_BOX_STRIP 256
#define FILL_BOX_CACHE_BYTES (1024 * 1024)
#define FILL_BOX_RING_BYTES (1280.0 * 1024)
/* The thin path (thin.c): taken below FILL_THIN_ROWS rows (and with as
 * many columns at least), from FILL_LANES rows on only for windows at least
 * 2 FILL_THIN_WIDE_HALF + 1 columns wide (with narrower ones the streamed
 * blocks are the faster there); before the exact shortcut where one
 * column's additions are at most FILL_THIN_FIRST_WORK (16 + rows): the
 * shortcut's cost per column of so short columns. */
#define FILL_THIN_ROWS 64
#define FILL_THIN_WIDE_HALF 7
#define FILL_THIN_FIRST_WORK 64
/* When memory is short, the strips of a pass halve until they reach this
 * many rows; a pass that cannot have even that reports out of memory. */
#define FILL_STRIP_FLOOR FILL_WIDE_LANES
/* The straightforward loop asks the stop check after about this many
 * additions. */
#define FILL_STOP_WORK (1 << 22)
/* The largest k with 2^k a finite double (1023). */
#define FILL_MAX_EXP (DBL_MAX_EXP - 1)

#define FILL_INF HUGE_VAL

#endif
