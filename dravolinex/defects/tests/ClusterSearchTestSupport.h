#pragma once

#include "dravolinex/defects/BlemishClusterSuche5.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace cst {

// A flat raw frame with single pixels set to another value.
inline dlx::Plane16 frame(int rows, int cols, uint16_t level = 1000) {
    dlx::Plane16 p(rows, cols);
    p.Fill(level);
    return p;
}

inline void set(dlx::Plane16& p, std::initializer_list<std::pair<int, int>> at, uint16_t v = 4000) {
    for (auto [r, c] : at)
        p->row(r)[c] = v;
}

inline void expectCounts(const CBlemishPixel2& l, int points, int columns, int rows, int doubles, int clusters) {
    EXPECT_EQ(l.AnzPunktDefekte, points);
    EXPECT_EQ(l.AnzSpaltenDefekte, columns);
    EXPECT_EQ(l.AnzZeilenDefekte, rows);
    EXPECT_EQ(l.AnzDoppelSpaltenDefekte, doubles);
    EXPECT_EQ(l.AnzClusterDefekte, clusters);
}

// Exposes whether a search still holds its mark matrix.
template <class S> class Probe : public S {
public:
    using S::S;
    bool holdsMarks() const { return static_cast<bool>(this->marks_); }
};

} // namespace cst
