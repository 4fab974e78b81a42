/* The plan of a call: which paths, in which order (the map of the paths is
 * fill_positive_mean.c).
 *
 *   half < 0, empty matrix,       trivial (all +0; nothing; the positives
 *   1 x 1 neighbourhoods           copied, x / 1 being x)
 *   a thin image where even the   thin
 *   exact shortcut costs more
 *   the exact shortcut            exact stream (where the vector code has
 *                                 it), exact box; unless the first column
 *                                 holding a positive finite value already
 *                                 rules it out (full-precision values,
 *                                 metres from whole millimetres)
 *   a thin image                  thin
 *   the ordered sums              covering where rows or columns cover the
 *                                 matrix, else streamed
 *
 * A path asked for in the options is the plan's only one (the exact stream
 * followed by the exact box, for when its memory cannot be had), save where
 * the call is trivial whatever the path: half < 0, an empty matrix. */
#include "fillVoids/fill/plan.h"

#include <assert.h>

#include "fillVoids/fill/fill_paths.h"
#include "runtime/rt_side.h"

const fill_ops *fill_ops_for(rt_vector wanted)
{
    switch (rt_vector_usable(wanted)) {
#if RT_HAVE_AVX512
    case RT_VECTOR_AVX512:
        return &fill_ops_avx512;
#endif
#if RT_HAVE_AVX2
    case RT_VECTOR_AVX2:
        return &fill_ops_avx2;
#endif
#if RT_HAVE_SSE2
    case RT_VECTOR_SSE2:
        return &fill_ops_sse2;
#endif
#if RT_HAVE_NEON
    case RT_VECTOR_NEON:
        return &fill_ops_neon;
#endif
    default:
        return &fill_ops_plain;
    }
}

fill_job fill_job_make(const matx *in, matx *out, double size, const fill_options *opt)
{
    fill_job job;
    job.in = in;
    job.out = out;
    job.rows = in->rows;
    job.cols = in->cols;
    job.half = rt_side_from_size(size) / 2;
    job.hr = job.half < job.rows - 1 ? job.half : (int)(job.rows - 1);
    job.hc = job.half < job.cols - 1 ? job.half : (int)(job.cols - 1);
    job.opt = opt;
    job.stop = &opt->stop;
    job.ops = fill_ops_for(opt->vector);
    return job;
}

static void add(fill_attempts *plan, fill_path path, int verify)
{
    assert(plan->n < FILL_MAX_ATTEMPTS);
    plan->at[plan->n].path = path;
    plan->at[plan->n].verify = verify;
    plan->n++;
}

int fill_path_is_exact(fill_path path)
{
    return path == FILL_PATH_EXACT_BOX || path == FILL_PATH_EXACT_STREAM;
}

/* The exact paths of the plan: both where the vector code has the exact
 * stream, verified when the data decide. */
static void add_exact(fill_attempts *plan, const fill_job *job, fill_path path)
{
    const int chosen = path == FILL_PATH_CHOSEN;
    if (chosen && fill_first_column_rules_out(job->in))
        return;
    if (path != FILL_PATH_EXACT_BOX && job->ops->exact_column)
        add(plan, FILL_PATH_EXACT_STREAM, chosen);
    add(plan, FILL_PATH_EXACT_BOX, chosen);
}

static fill_path ordered_path(const fill_job *job, fill_path path)
{
    if (path != FILL_PATH_CHOSEN)
        return path;
    ptrdiff_t rc_lo, rc_hi, cc_lo, cc_hi;
    fill_covering(job->rows, job->hr, &rc_lo, &rc_hi);
    fill_covering(job->cols, job->hc, &cc_lo, &cc_hi);
    return rc_lo < rc_hi || cc_lo < cc_hi ? FILL_PATH_COVERING : FILL_PATH_STREAMED;
}

fill_attempts fill_plan(const matx *input, double size, const fill_options *options)
{
    const fill_options opt = options ? *options : fill_default_options();
    const fill_job job = fill_job_make(input, NULL, size, &opt);
    const fill_path path = opt.path;
    fill_attempts plan = {0, {{FILL_PATH_TRIVIAL, 0}}};
    if (job.half < 0 || job.rows <= 0 || job.cols <= 0 ||
        (path == FILL_PATH_CHOSEN && job.hr == 0 && job.hc == 0)) {
        add(&plan, FILL_PATH_TRIVIAL, 0);
        return plan;
    }
    if (path == FILL_PATH_DIRECT || path == FILL_PATH_THIN || path == FILL_PATH_STREAMED ||
        path == FILL_PATH_COVERING) {
        add(&plan, path, 0);
        return plan;
    }
    const fill_thin_use thin = path == FILL_PATH_CHOSEN
                                   ? fill_thin_use_for(job.rows, job.cols, job.hr, job.hc)
                                   : FILL_THIN_NEVER;
    if (thin == FILL_THIN_FIRST)
        add(&plan, FILL_PATH_THIN, 0);
    add_exact(&plan, &job, path);
    if (fill_path_is_exact(path))
        return plan;
    if (thin == FILL_THIN_ORDERED)
        add(&plan, FILL_PATH_THIN, 0);
    add(&plan, ordered_path(&job, path), 0);
    return plan;
}
