#pragma once

#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// The same-colour Gauss and box filters as operations of one object that reports progress to a monitor while
// it works, so that the monitor's progress function can cancel a long run, and a column box mean that drops
// the extremes of each window. Every filter operation first sets the monitor's pixels per unit (10000 for the
// Gauss, 20000 for the box operations), then checks its arguments, and reports each finished row of a row pass
// with the column count and each finished column of a column pass with the row count. A cancel leaves the
// operation as the monitor's id thrown as an int, with the output partly written and every work buffer freed.
// Results and argument codes are those of the free fast filters (FastFilter.h). One object serves one caller at
// a time.
class DLX_API SchnelleFilterBMmitAbbruch {
public:
    // The monitor is borrowed, never deleted; it may be null only for the trimmed column mean.
    explicit SchnelleFilterBMmitAbbruch(AblaufUeberwachung* monitor) noexcept;
    virtual ~SchnelleFilterBMmitAbbruch();

    virtual int SchnelleGaussMittelungBM(int r, CI2Matrix* input, CI2Matrix* output);
    virtual int SchnelleGaussMittelungBMSpalte(int r, CI2Matrix* input, CI2Matrix* output);
    // Progress units of one pass over an a x b plane: (a * b) / send interval (the radius is not used).
    virtual int GetMaxSendCount_SGM(int radius, int a, int b);
    virtual int GetMaxSendCount_SKM(int radius, int a, int b);
    virtual int SchnelleKastenMittelungBM(int r, CI2Matrix* input, CI2Matrix* output);
    virtual int SchnelleKastenMittelungBMSpalte(int r, CI2Matrix* input, CI2Matrix* output);
    // Column mean of each colour over 2r + 1 mirrored samples without the window's smallest and largest
    // entry. Near the ends of a column, where the window holds mirrored copies, an extreme that occurs more
    // than once is removed twice (and the divisor shrinks by one); where nothing would be left to average
    // (radius 1 with a doubled extreme) the plain window mean is written. 0; -1 sizes differ; -2 r < 1;
    // -4 r > rows / 4 - 4. Input and output may be the same plane.
    virtual int SchnelleKastenMittelungOhneMinMaxBMSpalte(int r, CI2Matrix* input, CI2Matrix* output);

    AblaufUeberwachung* Ueberwachung; // not owned
    int32_t SGM_SendCountIntervall = 10000;
    int32_t SKM_SendCountIntervall = 20000;
};
