#pragma once
// CBILD: a view of a grey plane or of three colour planes of 16-bit samples through row tables, so that
// the camera-side interpolation can address rows[y][x] and work on a window without copying. The view
// owns its row tables only; the rows belong to the caller.

#include <cstddef>
#include <cstdint>
#include <vector>

class CBILD {
public:
    CBILD() = default;
    CBILD(const CBILD&) = delete;
    CBILD& operator=(const CBILD&) = delete;
    ~CBILD() = default;

    // Frees the row tables; width and height become 0.
    void speichfrei();
    // Grey view of a whole plane: row j points to plane + j x width.
    void setzgrau(uint16_t* plane, int width, int height, int bits);
    // Colour view: plane 2 rows into red, plane 1 into green, plane 0 into blue.
    void setzrgb(uint16_t* red, uint16_t* green, uint16_t* blue, int width, int height, int bits);
    // Views of a window of a full plane, limited by testgrenzen1 in both directions.
    void setzgrau_teil(uint16_t* plane, int fullWidth, int fullHeight, int bits, int firstColumn, int firstRow,
                       int windowWidth, int windowHeight);
    void setzrgb_teil(uint16_t* red, uint16_t* green, uint16_t* blue, int fullWidth, int fullHeight, int bits,
                      int firstColumn, int firstRow, int windowWidth, int windowHeight);

    // The window limiting rule: `first` is lowered to size - 2 when larger, `count` becomes
    // min(size, first + count) - first; returns the limited count.
    static int testgrenzen1(int size, int& first, int& count);

    // Row tables: plane 0 is the grey plane or blue, 1 green, 2 red.
    std::vector<uint16_t*> rows[3];
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerPixel = 0;

private:
    void empty();
    void fill(int plane, uint16_t* base, int rowLength, int firstColumn, int firstRow);
};
