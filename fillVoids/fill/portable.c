/* The portable column kernels of the streamed paths and their table
 * (fill_ops_portable; the AVX2 ones are in avx2.c): the sums of a pair of
 * output columns block by block, the vertical sums of a padded column, and
 * the padding of a column.  The driver that runs them is stream.c.
 *
 * Each block adds, lane by lane, the values of its own neighbourhood in the
 * order of the straightforward loop (see the pair drawing below), so these
 * give the bits of that loop; the AVX2 table gives the same bits. */
#include "fillVoids/fill/ops.h"

#define LANES FILL_LANES
#define PAIR_LANES FILL_PAIR_LANES

/* The sums of one block: output rows i0..i0+nl-1 (nl lanes, a constant
 * where this is inlined) of two neighbouring output columns A and B (B one
 * to the right of A), each lane in the order of the straightforward loop.
 * col[0..e-1] are the padded columns of the union of their clipped ranges
 * (row k of col[t] at col[t][k]): A's are t = 0..q-1, B's t = p..e-1, with
 * p, q, e the pair's b_first, a_end, b_end (ops.h).  Each value loaded for p <= t < q
 * goes into both:
 *
 *     hc = 1, interior:   t = 0     1     2     3
 *                         A +=  c0    c1    c2
 *                         B +=        c1    c2    c3     (4 loads, 6 adds)
 *
 * For each row offset dk (top to bottom) A's lanes add t = 0..q-1 and B's
 * t = p..e-1, left to right: each lane's own order is unchanged.  Only
 * inlined into the small out-of-line function below: inlined into a loop
 * around it, the compiler vectorises across the columns instead of the
 * lanes (gathers, spills). */
FILL_INLINE void pair_sums(const fill_pair *pair, ptrdiff_t i0, ptrdiff_t dk_lo, ptrdiff_t dk_hi,
                           double *sa, double *sb, int nl)
{
    const double *const *col = pair->col;
    const ptrdiff_t p = pair->b_first, q = pair->a_end, e = pair->b_end;
    double a[PAIR_LANES], b[PAIR_LANES];
    for (int l = 0; l < nl; l++)
        a[l] = b[l] = 0.0;
    for (ptrdiff_t dk = dk_lo; dk <= dk_hi; dk++) {
        ptrdiff_t t = 0;
        for (; t < p; t++) {
            const double *restrict x = col[t] + i0 + dk;
            for (int l = 0; l < nl; l++)
                a[l] += x[l];
        }
        for (; t < q; t++) {
            const double *restrict x = col[t] + i0 + dk;
            for (int l = 0; l < nl; l++) {
                double v = x[l];
                a[l] += v;
                b[l] += v;
            }
        }
        for (; t < e; t++) {
            const double *restrict x = col[t] + i0 + dk;
            for (int l = 0; l < nl; l++)
                b[l] += x[l];
        }
    }
    for (int l = 0; l < nl; l++) {
        sa[l] = a[l];
        sb[l] = b[l];
    }
}

/* The lanes of one block below r1 (left of them), stored where the count is
 * positive. */
FILL_INLINE void block_store(const double *s, const double *c, double *d, ptrdiff_t left, int nl)
{
    if (left >= nl)
        fill_lane_store(s, c, d, nl);
    else
        fill_quotients(s, c, d, left);
}

/* fill_fetch_lines kept out of line: inlined, it costs the block loop
 * below its vector code. */
static FILL_NOINLINE void fetch_lines(fill_ahead ahead, ptrdiff_t l, ptrdiff_t per)
{
    fill_fetch_lines(ahead, l, per);
}

/* fill_ops.stream_pair, PAIR_LANES rows at a time (no cache bypass, no
 * scratch). */
static FILL_NOINLINE void stream_pair(const fill_pair *pair, ptrdiff_t rows, int hr, ptrdiff_t r0,
                                      ptrdiff_t r1)
{
    const double *ca = pair->count_a, *cb = pair->count_b;
    double *oa = pair->out_a, *ob = pair->out_b;
    const fill_ahead ahead = pair->ahead;
    const ptrdiff_t per = fill_fetch_per(ahead, (r1 - r0 + PAIR_LANES - 1) / PAIR_LANES);
    for (ptrdiff_t i0 = r0, l = 0; i0 < r1; i0 += PAIR_LANES, l += per) {
        fetch_lines(ahead, l, per);
        double sa[PAIR_LANES], sb[PAIR_LANES];
        ptrdiff_t dk_lo, dk_hi;
        fill_lane_offsets(rows, hr, i0, PAIR_LANES, &dk_lo, &dk_hi);
        pair_sums(pair, i0, dk_lo, dk_hi, sa, sb, PAIR_LANES);
        block_store(sa, ca + (i0 - r0), oa + i0, r1 - i0, PAIR_LANES);
        if (ob)
            block_store(sb, cb + (i0 - r0), ob + i0, r1 - i0, PAIR_LANES);
    }
}

/* fill_ops.vertical_sums, LANES rows at a time; beyond
 * FILL_COUNT_SLIDE_HALF sliding down the column four rows at a time, O(1)
 * per row: lane l of v[i..i+3] from lane l of v[i-4..i-1], plus rows
 * i+l+hr-3 .. i+l+hr, minus rows i+l-hr-4 .. i+l-hr-1 (used there for
 * counts only: small whole numbers, exact in any order). */
static FILL_NOINLINE void vertical_sums(const double *f, int hr, ptrdiff_t n, double *restrict v,
                                        double *restrict acc, const double *vo)
{
    if (hr > FILL_COUNT_SLIDE_HALF) {
        double s[4] = {0.0, 0.0, 0.0, 0.0};
        for (ptrdiff_t dk = -hr; dk <= hr; dk++)
            for (int l = 0; l < 4; l++)
                s[l] += f[dk + l];
        for (ptrdiff_t i = 0; i < n; i += 4) {
            for (int l = 0; l < 4 && i > 0; l++) {
                const double *e = f + i + l + hr, *o = f + i + l - hr - 1;
                s[l] += (e[-3] + e[-2] + e[-1] + e[0]) - (o[-3] + o[-2] + o[-1] + o[0]);
            }
            for (int l = 0; l < 4; l++)
                v[i + l] = s[l];
        }
    }
    for (ptrdiff_t i0 = 0; i0 < n && hr <= FILL_COUNT_SLIDE_HALF; i0 += LANES) {
        double s[LANES];
        for (int l = 0; l < LANES; l++)
            s[l] = 0.0;
        for (ptrdiff_t dk = -hr; dk <= hr; dk++) {
            const double *restrict q = f + i0 + dk;
            for (int l = 0; l < LANES; l++)
                s[l] += q[l];
        }
        for (int l = 0; l < LANES; l++)
            v[i0 + l] = s[l];
    }
    if (vo)
        for (ptrdiff_t r = 0; r < n; r++)
            acc[r] = acc[r] + v[r] - vo[r];
    else
        for (ptrdiff_t r = 0; r < n; r++)
            acc[r] += v[r];
}

static FILL_NOINLINE void pad_column(const double *restrict x, double *restrict p,
                                     double *restrict f, ptrdiff_t lo, ptrdiff_t a, ptrdiff_t b,
                                     ptrdiff_t hi)
{
    fill_pad_column(x, p, f, lo, a, b, hi);
}

/* The portable variant: no cache bypass (no fence), no exact stream (the
 * exact box is faster than a portable stream). */
const fill_ops fill_ops_portable = {pad_column, vertical_sums, stream_pair, NULL,
                                    NULL,       NULL,          NULL};
