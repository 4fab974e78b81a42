// The .mexw64 files as a Windows host uses them: each loaded with
// LoadLibrary, its mexFunction found with GetProcAddress and called through
// the test host, which lives in a DLL of its own (testhost.dll, standing in
// for the host's libmx and libmex), so every host call and the error exit's
// jump cross a DLL boundary.  Results against the straightforward
// algorithms, bit for bit; errors, the host refusing A and the plug-in's
// own heap refusing its n-th block (its malloc import redirected), each
// leaving no array and no heap block behind.
#include <windows.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "entry_test_util.h"
#include "reference/fill_positive_mean_ref.h"
#include "reference/max_filter_ref.h"
#include "reference/ref_side.h"

namespace {

struct plugin_under_test {
    const char *file;
    const char *name;
    void (*reference)(const mxArray *image, double size, double *out);
};

void PrintTo(const plugin_under_test &p, std::ostream *os)
{
    *os << p.file;
}

void fill_reference(const mxArray *image, double size, double *out)
{
    int m = (int)mxGetM(image), n = (int)mxGetN(image);
    matx *in = mx_from_vector(mxGetPr(image), m, n);
    matx *o = mx_from_vector(out, m, n);
    fill_positive_mean_ref(in, o, size);
    mx_free(o);
    mx_free(in);
}

void dilate_reference(const mxArray *image, double size, double *out)
{
    int m = (int)mxGetM(image), n = (int)mxGetN(image);
    matx *in = mx_from_vector(mxGetPr(image), m, n);
    matx *o = mx_from_vector(out, m, n);
    max_filter_ref(in, o, ref_side_from_size(size));
    mx_free(o);
    mx_free(in);
}

const plugin_under_test plugins[] = {
    {"fillVoids.mexw64", "fillVoids", fill_reference},
    {"greyDilate.mexw64", "greyDilate", dilate_reference},
};

// Bytes in use on the C runtime's heap (msvcrt.dll's, which the test host,
// the plug-ins and this program share).
size_t heap_in_use()
{
    _HEAPINFO h;
    h._pentry = nullptr;
    size_t used = 0;
    while (_heapwalk(&h) == _HEAPOK)
        if (h._useflag == _USEDENTRY)
            used += h._size;
    return used;
}

// The plug-in's malloc import, redirected: the Windows loader resolves it
// once, into the module's import address table, which is rewritten here.
long blocks_left = -1;
void *(*real_malloc)(size_t) = nullptr;

void *refusing_malloc(size_t n)
{
    if (blocks_left == 0)
        return nullptr;
    if (blocks_left > 0)
        blocks_left--;
    return real_malloc(n);
}

void **import_slot(HMODULE module, const char *dll, const char *function)
{
    BYTE *base = (BYTE *)module;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress);
         d->Name; d++) {
        if (_stricmp((const char *)(base + d->Name), dll) != 0)
            continue;
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; names->u1.AddressOfData; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto *by_name = (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
            if (std::strcmp((const char *)by_name->Name, function) == 0)
                return (void **)&slots->u1.Function;
        }
    }
    return nullptr;
}

void set_slot(void **slot, void *value)
{
    DWORD was;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was));
    *slot = value;
    VirtualProtect(slot, sizeof *slot, was, &was);
}

class Mexw64 : public ::testing::TestWithParam<plugin_under_test> {
  protected:
    void SetUp() override
    {
        module = LoadLibraryA(GetParam().file);
        ASSERT_NE(module, nullptr) << "LoadLibrary " << GetParam().file << ": " << GetLastError();
        entry = (th_entry)(void *)GetProcAddress(module, "mexFunction");
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }
    call_result call(int nlhs, const std::vector<const mxArray *> &args)
    {
        return call_entry(nlhs, args, entry);
    }
    HMODULE module = nullptr;
    th_entry entry = nullptr;
};

TEST_P(Mexw64, SameBitsAsReference)
{
    struct result_case {
        mwSize m, n;
        double size;
    };
    const result_case cases[] = {{4, 6, 5}, {40, 30, 5}, {33, 17, 9.4}, {64, 64, 4},
                                 {7, 1, 3}, {1, 1, 3},   {25, 19, 31},  {200, 150, 15}};
    unsigned seed = 1;
    for (const result_case &rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.m << " x " << rc.n << ", size " << rc.size);
        array_ptr image = special_image({rc.m, rc.n}, seed++);
        array_ptr s = scalar(rc.size);
        call_result c = call(1, {image.get(), s.get()});
        ASSERT_EQ(c.failed, 0) << c.id << ": " << c.message;
        ASSERT_NE(c.out, nullptr);
        ASSERT_EQ(mxGetM(c.out.get()), rc.m);
        ASSERT_EQ(mxGetN(c.out.get()), rc.n);
        std::vector<double> want(rc.m * rc.n, 0.0);
        GetParam().reference(image.get(), rc.size, want.data());
        EXPECT_TRUE(same_bits(mxGetPr(c.out.get()), want.data(), want.size()));
    }
}

// Every way a call ends through the host's error exit, which jumps from
// testhost.dll over the plug-in's frames back into th_call; each failing
// call many times, so that anything one left behind would show on the heap.
TEST_P(Mexw64, ErrorsCrossTheBoundaryLeavingNothing)
{
    const std::string cmd = GetParam().name;
    array_ptr image = special_image({30, 20}, 7);
    array_ptr text = make(mxCHAR_CLASS, {1, 4});
    array_ptr s = scalar(5);
    void **slot = import_slot(module, "msvcrt.dll", "malloc");
    ASSERT_NE(slot, nullptr);
    real_malloc = (void *(*)(size_t)) * slot;

    // The n-th block of the call refused, for every n until none is; the
    // last refusal, with the most blocks taken before it, is repeated below.
    std::vector<long> refusals;
    for (long n = 0; n < 1000; n++) {
        blocks_left = n;
        set_slot(slot, (void *)refusing_malloc);
        call_result c = call(1, {image.get(), s.get()});
        bool all_given = blocks_left != 0;
        set_slot(slot, (void *)real_malloc);
        blocks_left = -1;
        if (all_given) {
            EXPECT_EQ(c.failed, 0);
            break;
        }
        if (c.failed)
            refusals.push_back(n);
    }
    ASSERT_FALSE(refusals.empty()) << "no heap refusal ended the call";

    struct error_case {
        const char *what;
        std::vector<const mxArray *> args;
        long creations_left;
        const char *id;
    };
    const error_case cases[] = {
        {"one input", {image.get()}, -1, "usage"},
        {"char image", {text.get(), s.get()}, -1, "imageType"},
        {"A refused", {image.get(), s.get()}, 0, "testhost:outOfMemory"},
        {"heap refused", {image.get(), s.get()}, -1, "outOfMemory"},
    };
    for (const error_case &e : cases) {
        SCOPED_TRACE(e.what);
        bool heap = std::strcmp(e.what, "heap refused") == 0;
        std::string want = std::strchr(e.id, ':') ? e.id : cmd + ":" + e.id;
        long live = th_live_arrays();
        size_t before = 0;
        for (int round = 0; round < 200; round++) {
            if (round == 1)
                before = heap_in_use();
            th_fail_creations_after(e.creations_left);
            if (heap) {
                blocks_left = refusals.back();
                set_slot(slot, (void *)refusing_malloc);
            }
            mxArray *plhs[1] = {nullptr};
            std::vector<const mxArray *> args = e.args;
            int failed = th_call(entry, 1, plhs, (int)args.size(), args.data());
            if (heap) {
                set_slot(slot, (void *)real_malloc);
                blocks_left = -1;
            }
            th_fail_creations_after(-1);
            ASSERT_EQ(failed, 1);
            ASSERT_EQ(plhs[0], nullptr);
            ASSERT_EQ(th_error_id(), want);
        }
        EXPECT_EQ(th_live_arrays(), live);
        EXPECT_GT(before, 0u);
        EXPECT_EQ(heap_in_use(), before);
    }
    // And the plug-in still answers.
    call_result c = call(1, {image.get(), s.get()});
    EXPECT_EQ(c.failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Mexw64, ::testing::ValuesIn(plugins),
                         [](const ::testing::TestParamInfo<plugin_under_test> &test) {
                             return std::string(test.param.name);
                         });

}  // namespace
