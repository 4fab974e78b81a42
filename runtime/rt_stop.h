/* How a long kernel ends, and how its caller may stop it early.
 *
 * A kernel that can take long returns an rt_status and takes an rt_stop: a
 * check it asks between columns (or strips, or blocks of columns), often
 * enough that a stop is honoured within a small fraction of a second, rarely
 * enough that asking costs nothing measurable.  When the check says stop,
 * the kernel releases its scratch and returns RT_STOPPED; the output is then
 * partly written and only fit to be thrown away.  The check keeps no state
 * of the kernel's and starts no thread: a host reads its own flag through
 * `ctx` (Octave's interrupt state: plugin/plugin_oct_stop.h).
 *
 *     int interrupted(void *ctx) { return *(volatile sig_atomic_t *)ctx > 0; }
 *     rt_stop stop = {interrupted, &flag};
 *     if (kernel(..., &stop) == RT_STOPPED) { release everything; end the call; }
 *
 * A NULL check (or a NULL rt_stop pointer) never stops. */
#ifndef RT_STOP_H
#define RT_STOP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum rt_status {
    RT_DONE = 0,          /* the whole output is computed */
    RT_OUT_OF_MEMORY = 1, /* the scratch could not be had, not even at its smallest */
    RT_STOPPED = 2        /* the stop check said stop */
} rt_status;

typedef struct rt_stop {
    int (*check)(void *ctx); /* nonzero: stop now; NULL: never */
    void *ctx;
} rt_stop;

/* Whether the caller asks the kernel to stop now. */
static inline int rt_stop_asked(const rt_stop *s)
{
    return s && s->check && s->check(s->ctx);
}

#ifdef __cplusplus
}
#endif

#endif
