/* The plan of one call: the paths it tries, in order (plan.c).  The runner
 * (fill_positive_mean.c) tries them one after the other and goes on to the
 * next only when one reports that its memory could not be had, or, for an
 * exact path, that the data do not qualify (which rules out the other exact
 * paths too). */
#ifndef FILL_PLAN_H
#define FILL_PLAN_H

#include "fillVoids/fill_positive_mean.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FILL_MAX_ATTEMPTS 4

typedef struct fill_attempt {
    fill_path path; /* never FILL_PATH_CHOSEN */
    int verify;     /* exact paths: gather the unit statistics, give up as soon
                     * as they rule the data out, and check at the end that the
                     * data qualified (else the result is only right for data
                     * that do) */
} fill_attempt;

typedef struct fill_attempts {
    int n;
    fill_attempt at[FILL_MAX_ATTEMPTS];
} fill_attempts;

/* Whether path is one of the exact shortcut's (which a verdict on the
 * data rules out together). */
int fill_path_is_exact(fill_path path);

/* The attempts of fill_positive_mean_with(input, output, size, options)
 * (options NULL: the defaults).  Reads the input only to see whether its
 * first columns already rule the exact shortcut out; changes nothing. */
fill_attempts fill_plan(const matx *input, double size, const fill_options *options);

#ifdef __cplusplus
}
#endif

#endif
