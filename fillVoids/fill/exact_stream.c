/* The exact mean streamed like the general path (with the AVX2 kernels
 * only: with the portable code the box pass is faster).
 *
 * Each input column's positive finite part p and its indicators c (padded
 * with zeros) enter; their vertical sums over rows i-hr..i+hr go into a
 * ring of 2 hc + 2 slots, and the window sums S and C slide along the
 * columns, whole columns at a time (contiguous, vector code):
 *
 *     S_j = S_{j-1} + V(column j+hc) - V(column j-hc-1),  out = S_j / C_j
 *
 * The pass reads every input column once, front to back.  Up to
 * FILL_EXACT_DIRECT_HALF the vertical sums are added directly; taller
 * neighbourhoods slide them down the column four rows at a time (O(1) per
 * row), in the same loop that moves the window and writes the quotients,
 * with strips of up to FILL_EXACT_SLIDE_STRIP rows.  Under the unit test
 * (unit_stats.c) every one of these sums is exact, so this order gives the same
 * bits as any other.  The statistics are gathered as the box pass does
 * (each value once, from its strip's rows), and the pass gives up as the box
 * pass does. */
#include "fillVoids/fill/fill_paths.h"

#include <stdlib.h>

#define WIDE_LANES FILL_WIDE_LANES
#define SPARE FILL_SLIDE_SPARE

rt_status fill_exact_stream(const matx *in, matx *out, int hr, int hc, const fill_ops *ops,
                            const fill_options *opt, fill_stats *st)
{
    const ptrdiff_t rows = in->rows, cols = in->cols, pad = WIDE_LANES - 1;
    const ptrdiff_t ring = 2 * (ptrdiff_t)hc + 2, edge = hr + pad;
    const int slide = hr > FILL_EXACT_DIRECT_HALF;
    /* An output of more than bypass_bytes is written past the cache. */
    const int bypass = (double)rows * (double)cols * sizeof(double) > opt->bypass_bytes;
    ptrdiff_t fit = (ptrdiff_t)opt->ring_bytes / (ptrdiff_t)(2 * sizeof(double)) / ring - 2 * edge;
    if (slide) {
        fit = (ptrdiff_t)(FILL_EXACT_SLIDE_RING_TIMES * opt->ring_bytes / (2 * sizeof(double)) /
                          (double)ring) -
              WIDE_LANES - 2 * SPARE;
        fit = fit < FILL_EXACT_SLIDE_STRIP ? fit : FILL_EXACT_SLIDE_STRIP;
    }
    const ptrdiff_t strip = fill_stream_strip(fit, 4, hr, rows);
    /* SPARE rows before and after each vertical-sum array. */
    const ptrdiff_t slot = fill_odd_lines(strip + 2 * edge);
    const ptrdiff_t vslot = fill_odd_lines(strip + WIDE_LANES + 2 * SPARE);
    /* Ring slots of vertical sums (p) and counts (c), S, C, the statistics
     * per strip row, the padded p and c of the entering column, and the
     * four-row sums of the sliding form. */
    /* calloc: a large block comes as fresh zero pages, nothing to clear
     * (the test host's heap refusal, which wraps malloc only, leaves it
     * alone; the box pass serves where it is refused). */
    double *mem = calloc((size_t)(2 * ring * vslot + 5 * vslot + 4 * slot + 2 * SPARE), sizeof(double));
    rt_advise_huge(mem, sizeof(double) * (size_t)(2 * ring * vslot + 5 * vslot + 4 * slot + 2 * SPARE));
    if (!mem)
        return RT_OUT_OF_MEMORY;
    double *vps = mem + SPARE, *vcs = vps + ring * vslot, *sum = vcs + ring * vslot, *cnt = sum + vslot;
    const fill_row_stats rs = {cnt + vslot, cnt + 2 * vslot, cnt + 3 * vslot};
    double *pp = cnt + 4 * vslot, *pc = pp + slot, *qp = pc + slot, *qc = qp + slot;
    rt_status status = RT_DONE;
    for (ptrdiff_t r0 = 0; r0 < rows && status == RT_DONE && !st->ruled_out; r0 += strip) {
        const fill_strip g = fill_strip_at(r0, strip, rows, rows, hr);
        const ptrdiff_t r1 = g.r1, nr = r1 - r0;
        const ptrdiff_t lo = r0 - edge, hi = r1 + edge;
        for (ptrdiff_t r = 0; r < nr; r++)
            sum[r] = cnt[r] = 0.0;
        fill_rows_reset(rs, nr);
        ptrdiff_t next_check = 4;
        for (ptrdiff_t c_in = 0; c_in < cols + hc; c_in++) {
            if (rt_stop_asked(&opt->stop)) {
                status = RT_STOPPED;
                break;
            }
            const ptrdiff_t si = (c_in % ring) * vslot;
            const ptrdiff_t so = ((c_in - 2 * hc - 1 + ring) % ring) * vslot;
            const int leave = c_in - 2 * hc - 1 >= 0;
            if (c_in < cols) {
                double *p = pp - lo, *c = pc - lo;
                ops->exact_column(in->data[c_in], p, c, lo, g.a, g.b, hi, r0, r1, rs);
                if (st->may_stop && fill_checkpoint(c_in + 1, &next_check) &&
                    fill_stats_rule_out(fill_rows_folded(*st, rs, nr))) {
                    st->ruled_out = 1;
                    break;
                }
                if (slide) {
                    ops->vertical_slide(p + r0, c + r0, hr, nr, qp, qc, vps + si, vcs + si, sum,
                                        cnt, leave ? vps + so : NULL, leave ? vcs + so : NULL,
                                        in->data[c_in + 1 < cols ? c_in + 1 : c_in] + r0,
                                        c_in >= hc ? out->data[c_in - hc] + r0 : NULL, bypass);
                } else {
                    ops->vertical_sums(p + r0, hr, nr, vps + si, sum, leave ? vps + so : NULL);
                    ops->vertical_sums(c + r0, hr, nr, vcs + si, cnt, leave ? vcs + so : NULL);
                }
            } else if (leave) {
                const double *po = vps + so, *co = vcs + so;
                for (ptrdiff_t r = 0; r < nr; r++) {
                    sum[r] -= po[r];
                    cnt[r] -= co[r];
                }
            }
            /* The sliding form wrote the quotients of its columns already. */
            ptrdiff_t j = c_in - hc;
            if (j >= 0 && !(slide && c_in < cols))
                ops->quotients(sum, cnt, out->data[j] + r0, nr, bypass);
        }
        *st = fill_rows_folded(*st, rs, nr);
    }
    if (bypass)
        ops->fence();
    free(mem);
    return status;
}
