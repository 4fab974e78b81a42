// Small helpers shared by the unit tests: bit patterns of doubles and views
// over std::vector storage that release themselves.
#ifndef MATX_TEST_UTIL_H
#define MATX_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "matx/matx.h"
#include "testhost/sentinel.h"
#include "stop_check.h"

// The 64 bits of a double, so that comparisons see -0.0 and NaN payloads.
inline uint64_t bits(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double from_bits(uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// True when the two sequences hold the same doubles bit for bit.
inline bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

struct view_deleter {
    void operator()(matx *m) const { mx_free(m); }
};
using view_ptr = std::unique_ptr<matx, view_deleter>;

// A rows x cols view (owner 0) over storage, which must hold rows x cols
// doubles column-major and outlive the view.
inline view_ptr view_of(int rows, int cols, std::vector<double> &storage)
{
    return view_ptr(mx_from_vector(storage.data(), rows, cols));
}

// A value no computation produces: an element still holding it was never
// written (the sentinel the fuzzers use too).
const double sentinel = th_sentinel();

// A rows x cols image whose columns sit `gap` doubles apart beyond their
// length, addressed through a hand-made column table: a kernel must follow
// the table, not assume one block, and must leave the gaps alone.
struct gapped_image {
    int rows, cols, ld;
    std::vector<double> store;
    std::vector<double *> table;
    matx view;

    gapped_image(int r, int c, double fill, int gap)
        : rows(r), cols(c), ld(r + gap), store((size_t)ld * c + 1, fill), table(c)
    {
        for (int j = 0; j < c; j++)
            table[j] = store.data() + (size_t)j * ld;
        view = matx{table.data(), r, c, 0};
    }
    gapped_image(const gapped_image &) = delete;
    double &at(int i, int j) { return table[j][i]; }
};

// Sets every element to +0 and leaves the gaps: an output as a host makes
// it cleared, for the references, which write only what they compute.
inline void clear_elements(gapped_image &im)
{
    for (int j = 0; j < im.cols; j++)
        for (int i = 0; i < im.rows; i++)
            im.at(i, j) = 0.0;
}

// True when the two images hold the same bits everywhere, gaps included.
inline bool same_bits(const gapped_image &a, const gapped_image &b)
{
    return a.store.size() == b.store.size() &&
           std::memcmp(a.store.data(), b.store.data(), a.store.size() * sizeof(double)) == 0;
}

// The elements of a view in visiting order (columns outer, rows inner).
inline std::vector<double> elements(const matx *m)
{
    std::vector<double> out;
    for (int c = 0; c < m->cols; c++)
        for (int r = 0; r < m->rows; r++)
            out.push_back(m->data[c][r]);
    return out;
}

#endif
