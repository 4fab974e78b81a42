// Octave's own adapter (plugin/plugin_oct.cc) in an Octave interpreter
// embedded in the test: the heap refusing the n-th of the call's own
// allocations (views, scratch; through malloc), for every n until the call
// meets no refusal, ends the call with <cmd>:outOfMemory and the message
// Octave shows ("<cmd>: Out of memory"), or, where the kernel absorbs the
// refusal, gives the same bits as an unrefused call; and a pending interrupt
// ends the call with Octave's own interrupt.  The Octave tests cover
// everything else the native modules do, in the real host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <octave/oct.h>
#include <octave/interpreter.h>

#include "fillVoids/fill_voids_command.h"
#include "greyDilate/grey_dilate_command.h"
#include "plugin/plugin_oct.h"

#include "huge_pages.h"

extern "C" void th_fail_heap_after(long n);
extern "C" long th_heap_refused(void);

namespace {

octave::interpreter *the_interpreter = nullptr;

class embedded_octave : public ::testing::Environment {
  public:
    void SetUp() override
    {
        the_interpreter = new octave::interpreter();
        the_interpreter->initialize_history(false);
        the_interpreter->initialize_load_path(false);
        the_interpreter->initialize();
        ASSERT_TRUE(the_interpreter->initialized());
        ASSERT_EQ(the_interpreter->execute(), 0);
    }
    void TearDown() override
    {
        delete the_interpreter;
        the_interpreter = nullptr;
    }
};

const auto *registered = ::testing::AddGlobalTestEnvironment(new embedded_octave);

NDArray image(const dim_vector &dv)
{
    NDArray a(dv);
    for (octave_idx_type k = 0; k < a.numel(); k++)
        a(k) = k % 7 == 0 ? 0.0 : (double)((k * 37) % 101) - 20.0;
    return a;
}

bool same_bits(const NDArray &a, const NDArray &b)
{
    return a.dims() == b.dims() &&
           std::memcmp(a.data(), b.data(), sizeof(double) * (size_t)a.numel()) == 0;
}

void expect_clean_refusals(const plugin_command *cmd)
{
    const std::string id = std::string(cmd->name) + ":outOfMemory";
    const std::string message = std::string(cmd->name) + ": Out of memory";
    for (const dim_vector &dv : {dim_vector(40, 30), dim_vector(12, 11, 3)}) {
        octave_value_list args = ovl(image(dv), 5.0);
        NDArray want = plugin_oct_call(cmd, args)(0).array_value();
        int refused = 0;
        for (long n = 0;; n++) {
            SCOPED_TRACE(testing::Message()
                         << cmd->name << " " << dv.str() << ", heap refusing after " << n);
            ASSERT_LT(n, 1000) << "the call never got all it needed";
            octave_value_list got;
            std::string got_id, got_message;
            th_fail_heap_after(n);
            try {
                got = plugin_oct_call(cmd, args);
            } catch (const octave::execution_exception &e) {
                got_id = e.identifier();
                got_message = e.message();
                the_interpreter->recover_from_exception();
            }
            long heap_refused = th_heap_refused();
            th_fail_heap_after(-1);
            if (got.length() == 0) {
                refused++;
                EXPECT_EQ(got_id, id);
                EXPECT_EQ(got_message, message);
            } else {
                EXPECT_TRUE(same_bits(got(0).array_value(), want));
            }
            if (heap_refused == 0)
                break;
        }
        EXPECT_GT(refused, 0);
    }
}

TEST(NativeEntry, FillVoidsHeapRefusalEndsCleanly)
{
    expect_clean_refusals(&fill_voids_command);
}

TEST(NativeEntry, GreyDilateHeapRefusalEndsCleanly)
{
    expect_clean_refusals(&grey_dilate_command);
}

// A large A (fresh pages from the heap) is advised to huge pages before the
// command writes it, and holds the bits of a small-page A: the same call
// on a copy of the image whose result is written over pages in memory.
TEST(NativeEntry, LargeOutputOnHugePages)
{
    std::string why = huge_pages_unseen();
    if (!why.empty())
        GTEST_SKIP() << why;
    for (const plugin_command *cmd : {&fill_voids_command, &grey_dilate_command}) {
        SCOPED_TRACE(cmd->name);
        NDArray I = image(dim_vector(2100, 2100));
        NDArray A = plugin_oct_call(cmd, ovl(I, 5.0))(0).array_value();
        EXPECT_TRUE(mapping_of(A.data() + 2100 * 1050).advised);
        // The same through the kernel's own command run into an array
        // whose pages are all in place (written first: never advised).
        NDArray want(I.dims(), 1.0);
        plugin_args a;
        a.image = const_cast<double *>(I.data());
        a.size = 5.0;
        a.rows = 2100;
        a.cols = 2100;
        a.pages = 1;
        ASSERT_EQ(cmd->run(&a, want.fortran_vec(), nullptr), RT_DONE);
        EXPECT_FALSE(mapping_of(want.data() + 2100 * 1050).advised);
        EXPECT_TRUE(same_bits(A, want));
    }
}

// An interrupt pending when the call starts (octave_interrupt_state counted
// up, as Octave's SIGINT handler does): the call stops at its first stop
// check, releases everything, and Octave's own interrupt exception leaves
// the adapter; once Octave has dealt with it the next call is whole.  (The
// embedded interpreter has no signal handlers, so the flag the handler also
// sets, and octave_quit's part, are tested with a real SIGINT to
// octave-cli: tests/octave/interrupt_test.sh; the kernels' stops inside
// their loops in their own tests.)
TEST(NativeEntry, PendingInterruptEndsTheCallWithOctavesInterrupt)
{
    for (const plugin_command *cmd : {&fill_voids_command, &grey_dilate_command}) {
        SCOPED_TRACE(cmd->name);
        octave_value_list args = ovl(image(dim_vector(60, 50, 2)), 5.0);
        NDArray want = plugin_oct_call(cmd, args)(0).array_value();
        octave_interrupt_state = 1;
        bool interrupted = false;
        try {
            plugin_oct_call(cmd, args);
        } catch (const octave::interrupt_exception &) {
            interrupted = true;
        }
        EXPECT_TRUE(interrupted);
        octave_interrupt_state = 0; /* what Octave's top level does next */
        EXPECT_TRUE(same_bits(plugin_oct_call(cmd, args)(0).array_value(), want));
    }
}

}  // namespace
