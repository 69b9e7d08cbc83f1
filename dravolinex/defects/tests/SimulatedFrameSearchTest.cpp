// The pixel and column searches on frames of the simulated sensor, whose planted defects are known.
#include "PixelSearchReference.h"
#include "dravolinex/defects/BlemishSpaltenSuche2.h"
#include "dravolinex/defects/BlemishSuche2.h"
#include "dravolinex/defects/BlemishSuche4.h"
#include "dravolinex/foundation/OwnedPlane.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/Scene.h"
#include "platform/simbus/Sensor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kW = 256, kH = 192;
constexpr int kFull = 16383;

struct Planted {
    int hot = 0, cold = 0, columns = 0;
};

struct SimFrame {
    dlx::Plane16 image;
    std::vector<simbus::SensorDefect> defects;
    double level = 0, noise = 0; // the clean level and its standard deviation, in counts
};

// A 14-bit Bayer frame of a black (dark) or white (bright, half scale) flat scene.
SimFrame render(bool bright, Planted p, uint64_t seed) {
    const simbus::CameraModel model = simbus::testModel(kW, kH, 14, 2);
    simbus::Sensor sensor(model);
    simbus::SensorSettings s;
    s.scene = bright ? simbus::Scene::flat(1.0f, 1.0f, 1.0f) : simbus::Scene::flat(0.0f, 0.0f, 0.0f);
    s.seed = seed;
    s.hotPixels = p.hot;
    s.coldPixels = p.cold;
    s.defectColumns = p.columns;
    simbus::RenderRequest r;
    r.width = kW;
    r.height = kH;
    r.exposure = 1000;
    r.frame = seed;
    std::vector<uint8_t> bytes(size_t(kW) * kH * 2);
    sensor.render(s, r, bytes.data());
    SimFrame f{dlx::Plane16(kH, kW), sensor.defects(s)};
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
        f.image->data[i] = uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    const double signal = bright ? s.responsivity * r.exposure * kFull : 0.0;
    f.level = s.dark + signal;
    f.noise = std::sqrt(s.readNoise * s.readNoise + signal / s.countsPerElectron);
    return f;
}

bool isColumn(const simbus::SensorDefect& d) {
    return d.kind == simbus::SensorDefect::Column;
}

// Within three pixels of a planted defect (the reach of the search's neighbourhood), or of a planted column.
bool nearPlanted(const SimFrame& f, int row, int col) {
    for (const auto& d : f.defects) {
        if (std::abs(d.x - col) > 3)
            continue;
        if (isColumn(d) || std::abs(d.y - row) <= 3)
            return true;
    }
    return false;
}

// A point defect whose neighbourhood holds no other defect and that lies in the examined window.
bool isolatedPoint(const SimFrame& f, const simbus::SensorDefect& d) {
    if (isColumn(d) || d.x < 3 || d.x > kW - 4 || d.y < 3 || d.y > kH - 4)
        return false;
    for (const auto& o : f.defects)
        if (&o != &d && std::abs(o.x - d.x) <= 3 && (isColumn(o) || std::abs(o.y - d.y) <= 3))
            return false;
    return true;
}

bool isolatedColumn(const SimFrame& f, const simbus::SensorDefect& d) {
    if (!isColumn(d) || d.x < 3 || d.x > kW - 4)
        return false;
    for (const auto& o : f.defects)
        if (&o != &d && isColumn(o) && std::abs(o.x - d.x) <= 3)
            return false;
    return true;
}

bool hasPoint(const CBlemishPixel& l, int row, int col) {
    for (int i = 0; i < l.AnzPunktDefekte; ++i)
        if ((*l.PunktDefektListe)[i].row == row && (*l.PunktDefektListe)[i].col == col)
            return true;
    return false;
}

// Rows of column x that the pixel search lists as column pieces or points.
int rowsCovered(const CBlemishPixel& l, int x) {
    std::vector<bool> covered(kH, false);
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& d = (*l.SpaltenDefektListe)[i];
        if (d.col == x)
            for (int r = d.firstRow; r <= d.lastRow; ++r)
                covered[size_t(r)] = true;
    }
    for (int i = 0; i < l.AnzPunktDefekte; ++i)
        if ((*l.PunktDefektListe)[i].col == x)
            covered[size_t((*l.PunktDefektListe)[i].row)] = true;
    int n = 0;
    for (bool c : covered)
        n += c;
    return n;
}

// Point defects planted in column x's examined rows or within three rows of them spoil that many rows each.
int rowsSpoiled(const SimFrame& f, int x) {
    int n = 0;
    for (const auto& o : f.defects)
        if (!isColumn(o) && std::abs(o.x - x) <= 3)
            n += 7;
    return n;
}

void expectOnlyNearPlanted(const SimFrame& f, const CBlemishPixel& l) {
    for (int i = 0; i < l.AnzPunktDefekte; ++i) {
        const PunktDefekt& p = (*l.PunktDefektListe)[i];
        EXPECT_TRUE(nearPlanted(f, p.row, p.col)) << "point " << p.row << "," << p.col;
    }
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& d = (*l.SpaltenDefektListe)[i];
        EXPECT_TRUE(nearPlanted(f, d.firstRow, d.col) || nearPlanted(f, d.lastRow, d.col))
            << "column piece " << d.col << " " << d.firstRow << ".." << d.lastRow;
    }
    for (int i = 0; i < l.AnzZeilenDefekte; ++i) {
        const ZeilenDefekt& d = (*l.ZeilenDefektListe)[i];
        EXPECT_TRUE(nearPlanted(f, d.row, d.firstCol) || nearPlanted(f, d.row, d.lastCol))
            << "row piece " << d.row << " " << d.firstCol << ".." << d.lastCol;
    }
}

bool inColumnPiece(const CBlemishPixel& l, int row, int col) {
    for (int i = 0; i < l.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& d = (*l.SpaltenDefektListe)[i];
        if (d.col == col && d.firstRow <= row && row <= d.lastRow)
            return true;
    }
    return false;
}

bool inRowPiece(const CBlemishPixel& l, int row, int col) {
    for (int i = 0; i < l.AnzZeilenDefekte; ++i) {
        const ZeilenDefekt& d = (*l.ZeilenDefektListe)[i];
        if (d.row == row && d.firstCol <= col && col <= d.lastCol)
            return true;
    }
    return false;
}

// Every isolated planted point that the search's limits make a defect is listed as the kind its measures give
// (at limits of several noise deviations that is always a point; the histogram limits can call a noisy
// neighbourhood not smooth), and every isolated planted column is covered over the rows no point spoils. With
// limits of several deviations (strict), a point that clears the deviation limit by six noise deviations is a point.
void expectPlantedFound(const SimFrame& f, const BlemishSuche1& s, const CBlemishPixel& l, bool strict) {
    int checked = 0;
    const int t1 = s.SmoothnessLimit(), t2 = s.DeviationLimit();
    for (const auto& d : f.defects) {
        if (isolatedPoint(f, d)) {
            const int kind = psr::kind(*f.image.get(), d.y, d.x, t1, t2);
            SCOPED_TRACE(::testing::Message() << "planted " << d.y << "," << d.x << " kind " << kind);
            const double value = d.kind == simbus::SensorDefect::Hot ? kFull : 0.0;
            if (strict && std::abs(value - f.level) > t2 + 6 * f.noise) {
                EXPECT_EQ(kind, 1);
            }
            if (kind == 1) {
                EXPECT_TRUE(hasPoint(l, d.y, d.x));
            } else if (kind == 2) {
                EXPECT_TRUE(inColumnPiece(l, d.y, d.x));
            } else if (kind == 3) {
                EXPECT_TRUE(inRowPiece(l, d.y, d.x));
            }
            checked += kind >= 1 && kind <= 3;
        } else if (isolatedColumn(f, d)) {
            EXPECT_GE(rowsCovered(l, d.x), kH - 6 - rowsSpoiled(f, d.x)) << "planted column " << d.x;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0) << "nothing planted was checked";
}

// The column search marks 2 % around the running mean by default, which at the dark level of 64 is little more
// than two deviations of the averaged noise: dark frames are searched with bands of 10 % (marking) and 40 %
// (updating), bright frames with the defaults.
void setBands(BlemishSpaltenSuche1& s, bool bright) {
    int ints[5] = {0, 10, 0, 0, 10};
    const double mark = bright ? 2.0 : 10.0, update = 4 * mark;
    double d[11] = {0, 0, 0, 0, 0, 0, 0, mark, update, mark, update};
    s.SetParameter(ints, d);
}

struct SimulatedCase {
    const char* name;
    bool bright;
    Planted planted;
    uint64_t seed;
};

const SimulatedCase kSimulatedCases[] = {
    {"DarkPoints", false, {8, 8, 0}, 11},
    {"DarkCold", false, {0, 10, 0}, 15},
    {"DarkPointsAndColumns", false, {6, 6, 2}, 12},
    {"BrightPoints", true, {8, 8, 0}, 13},
    {"BrightPointsAndColumns", true, {6, 6, 3}, 14},
};

class SimulatedFrames : public ::testing::TestWithParam<SimulatedCase> {};

TEST_P(SimulatedFrames, PixelSearchFindsThePlantedDefects) {
    const SimulatedCase& k = GetParam();
    SimFrame f = render(k.bright, k.planted, k.seed);
    BlemishSuche4 s4(10000);
    BlemishSuche2 s2(10000);
    for (BlemishSuche1* s : {static_cast<BlemishSuche1*>(&s4), static_cast<BlemishSuche1*>(&s2)}) {
        CBlemishPixel2 list(10000);
        EXPECT_EQ(s->Suchen(f.image.get(), &list), 1);
        SCOPED_TRACE(s == &s4 ? "BlemishSuche4" : "BlemishSuche2");
        expectPlantedFound(f, *s, list, s == &s4);
        if (s == &s4)
            expectOnlyNearPlanted(f, list);
    }
}

TEST_P(SimulatedFrames, ColumnSearchFindsThePlantedColumns) {
    const SimulatedCase& k = GetParam();
    SimFrame f = render(k.bright, k.planted, k.seed);
    CBlemishPixel2 list(10000);
    BlemishSpaltenSuche2 s(nullptr);
    setBands(s, k.bright);
    EXPECT_EQ(s.Suchen(f.image.get(), &list), 0);
    EXPECT_EQ(list.AnzPunktDefekte + list.AnzZeilenDefekte + list.AnzClusterDefekte, 0);
    std::vector<int> expected, got;
    for (const auto& d : f.defects)
        if (isColumn(d))
            expected.push_back(d.x);
    for (int i = 0; i < list.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& d = (*list.SpaltenDefektListe)[i];
        EXPECT_EQ(d.firstRow, 0);
        EXPECT_EQ(d.lastRow, kH - 1);
        got.push_back(d.col);
    }
    for (int i = 0; i < list.AnzDoppelSpaltenDefekte; ++i) {
        const DoppelSpaltenDefekt* d = (*list.DoppelSpaltenDefektListe)[i];
        got.push_back(d->col);
        got.push_back(d->col + 1);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Sensor, SimulatedFrames, ::testing::ValuesIn(kSimulatedCases),
                         [](const ::testing::TestParamInfo<SimulatedCase>& i) { return std::string(i.param.name); });

// Clean frames: neither the factor search nor the column searches list anything.
TEST(SimulatedFramesClean, NothingIsFound) {
    for (bool bright : {false, true}) {
        SimFrame f = render(bright, {}, 21);
        SCOPED_TRACE(bright ? "bright" : "dark");
        CBlemishPixel2 list(10000);
        BlemishSuche4 s4(10000);
        s4.Suchen(f.image.get(), &list);
        EXPECT_EQ(list.AnzPunktDefekte + list.AnzSpaltenDefekte + list.AnzZeilenDefekte, 0);
        BlemishSpaltenSuche1 c1(nullptr);
        setBands(c1, bright);
        c1.Suchen(f.image.get(), &list);
        EXPECT_EQ(list.AnzSpaltenDefekte + list.AnzDoppelSpaltenDefekte, 0);
        BlemishSpaltenSuche2 c2(nullptr);
        setBands(c2, bright);
        c2.Suchen(f.image.get(), &list);
        EXPECT_EQ(list.AnzSpaltenDefekte + list.AnzDoppelSpaltenDefekte, 0);
    }
}

} // namespace
