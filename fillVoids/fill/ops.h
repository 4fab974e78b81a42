/* The table of column kernels (fill_ops): the vector code of the streamed
 * path, the thin path and the exact stream, in one variant per table
 * (column_kernels.h, written once and compiled per variant: plain.c, sse2.c,
 * avx2.c, avx512.c, neon.c).  Chosen once per call from the options
 * (fill_ops_for, fill_positive_mean.c) and carried in the job; NULL
 * entries are what the variant does not have. */
#ifndef FILL_OPS_H
#define FILL_OPS_H

#include <stddef.h>

#include "fillVoids/fill/columns.h"
#include "fillVoids/fill/strips.h"
#include "runtime/rt_cpu.h"

/* Up to FILL_GROUP_MAX neighbouring output columns of one strip (column c
 * one to the right of c - 1) as the streamed path hands them to
 * stream_group.  col[0..end[n-1]-1] are the padded columns of the union of
 * their clipped ranges: column c's are col[first[c]..end[c]-1], first and
 * end nondecreasing in c. */
#define FILL_GROUP_MAX 7
typedef struct fill_group {
    const double *const *col;
    ptrdiff_t stride, wrap; /* col[t + 1] = col[t] + stride but from t = wrap on */
    int n;
    ptrdiff_t first[FILL_GROUP_MAX], end[FILL_GROUP_MAX];
    const double *count[FILL_GROUP_MAX]; /* their counts, by strip row */
    double *out[FILL_GROUP_MAX];         /* their output columns */
    int bypass;                          /* stores may bypass the cache (the caller fences) */
    fill_ahead ahead;                    /* fetched meanwhile */
} fill_group;

/* A group of the streamed path at half-widths up to FILL_SMALL_HALF as
 * small_group takes it: the group as above (its counts unused), and where the vertical counts of each of its padded
 * columns are: col[t] + counts_at, by matrix row (the positive values among
 * the window's rows of that column, clipped). */
typedef struct fill_small_group {
    fill_group g;
    ptrdiff_t counts_at;
} fill_small_group;

/* The exact stream's packed form (exact_stream.c): the entering column made
 * into w = f + pack c alone, and, in place of the unit of the values, a
 * check that each is a whole multiple of `unit` (the unit of the first
 * column holding a positive value): `finer` set where one is not; `high`
 * raised to the largest positive finite value; `inf` set where one is
 * +Inf. */
typedef struct fill_packing {
    double pack, unit;
    double high;
    int finer, inf;
} fill_packing;

/* One entering column of the exact stream's sliding form (vertical_slide):
 * the padded positive finite part fp and indicators fc of the strip's n
 * rows, the four-row sums' scratch qp, qc, the column's vertical sums vp,
 * vc (its ring slots), the window sums sum, cnt, the leaving column's
 * vertical sums vpo, vco (NULL: none), the next input column (fetched
 * meanwhile) and the finished output column o (NULL: none yet). */
typedef struct fill_slide {
    const double *fp, *fc;
    int hr;
    ptrdiff_t n;
    double *qp, *qc, *vp, *vc, *sum, *cnt;
    const double *vpo, *vco, *next;
    double *o;
    int bypass;
    double pack; /* > 0: packed, fp = f + pack fc alone (exact_stream.c) */
    /* Packed: the next column made meanwhile as exact_column makes it, mx
     * into mp (both by matrix row; none where mx is NULL). */
    const double *mx;
    double *mp;
    ptrdiff_t lo, hi;
    const fill_strip *strip;
    fill_row_stats rs;
    fill_packing *pk;
    /* Packed, where the kernel slides tall windows by eight-row sums (Q[t] =
     * fp[t-7] + ... + fp[t], by row t): this column's in qt, made by the
     * slide of the column before where q_made, and those of the column made
     * meanwhile into qtn (NULL: none; both hold rows -hr-8..n+hr+15). */
    double *qt, *qtn;
    int q_made;
} fill_slide;

typedef struct fill_ops {
    /* fill_pad_column. */
    void (*pad_column)(const double *x, double *p, double *f, ptrdiff_t lo, ptrdiff_t a,
                       ptrdiff_t b, ptrdiff_t hi);
    /* Vertical sums of one padded column f: v[i] = f[i-hr] + ... + f[i+hr]
     * for i in 0..n-1 (rounded up to whole blocks), with the window's move
     * folded in: acc[i] = acc[i] + v[i] - vo[i] (vo the leaving column's
     * sums, or NULL). */
    void (*vertical_sums)(const double *f, int hr, ptrdiff_t n, double *v, double *acc,
                          const double *vo);
    /* The group's output rows r0..r1-1 of a matrix of `rows` rows; groups of
     * group_cols columns (2..FILL_GROUP_MAX) but at the right edge; for
     * half-widths below FILL_WIDE_HALF, stream_group_narrow and groups of
     * narrow_cols (the same where the variant has one shape). */
    void (*stream_group)(const fill_group *group, ptrdiff_t rows, int hr, ptrdiff_t r0,
                         ptrdiff_t r1);
    int group_cols;
    void (*stream_group_narrow)(const fill_group *group, ptrdiff_t rows, int hr, ptrdiff_t r0,
                                ptrdiff_t r1);
    int narrow_cols;
    /* After stores that bypass the cache. */
    void (*fence)(void);
    /* The exact stream's kernels (avx2.c; avx512.c), NULL
     * without them.  exact_column:
     * input column x made into its padded positive finite part p and
     * indicators c over the strip's input rows (zeros on lo..in0-1 and
     * in1..hi-1, indexed by matrix row), and the unit statistics of the
     * strip's output rows added to rs; packed where pk is not NULL (p
     * alone; of the statistics only the sum goes to rs, the rest to pk). */
    void (*exact_column)(const double *x, double *p, double *c, ptrdiff_t lo, ptrdiff_t hi,
                         const fill_strip *strip, fill_row_stats rs, fill_packing *pk);
    void (*vertical_slide)(const fill_slide *slide);
    void (*quotients)(const double *s, const double *n, double *o, ptrdiff_t len, int bypass);
    /* The sums of one block of the thin path: lane l, l < thin_lanes (16 or
     * 32), adds q[k * stride + d + l] for rows k 0..nk-1 (outer) and
     * offsets d 0..nd-1 (inner) into s[l]. */
    void (*thin_sums)(const double *q, ptrdiff_t stride, ptrdiff_t nk, ptrdiff_t nd, double *s);
    int thin_lanes;
    /* The streamed path at half-widths up to FILL_SMALL_HALF.  pad_counts:
     * as pad_column over the strip's input rows (lo..hi-1 padded), and the
     * vertical counts of f into v (by strip row, as many rows as the blocks
     * of small_group read); small_group: the group's output rows r0..r1-1,
     * sums, counts and quotients in one sweep, stored to its outputs. */
    void (*pad_counts)(const double *x, double *p, double *f, ptrdiff_t lo, ptrdiff_t hi,
                       const fill_strip *s, int hr, double *v);
    void (*small_group)(const fill_small_group *group, ptrdiff_t rows, int hr, int hc, ptrdiff_t r0,
                        ptrdiff_t r1);
    /* The streamed path from FILL_SMALL_HALF on: p as pad_column pads it
     * over the strip's input rows (lo..hi-1 padded), f scratch over the
     * same rows, and the vertical counts of the strip's rows into v as
     * vertical_sums makes them, with the moved window written apart:
     * acc[i] = prev[i] + v[i] - vo[i] (vo NULL: none leaves); the same
     * rows of the next input column (next, NULL: none) fetched towards the
     * cache meanwhile. */
    void (*pad_window)(const double *x, double *p, double *f, ptrdiff_t lo, ptrdiff_t hi,
                       const fill_strip *s, int hr, double *v, const double *prev, double *acc,
                       const double *vo, const double *next);
} fill_ops;

/* Each variant the build has (runtime/rt_cpu.h). */
extern const fill_ops fill_ops_plain;
#if RT_HAVE_SSE2
extern const fill_ops fill_ops_sse2;
#endif
#if RT_HAVE_AVX2
extern const fill_ops fill_ops_avx2;
#endif
#if RT_HAVE_NEON
extern const fill_ops fill_ops_neon;
#endif
#if RT_HAVE_AVX512
extern const fill_ops fill_ops_avx512;
/* The AVX2 exact stream's kernels and the small sides' pad in one sweep
 * (avx2.c: input column x padded into p, and the vertical counts of the
 * strip's first n rows into v, n a whole number of 4-double vectors, for
 * half-heights up to 2), which the AVX-512 table shares. */
void fill_avx2_exact_column(const double *x, double *p, double *c, ptrdiff_t lo, ptrdiff_t hi,
                            const fill_strip *strip, fill_row_stats rs, fill_packing *pk);
void fill_avx2_vertical_slide(const fill_slide *slide);
void fill_avx2_pad_sweep(const double *x, double *p, const fill_strip *s, int hr, ptrdiff_t n,
                         double *v);
/* The rows of a packed column outside its strip's output rows (avx2.c's
 * packed_edges). */
void fill_avx2_packed_edges(const double *x, double *p, ptrdiff_t lo, ptrdiff_t hi,
                            const fill_strip *strip, double pack);
#endif

#endif
