/* The kernels' stop check (runtime/rt_stop.h) for Octave-native entry points:
 * Ctrl-C (SIGINT) in the prompt or to octave-cli, or any other signal
 * Octave acts on, stops a long call within a fraction of a second.
 *
 *     plugin_oct_stop s;
 *     plugin_oct_stop_init(&s);
 *     rt_status status = kernel(..., &s.stop);   // or a command's run
 *     ... release everything the call holds ...
 *     if (status == RT_STOPPED)
 *         plugin_oct_stop_raise(&s);            // Octave's own interrupt
 *
 * The check costs one read of Octave's flag while no signal is pending.
 * When one is (Octave's handler has set octave_signal_caught; for SIGINT it
 * has also counted octave_interrupt_state up), the check lets Octave act on
 * it as it would between two statements (octave_quit): signals Octave only
 * notes (SIGCHLD, say) change nothing and the kernel goes on; an interrupt
 * makes octave_quit throw Octave's interrupt exception, and a termination
 * signal its exit exception.  The check keeps what was thrown and tells the
 * kernel to stop: nothing is thrown through the C kernel, which releases its
 * scratch and returns RT_STOPPED.  plugin_oct_stop_raise then throws it
 * again, once the entry point has released the rest, and Octave carries on
 * as after any interrupt ("interrupted" behaviour, no result assigned). */
#ifndef PLUGIN_OCT_STOP_H
#define PLUGIN_OCT_STOP_H

#include <exception>

#include <octave/quit.h>

#include "runtime/rt_stop.h"

struct plugin_oct_stop {
    rt_stop stop;              /* hand &stop to the kernel */
    std::exception_ptr raised; /* what Octave's signal handling threw */
};

/* rt_stop.check: Octave's pending signals, acted on as octave_quit does. */
inline int plugin_oct_stop_check(void *ctx)
{
    if (!octave_signal_caught)
        return octave_interrupt_state > 0; /* an interrupt counted, nothing flagged */
    plugin_oct_stop *s = static_cast<plugin_oct_stop *>(ctx);
    try {
        octave_quit();
    } catch (...) {
        s->raised = std::current_exception();
        return 1;
    }
    return 0;
}

inline void plugin_oct_stop_init(plugin_oct_stop *s)
{
    s->stop.check = plugin_oct_stop_check;
    s->stop.ctx = s;
    s->raised = nullptr;
}

/* After a kernel returned RT_STOPPED and the call released everything:
 * what Octave threw, thrown again; with nothing kept, the interrupt as
 * octave_quit throws it. */
[[noreturn]] inline void plugin_oct_stop_raise(const plugin_oct_stop *s)
{
    if (s->raised)
        std::rethrow_exception(s->raised);
    octave_interrupt_state = -1;
    throw octave::interrupt_exception();
}

#endif
