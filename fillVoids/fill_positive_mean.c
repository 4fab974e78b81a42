/* Positive-mean fill: the dispatcher, and the map of its paths.
 *
 * Output (i, j) is the mean of the strictly positive inputs in rows
 * i-half..i+half and columns j-half..j+half clipped to the matrix, summed as
 * one running double in the order rows top to bottom, columns left to right
 * (fill/direct.c), and +0 where the neighbourhood holds no positive value:
 * every element is written.  Every path gives the bits of that loop; which one runs:
 *
 *   half < 0                    all +0
 *   empty matrix                nothing to do
 *   1 x 1 neighbourhoods        x / 1 is x: the positives copied (here)
 *   the exact shortcut          when the positive finite values are whole
 *                               multiples of one power of two, fewer than
 *                               2^53 of it in all (fill/unit_stats.c): sums in
 *                               any order are exact, so sliding sums give
 *                               the bits at O(1) per element:
 *       with AVX2                 streamed column by column (fill/exact_stream.c)
 *       portable                  box sums strip by strip (fill/box.c)
 *     +Inf is counted apart, by a second box pass where there is one.
 *   every other input           the same additions in the same order,
 *                               several output elements side by side:
 *       no full bands             streamed column by column, two neighbouring
 *                                 columns sharing each load (fill/stream.c,
 *                                 AVX2 kernels in fill/avx2.c)
 *       huge neighbourhoods       rows (columns) sharing one clipped range
 *                                 computed once, strip by strip (fill/banded.c)
 *       thin images               a few rows: lanes across the columns
 *                                 (fill/thin.c); for all data where the
 *                                 windows are so small that the exact
 *                                 shortcut costs more
 *   the straightforward loop    only when asked for (fill/direct.c)
 *
 * Memory.  Each path sizes its strips for speed and, when the heap refuses
 * that, for shorter strips down to FILL_STRIP_FLOOR rows; the streamed
 * exact mean gives way to the box pass, the thin path (whose scratch is
 * about the image) to the others.  When not even that can be had the call
 * releases what it took and returns RT_OUT_OF_MEMORY: no path falls back to
 * one of a higher order of cost.
 *
 * Stopping.  Every pass asks options.stop between its columns (or groups
 * of columns) and returns RT_STOPPED, its scratch released, when it says
 * stop.
 *
 * The exact pass runs optimistically.  While it computes the result it
 * gathers the unit (the smallest lowest set bit so far) and estimates the
 * total, and once 4, 8, 16, ... columns of a strip are in it asks whether
 * they already hold 2^53 units or more: then it gives up (single-precision
 * values reaching down to 0 do within a few dozen columns).  If the data did
 * not qualify after all, the ordered sums recompute: every path writes every
 * element (fill/fill_paths.h), so every element the exact pass wrote is
 * rewritten.  (When the first column alone holds 2^53 units the pass is not
 * even tried.)
 *
 * The vector code is chosen once per call (runtime/rt_cpu.h): the options name
 * it, and fill_ops_for turns it into the table of column kernels. */
#include "fillVoids/fill_positive_mean.h"

#include "fillVoids/fill/fill_paths.h"
#include "runtime/rt_side.h"

fill_options fill_default_options(void)
{
    fill_options o;
    o.vector = rt_cpu_vector();
    o.ring_bytes = FILL_RING_BYTES;
    o.bypass_bytes = FILL_BYPASS_BYTES;
    o.path = FILL_PATH_CHOSEN;
    o.stop.check = NULL;
    o.stop.ctx = NULL;
    o.taken = NULL;
    return o;
}

/* The table of column kernels for the vector code asked for, where the
 * processor can run it. */
static const fill_ops *fill_ops_for(rt_vector wanted)
{
#if RT_HAVE_AVX2
    if (rt_vector_usable(wanted) == RT_VECTOR_AVX2)
        return &fill_ops_avx2;
#else
    (void)wanted;
#endif
    return &fill_ops_portable;
}

/* The exact mean, streamed where `stream` says so, else (or when the stream
 * cannot have its memory) by the box pass; then, unless `check` is off,
 * whether the data qualified (*exact 1) or the written elements must be
 * recomputed (0).  With `check` the pass gives up as soon as its statistics
 * rule the data out.  *any_inf tells whether a +Inf pass is needed. */
static rt_status exact_mean(const matx *in, matx *out, int hr, int hc, const fill_box *bx,
                            const fill_ops *ops, const fill_options *opt, int stream, int check,
                            int *exact, int *any_inf, fill_path *ran)
{
    fill_stats st = {FILL_INF, 0.0, 0.0, check, 0};
    rt_status status = stream ? fill_exact_stream(in, out, hr, hc, ops, opt, &st) : RT_OUT_OF_MEMORY;
    *ran = FILL_PATH_EXACT_STREAM;
    if (status == RT_OUT_OF_MEMORY) {
        *ran = FILL_PATH_EXACT_BOX;
        status = fill_box_pass(in, out, hr, hc, FILL_BOX_MEAN, bx, NULL, &st, 0, in->rows,
                               &opt->stop);
    }
    if (status != RT_DONE)
        return status;
    *exact = 1;
    *any_inf = 1;
    if (!check)
        return RT_DONE;
    *any_inf = st.ninf > 0;
    /* With no positive finite value at all every sum is +0: exact. */
    *exact = !st.ruled_out &&
             (st.low < FILL_INF ? fill_shortcut_is_exact(in, fill_log2_of_pow2(st.low), st.sum) : 1);
    return RT_DONE;
}

rt_status fill_positive_mean(const matx *input, matx *output, double size)
{
    return fill_positive_mean_with(input, output, size, NULL);
}

static rt_status fill_dispatch(const matx *input, matx *output, double size,
                               const fill_options *options, fill_path *ran);

rt_status fill_positive_mean_with(const matx *input, matx *output, double size,
                                  const fill_options *options)
{
    fill_path ran = FILL_PATH_TRIVIAL;
    rt_status status = fill_dispatch(input, output, size, options, &ran);
    if (options && options->taken)
        *options->taken = ran;
    return status;
}

static rt_status fill_dispatch(const matx *input, matx *output, double size,
                               const fill_options *options, fill_path *ran)
{
    const fill_options opt = options ? *options : fill_default_options();
    int half = rt_side_from_size(size) / 2;
    if (half < 0) {
        /* No neighbourhood at all: no positive value anywhere, all +0. */
        mx_clear(output);
        return RT_DONE;
    }
    const ptrdiff_t rows = input->rows, cols = input->cols;
    if (rows <= 0 || cols <= 0)
        return RT_DONE;
    const fill_path path = opt.path;
    *ran = path;
    if (path == FILL_PATH_DIRECT)
        return fill_direct(input, output, half, &opt.stop);
    /* A half-width beyond the matrix clips to the same ranges as M-1 (N-1). */
    int hr = half < rows - 1 ? half : (int)(rows - 1);
    int hc = half < cols - 1 ? half : (int)(cols - 1);

    if (hr == 0 && hc == 0 && path == FILL_PATH_CHOSEN) {
        /* One-element neighbourhoods: x / 1 is x. */
        *ran = FILL_PATH_TRIVIAL;
        for (ptrdiff_t c = 0; c < cols; c++) {
            const double *x = input->data[c];
            double *o = output->data[c];
            for (ptrdiff_t r = 0; r < rows; r++)
                o[r] = x[r] > 0 ? x[r] : 0.0;
        }
        return RT_DONE;
    }

    /* Thin images: lanes across the columns, before the exact shortcut
     * where that costs more, else for the data it refuses; where its
     * scratch cannot be had, the other paths. */
    const fill_thin_use thin = path == FILL_PATH_THIN     ? FILL_THIN_FIRST
                               : path == FILL_PATH_CHOSEN ? fill_thin_use_for(rows, cols, hr, hc)
                                                          : FILL_THIN_NEVER;
    if (thin == FILL_THIN_FIRST) {
        *ran = FILL_PATH_THIN;
        rt_status s = fill_thin(input, output, hr, hc, &opt);
        if (s != RT_OUT_OF_MEMORY || path == FILL_PATH_THIN)
            return s;
    }

    fill_box bx;
    if (!fill_box_make(&bx, rows, hr, hc))
        return RT_OUT_OF_MEMORY;
    const fill_ops *ops = fill_ops_for(opt.vector);

    rt_status status = RT_DONE;
    int exact = 0;
    if (path == FILL_PATH_CHOSEN || path == FILL_PATH_EXACT_BOX || path == FILL_PATH_EXACT_STREAM) {
        /* The first column holding a positive finite value may alone hold
         * 2^53 units or more (the unit of all inputs is no larger than its
         * own): then the data cannot qualify and the pass is not even tried
         * (full-precision values, metres from whole millimetres). */
        double guess = FILL_INF, first = 0.0;
        for (ptrdiff_t c = 0; c < cols && guess == FILL_INF; c++)
            guess = fill_column_unit(input->data[c], rows, &first);
        int e = guess < FILL_INF ? fill_log2_of_pow2(guess) : 0;
        int tried = path != FILL_PATH_CHOSEN ||
                    !(guess < FILL_INF && e + 53 <= FILL_MAX_EXP && first >= fill_pow2(e + 53));
        int any_inf = 1;
        if (tried)
            status = exact_mean(input, output, hr, hc, &bx, ops, &opt,
                                path != FILL_PATH_EXACT_BOX && ops->exact_column,
                                path == FILL_PATH_CHOSEN, &exact, &any_inf, ran);
        if (status == RT_DONE && exact && any_inf)
            status = fill_box_pass(input, output, hr, hc, FILL_BOX_INF, &bx, NULL, NULL, 0, rows,
                                   &opt.stop);
    }
    int ordered = status == RT_DONE && !exact;
    if (ordered && thin == FILL_THIN_GENERAL) {
        *ran = FILL_PATH_THIN;
        rt_status s = fill_thin(input, output, hr, hc, &opt);
        if (s != RT_OUT_OF_MEMORY) {
            status = s;
            ordered = 0;
        }
    }
    if (ordered) {
        /* The ordered sums: streamed unless the rows or columns hold a full
         * band (or one path is asked for). */
        ptrdiff_t rb_lo, rb_hi, cb_lo, cb_hi;
        fill_full_band(rows, hr, &rb_lo, &rb_hi);
        fill_full_band(cols, hc, &cb_lo, &cb_hi);
        int banded = path == FILL_PATH_CHOSEN ? rb_lo < rb_hi || cb_lo < cb_hi
                                              : path == FILL_PATH_BANDED;
        if (!banded)
            fill_box_free(&bx);
        *ran = banded ? FILL_PATH_BANDED : FILL_PATH_STREAMED;
        status = banded ? fill_banded(input, output, hr, hc, &bx, &opt.stop)
                        : fill_streamed(input, output, hr, hc, ops, &opt);
    }
    fill_box_free(&bx);
    return status;
}
