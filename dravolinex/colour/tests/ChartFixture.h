#pragma once

#include "ColourTestSupport.h"
#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/tests/EigenTestUtil.h"

#include <Eigen/Dense>

#include <random>

// Synthetic charts: sensor colours drawn at random over the 14-bit range and references that a known 3 x 3 map
// makes of them (XYZ on the 0 .. 100 scale), with patch `white` a bright neutral.
struct Chart {
    Sensor_RGBVektor rgb{0};
    CIE_XYZVektor xyz{0};
};

inline const double kMap[3][3] = {{0.0040, 0.0020, 0.0008}, {0.0020, 0.0050, 0.0007}, {0.0004, 0.0010, 0.0058}};

inline Chart MakeChart(int n, int white, unsigned seed, double noise = 0.0) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> level(300.0, 15000.0);
    std::normal_distribution<double> jitter(0.0, 1.0);
    Chart c;
    for (int i = 0; i < n; ++i) {
        double v[3] = {level(rng), level(rng), level(rng)};
        if (i == white)
            v[0] = v[1] = v[2] = 15500.0;
        c.rgb.AddRGB(v[0], v[1], v[2]);
        double out[3];
        for (int r = 0; r < 3; ++r)
            out[r] = kMap[r][0] * v[0] + kMap[r][1] * v[1] + kMap[r][2] * v[2] + noise * jitter(rng);
        c.xyz.AddXYZ(out[0], out[1], out[2]);
    }
    return c;
}

inline Eigen::MatrixXd MapMatrix() {
    Eigen::MatrixXd e(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e(r, c) = kMap[r][c];
    return e;
}

// The expansion terms of every colour of `rgb`.
inline RGBErweiterungVektor Terms(RGBErweiterung001& e, const Sensor_RGBVektor& rgb) {
    RGBErweiterungVektor t(rgb.count);
    for (int i = 0; i < rgb.count; ++i) {
        const FarbTripel* p = rgb.GetElement(i);
        Sensor_RGB c(p->v[0], p->v[1], p->v[2]);
        e.InitVektor(&c);
        t.AddRGBErweiterung(&e);
    }
    return t;
}

// Largest absolute difference relative to the largest absolute element of want.
inline double RelativeErrorOf(const Eigen::MatrixXd& got, const Eigen::MatrixXd& want) {
    return (got - want).cwiseAbs().maxCoeff() / want.cwiseAbs().maxCoeff();
}
