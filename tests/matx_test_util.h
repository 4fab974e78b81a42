// Small helpers shared by the unit tests: bit patterns of doubles and views
// over std::vector storage that release themselves.
#ifndef MATX_TEST_UTIL_H
#define MATX_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "matx/matx.h"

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
