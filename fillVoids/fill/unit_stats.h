/* The unit statistics of the exact shortcut (unit_stats.c): what the exact
 * paths learn about the positive finite inputs while they compute, and the
 * verdict on whether the data qualify. */
#ifndef FILL_UNIT_STATS_H
#define FILL_UNIT_STATS_H

#include <stddef.h>

#include "fillVoids/fill/columns.h"
#include "matx/matx.h"

/* The unit statistics of the positive finite inputs seen so far. */
typedef struct fill_stats {
    double low;    /* their smallest lowest set bit 2^e: their unit */
    double sum;    /* their sum, order free: an estimate within 2^-21 */
    double ninf;   /* how many inputs are +Inf */
    int may_stop;  /* the pass may give up once these rule the data out */
    int ruled_out; /* set by the pass that gave up */
} fill_stats;

double fill_pow2(int k);
int fill_log2_of_pow2(double p);
double fill_column_unit(const double *x, ptrdiff_t n, double *sum);
/* Whether the first column holding a positive finite value alone holds
 * 2^53 units or more (the unit of all inputs is no larger than its own):
 * then the data cannot qualify.  Reads columns up to that one. */
int fill_first_column_rules_out(const matx *in);
/* The unit of the first column holding a positive finite value (the unit
 * of all inputs is no larger), +Inf when none does. */
double fill_first_unit(const matx *in);
int fill_shortcut_is_exact(const matx *in, int e, double sum);
/* Whether data the pass gathered st of, having run to its end, qualify. */
int fill_stats_qualify(const matx *in, fill_stats st);
void fill_rows_reset(fill_row_stats rs, ptrdiff_t n);
fill_stats fill_rows_folded(fill_stats st, fill_row_stats rs, ptrdiff_t n);
int fill_stats_rule_out(fill_stats st);

/* The exact paths look at their statistics once 4, 8, 16, ... columns of
 * a strip are in (*next the next of these): data that does not qualify is
 * given up within about twice the columns that show it, at the cost of a
 * few sweeps over the strip's rows. */
RT_INLINE int fill_checkpoint(ptrdiff_t columns_in, ptrdiff_t *next)
{
    if (columns_in < *next)
        return 0;
    *next = 2 * columns_in;
    return 1;
}

#endif
