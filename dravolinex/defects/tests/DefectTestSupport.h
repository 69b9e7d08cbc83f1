#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace dfx {

// Gives the list the size of a rows x cols image.
inline void sized(CBlemishPixel2& l, int rows, int cols) {
    l.Zeilenanzahl = rows;
    l.Spaltenanzahl = cols;
}

// A defect list whose clock is fixed, so buffers and files have a known creation time.
inline constexpr std::time_t kFixedTime = 1234567890; // Fri Feb 13 23:31:30 2009 UTC

template <class Base> class Fixed : public Base {
public:
    Fixed() : Base(10000) {}

protected:
    std::time_t currentTime() const override { return kFixedTime; }
};

// Adds one cluster from rows of '0'/'1' characters.
inline void addCluster(CBlemishPixel1& l, int row, int col, const std::vector<const char*>& rows) {
    const int h = static_cast<int>(rows.size()), w = static_cast<int>(std::strlen(rows[0]));
    std::vector<unsigned char> bytes;
    for (const char* r : rows)
        for (int x = 0; x < w; ++x)
            bytes.push_back(r[x] == '1');
    l.AnzClusterDefekte = l.ClusterDefektListe->AddClusterDefekt(row, col, h, w, bytes.data(), w);
}

// A list with every kind of defect, for round trips.
inline void fillSample(CBlemishPixel2& l) {
    l.Zeilenanzahl = 40;
    l.Spaltenanzahl = 50;
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(5, 7);
    l.AnzPunktDefekte = l.PunktDefektListe->AddPunktDefekt(39, 49);
    l.AnzSpaltenDefekte = l.SpaltenDefektListe->AddSpaltenDefekt(3, 1, 4);
    l.AnzZeilenDefekte = l.ZeilenDefektListe->AddZeilenDefekt(2, 5, 8);
    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(7, 0, 9);
    addCluster(l, 10, 20, {"110", "011"});
    addCluster(l, 30, 30, {"10001", "00000", "11111", "01010"}); // 20 bytes: two mask words
}

// Every count, size, record and mask byte of two lists (records in list order).
inline void expectSameLists(const CBlemishPixel2& a, const CBlemishPixel2& b) {
    EXPECT_EQ(a.Zeilenanzahl, b.Zeilenanzahl);
    EXPECT_EQ(a.Spaltenanzahl, b.Spaltenanzahl);
    ASSERT_EQ(a.AnzPunktDefekte, b.AnzPunktDefekte);
    ASSERT_EQ(a.AnzSpaltenDefekte, b.AnzSpaltenDefekte);
    ASSERT_EQ(a.AnzZeilenDefekte, b.AnzZeilenDefekte);
    ASSERT_EQ(a.AnzClusterDefekte, b.AnzClusterDefekte);
    ASSERT_EQ(a.AnzDoppelSpaltenDefekte, b.AnzDoppelSpaltenDefekte);
    EXPECT_EQ(b.PunktDefektListe->count(), b.AnzPunktDefekte);
    EXPECT_EQ(b.ClusterDefektListe->count(), b.AnzClusterDefekte);
    for (int i = 0; i < a.AnzPunktDefekte; ++i)
        EXPECT_EQ((*a.PunktDefektListe)[i], (*b.PunktDefektListe)[i]);
    for (int i = 0; i < a.AnzSpaltenDefekte; ++i)
        EXPECT_EQ((*a.SpaltenDefektListe)[i], (*b.SpaltenDefektListe)[i]);
    for (int i = 0; i < a.AnzZeilenDefekte; ++i)
        EXPECT_EQ((*a.ZeilenDefektListe)[i], (*b.ZeilenDefektListe)[i]);
    for (int i = 0; i < a.AnzDoppelSpaltenDefekte; ++i) {
        const DoppelSpaltenDefekt *x = (*a.DoppelSpaltenDefektListe)[i], *y = (*b.DoppelSpaltenDefektListe)[i];
        EXPECT_EQ(x->col, y->col);
        EXPECT_EQ(x->firstRow, y->firstRow);
        EXPECT_EQ(x->lastRow, y->lastRow);
    }
    for (int i = 0; i < a.AnzClusterDefekte; ++i) {
        const ClusterDefekt &x = (*a.ClusterDefektListe)[i], &y = (*b.ClusterDefektListe)[i];
        ASSERT_EQ(x.row, y.row);
        ASSERT_EQ(x.col, y.col);
        ASSERT_EQ(x.height, y.height);
        ASSERT_EQ(x.width, y.width);
        for (int k = 0; k < x.height * x.width; ++k)
            EXPECT_EQ(x.mask[k] != 0, y.mask[k] != 0) << "cluster " << i;
    }
}

} // namespace dfx
