#pragma once

// Test helpers shared by the Bayer interpolation tests: synthetic RGB scenes, a mosaicker for the four Bayer
// phases, plane comparison that names the first mismatch, colour PSNR and a small PNG reader for the scene
// photographs under ORV_SHARED_DIR/data/scenes. Header-only; tests link PNG::PNG.

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dlx::testing {

// One row-major 16-bit plane that owns its values.
struct Plane {
    int rows = 0;
    int columns = 0;
    std::vector<uint16_t> values;

    Plane() = default;
    Plane(int r, int c, uint16_t fill = 0) : rows(r), columns(c), values(size_t(r) * size_t(c), fill) {}
    uint16_t& at(int y, int x) { return values[size_t(y) * size_t(columns) + size_t(x)]; }
    uint16_t at(int y, int x) const { return values[size_t(y) * size_t(columns) + size_t(x)]; }
    uint16_t* data() { return values.data(); }
    const uint16_t* data() const { return values.data(); }
};

// A CI2Matrix view of the plane (no copy; the plane keeps its values).
inline CI2Matrix AsMatrix(Plane& p) {
    CI2Matrix m;
    m.Init(p.rows, p.columns, p.data());
    return m;
}

// Three output planes (red, green, blue).
struct Planes3 {
    Plane R, G, B;
};

// Pixels drawn at random up to maxValue.
inline Plane RandomRaw(int rows, int cols, int maxValue, unsigned seed) {
    Plane p(rows, cols);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    for (auto& v : p.values)
        v = uint16_t(d(rng));
    return p;
}

struct RgbImage {
    Plane r, g, b;
    int rows() const { return g.rows; }
    int columns() const { return g.columns; }
};

inline RgbImage MakeRgb(int rows, int columns, uint16_t fill = 0) {
    return RgbImage{Plane(rows, columns, fill), Plane(rows, columns, fill), Plane(rows, columns, fill)};
}

enum class Scene { Flat, Gradient, Edges, ZonePlate, Bars, Noise };

inline const char* SceneName(Scene s) {
    switch (s) {
    case Scene::Flat:
        return "Flat";
    case Scene::Gradient:
        return "Gradient";
    case Scene::Edges:
        return "Edges";
    case Scene::ZonePlate:
        return "ZonePlate";
    case Scene::Bars:
        return "Bars";
    case Scene::Noise:
        return "Noise";
    }
    return "?";
}

// Deterministic ground-truth scenes with values in [1, maxValue]: smooth colour gradients, saturated colour
// patches split by edges at 0, 30 and 45 degrees, a colour zone plate, fine bars, and gradients with seeded
// Gaussian noise (sigma 8).
inline RgbImage MakeScene(Scene kind, int rows, int columns, int maxValue = 16383, unsigned seed = 1) {
    RgbImage img = MakeRgb(rows, columns);
    const double m = maxValue;
    const auto put = [&](int y, int x, double r, double g, double b) {
        const auto q = [m](double v) { return uint16_t(std::clamp(std::lround(v), 1L, long(m))); };
        img.r.at(y, x) = q(r);
        img.g.at(y, x) = q(g);
        img.b.at(y, x) = q(b);
    };
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 8.0);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const double u = columns > 1 ? double(x) / (columns - 1) : 0.0;
            const double v = rows > 1 ? double(y) / (rows - 1) : 0.0;
            switch (kind) {
            case Scene::Flat:
                put(y, x, 0.3 * m, 0.5 * m, 0.2 * m);
                break;
            case Scene::Gradient:
                put(y, x, m * (0.1 + 0.8 * u), m * (0.2 + 0.6 * v), m * (0.9 - 0.7 * u * v));
                break;
            case Scene::Edges: {
                const bool a = x > columns / 3;
                const bool b = (y - rows / 2) > 0.577 * (x - columns / 2);
                const bool c = (x - columns * 2 / 3) + (y - rows / 3) > 0;
                const double pr = a ? 0.9 : 0.1, pg = b ? 0.8 : 0.15, pb = c ? 0.7 : 0.05;
                put(y, x, m * pr, m * pg, m * pb);
                break;
            }
            case Scene::ZonePlate: {
                const double dy = y - rows / 2.0, dx = x - columns / 2.0;
                // Up to an eighth of a cycle per pixel at the edges: below the colour planes' Nyquist limit.
                const double k = 3.14159265358979 / (2.0 * std::max(rows, columns));
                const double p = k * (dx * dx + dy * dy) * 0.5;
                put(y, x, m * (0.5 + 0.4 * std::cos(p)), m * (0.5 + 0.4 * std::cos(p * 1.1)),
                    m * (0.5 + 0.4 * std::sin(p)));
                break;
            }
            case Scene::Bars: {
                const bool on = (x / 2) % 2 == 0;
                put(y, x, m * (on ? 0.8 : 0.2), m * (on ? 0.7 : 0.25), m * (on ? 0.6 : 0.3));
                break;
            }
            case Scene::Noise:
                put(y, x, m * (0.2 + 0.6 * u) + noise(rng), m * (0.4 + 0.3 * v) + noise(rng), m * 0.3 + noise(rng));
                break;
            }
        }
    }
    return img;
}

// Raw Bayer frame of the image in phase 0 to 3: red where the row parity equals bit 1 and the column parity
// bit 0 of the phase, blue diagonally opposite (phase ^ 3), green elsewhere.
inline Plane Mosaic(const RgbImage& img, int phase) {
    Plane raw(img.rows(), img.columns());
    const int redRow = (phase >> 1) & 1, redCol = phase & 1;
    for (int y = 0; y < raw.rows; ++y)
        for (int x = 0; x < raw.columns; ++x) {
            const bool rr = (y & 1) == redRow, rc = (x & 1) == redCol;
            raw.at(y, x) = rr && rc ? img.r.at(y, x) : (!rr && !rc ? img.b.at(y, x) : img.g.at(y, x));
        }
    return raw;
}

// Compares two planes inside rows [y0, y1) and columns [x0, x1); names the first mismatch.
inline ::testing::AssertionResult PlanesEqual(const Plane& expected, const Plane& actual, int y0, int x0, int y1,
                                              int x1, const char* what = "plane") {
    if (expected.rows != actual.rows || expected.columns != actual.columns)
        return ::testing::AssertionFailure() << what << ": size " << actual.rows << "x" << actual.columns
                                             << " instead of " << expected.rows << "x" << expected.columns;
    long mismatches = 0;
    std::ostringstream first;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (expected.at(y, x) != actual.at(y, x) && mismatches++ == 0)
                first << what << ": first mismatch at row " << y << ", column " << x << ": " << actual.at(y, x)
                      << " instead of " << expected.at(y, x);
    if (mismatches == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << first.str() << " (" << mismatches << " mismatches)";
}

inline ::testing::AssertionResult PlanesEqual(const Plane& expected, const Plane& actual, const char* what = "plane") {
    return PlanesEqual(expected, actual, 0, 0, std::min(expected.rows, actual.rows),
                       std::min(expected.columns, actual.columns), what);
}

// Colour PSNR in dB of (r, g, b) against the truth over rows [y0, y1) and columns [x0, x1) of the truth;
// the planes are indexed from (offsetRow, offsetColumn) of the truth. Mean squared error over all three
// colours; peak maxValue. Infinity for identical planes.
inline double ColourPsnr(const RgbImage& truth, const Plane& r, const Plane& g, const Plane& b, int y0, int x0, int y1,
                         int x1, int maxValue, int offsetRow = 0, int offsetColumn = 0) {
    double se = 0.0;
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const int py = y - offsetRow, px = x - offsetColumn;
            const double dr = double(r.at(py, px)) - truth.r.at(y, x);
            const double dg = double(g.at(py, px)) - truth.g.at(y, x);
            const double db = double(b.at(py, px)) - truth.b.at(y, x);
            se += dr * dr + dg * dg + db * db;
            n += 3;
        }
    if (n == 0 || se == 0.0)
        return INFINITY;
    return 10.0 * std::log10(double(maxValue) * maxValue / (se / double(n)));
}

// Folder of the scene photographs: $ORV_SHARED_DIR, the build's ORV_SHARED_DIR, or else the first "shared"
// folder beside the source tree or one of its parents (worktrees sit one level deeper than the main tree).
inline std::string SceneDir() {
    namespace fs = std::filesystem;
    const auto scenes = [](const fs::path& shared) { return shared / "data" / "scenes"; };
    std::error_code ec;
    if (const char* env = std::getenv("ORV_SHARED_DIR"); env && fs::is_directory(scenes(env), ec))
        return scenes(env).string();
#ifdef ORV_SHARED_DIR
    if (fs::is_directory(scenes(ORV_SHARED_DIR), ec))
        return scenes(ORV_SHARED_DIR).string();
#endif
#ifdef ORV_SOURCE_DIR
    for (fs::path p = fs::path(ORV_SOURCE_DIR); !p.empty() && p != p.root_path(); p = p.parent_path())
        if (fs::is_directory(scenes(p / "shared"), ec))
            return scenes(p / "shared").string();
#endif
    return scenes("../shared").string();
}

inline const std::vector<std::string>& SceneFiles() {
    static const std::vector<std::string> files{"baboon.png", "board.png",        "building.png",
                                                "fruits.png", "rubberwhale1.png", "smarties.png"};
    return files;
}

// Reads a PNG (any colour type, 8 or 16 bits) into RGB planes holding the file's sample values; grey images
// give three equal planes, alpha is dropped. Returns false (with a message) on any failure.
inline bool ReadPng(const std::string& path, RgbImage& out, std::string* error = nullptr) {
    const auto fail = [&](const std::string& why) {
        if (error)
            *error = path + ": " + why;
        return false;
    };
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f)
        return fail("cannot open");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, f.get()))
        return fail(image.message);
    const bool wide = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = wide ? PNG_FORMAT_LINEAR_RGB : PNG_FORMAT_RGB;
    if (image.width == 0 || image.height == 0 || image.width > 20000 || image.height > 20000) {
        png_image_free(&image);
        return fail("unsupported size");
    }
    const size_t samples = size_t(image.width) * image.height * 3;
    std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr))
        return fail(image.message);
    out = MakeRgb(int(image.height), int(image.width));
    for (size_t i = 0; i < samples / 3; ++i) {
        uint16_t s[3];
        for (int c = 0; c < 3; ++c)
            s[c] = wide ? reinterpret_cast<const uint16_t*>(buffer.data())[i * 3 + c] : buffer[i * 3 + c];
        out.r.values[i] = s[0];
        out.g.values[i] = s[1];
        out.b.values[i] = s[2];
    }
    return true;
}

// The central window of at most rows x columns of the image, its corner on even coordinates.
inline RgbImage Crop(const RgbImage& img, int rows, int columns) {
    rows = std::min(rows, img.rows());
    columns = std::min(columns, img.columns());
    const int y0 = ((img.rows() - rows) / 2) & ~1, x0 = ((img.columns() - columns) / 2) & ~1;
    RgbImage out = MakeRgb(rows, columns);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            out.r.at(y, x) = img.r.at(y0 + y, x0 + x);
            out.g.at(y, x) = img.g.at(y0 + y, x0 + x);
            out.b.at(y, x) = img.b.at(y0 + y, x0 + x);
        }
    return out;
}

// Multiplies every sample (8-bit scenes times 64 give 14-bit frames), keeping values at least 1.
inline void Scale(RgbImage& img, int factor, int maxValue = 16383) {
    for (Plane* p : {&img.r, &img.g, &img.b})
        for (auto& v : p->values)
            v = uint16_t(std::clamp(int(v) * factor, 1, maxValue));
}

// Plain bilinear demosaicing of a raw frame in phase 0 to 3 (the reference every edge-aware method should beat):
// each missing colour is the mean of its nearest samples of that colour; edges are mirrored.
inline RgbImage BilinearDemosaic(const Plane& raw, int phase) {
    const int rows = raw.rows, cols = raw.columns;
    RgbImage out = MakeRgb(rows, cols);
    const int redRow = (phase >> 1) & 1, redCol = phase & 1;
    const auto at = [&](int y, int x) {
        y = y < 0 ? -y : (y >= rows ? 2 * rows - 2 - y : y);
        x = x < 0 ? -x : (x >= cols ? 2 * cols - 2 - x : x);
        return int(raw.at(std::clamp(y, 0, rows - 1), std::clamp(x, 0, cols - 1)));
    };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const bool rr = (y & 1) == redRow, rc = (x & 1) == redCol;
            const int c = at(y, x);
            const int cross = (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1) + 2) / 4;
            const int diag = (at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1) + 2) / 4;
            const int horiz = (at(y, x - 1) + at(y, x + 1) + 1) / 2, vert = (at(y - 1, x) + at(y + 1, x) + 1) / 2;
            int r, g, b;
            if (rr && rc) {
                r = c, g = cross, b = diag;
            } else if (!rr && !rc) {
                b = c, g = cross, r = diag;
            } else if (rr) { // green in a red row
                g = c, r = horiz, b = vert;
            } else {
                g = c, b = horiz, r = vert;
            }
            out.r.at(y, x) = uint16_t(r);
            out.g.at(y, x) = uint16_t(g);
            out.b.at(y, x) = uint16_t(b);
        }
    return out;
}

} // namespace dlx::testing
