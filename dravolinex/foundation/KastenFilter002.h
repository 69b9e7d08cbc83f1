#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <memory>

// Local spread over a (2r + 1) x (2r + 1) mirrored window: 10 sqrt(sum of squares) / ((2r + 1)^2 - 1), limited
// to 16383, with the sums kept as 32-bit floats in the order of the box filter's ring pass (KastenFilter000).
// Input and output may be the same plane.
class DLX_API KastenFilter002 {
public:
    KastenFilter002() noexcept;
    virtual ~KastenFilter002();
    KastenFilter002(const KastenFilter002&) = delete;
    KastenFilter002& operator=(const KastenFilter002&) = delete;

    // Returns 1, or the code of the failed check with nothing written: -1 sizes differ (or a plane is missing),
    // -2 r < 1, -3 2r + 1 > columns - 2, -4 2r + 1 > rows - 2. Throws the int 2 when the buffers cannot be taken
    // and the monitor's id on cancel.
    virtual int KastenMittelung(int r, CI2Matrix* input, CI2Matrix* output);

    AblaufUeberwachung* Ueberwachung = nullptr; // optional; reports every output row after the first

protected:
    virtual int ParameterInitUndCheck();
    virtual int ParameterExit();
    virtual int ZeilenFilter0();
    virtual int ZeilenFilter1();
    virtual int ZeilenFilter2();
    virtual int ZeilenFilter3();

    float* ringRow(int inputRow) const noexcept {
        return ring_.get() + static_cast<ptrdiff_t>(inputRow % ringRows_) * columns_;
    }
    float* readRowSums() noexcept;
    void shiftColumns(const float* entering, const float* leaving) noexcept;
    void writeSpread(uint16_t* dst) const noexcept;

    CI2Matrix* input_ = nullptr;
    CI2Matrix* output_ = nullptr;
    int radius_ = 0;
    int rows_ = 0;
    int columns_ = 0;
    int window_ = 0;
    int readRow_ = 0;
    int writeRow_ = 0;
    int ringRows_ = 0;
    std::unique_ptr<float[]> ring_;
    std::unique_ptr<float[]> columnSums_;
};
