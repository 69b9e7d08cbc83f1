#pragma once
// The pipeline's own copy of the leading part of QLET_PROCESS_PARA, field by field in the same order.

#include <cstdint>

#include "quillet/api/QuilletRecords.h"
#include "quillet/pipeline/ColourMatrix.h"

constexpr int kMaxSteps = 20;

struct PROCESS_PARA_INTERN {
    uint32_t ProcessList[kMaxSteps];
    QLET_SHADING_DATA* pShadingData;
    QLET_BLEMISH_DATA* pBlemishData;
    Matrix* pMatrix18;     // count must be 18
    double* pColorMatrix;  // 3 x 3, row by row
    void* pTable1;
    void* pTable2;
    void* pTable3;  // takes the public record's second table pointer
    QLET_IMAGE_PART ImagePart;
    QLET_IMAGE_PART SoftwarePart;
    double RawFactor[4];
    double ColorGain[3];
};

// The step that makes the display image (DIB).
constexpr uint32_t kDibStep = 34;

// Whether the step list holds the step before its end (a 0 or its last slot).
inline bool holdsStep(const PROCESS_PARA_INTERN& proc, uint32_t step) {
    for (int k = 0; k < kMaxSteps && proc.ProcessList[k] != 0; ++k) {
        if (proc.ProcessList[k] == step)
            return true;
    }
    return false;
}

// Does nothing when either record is missing.
void kopierprocessingprm(const QLET_PROCESS_PARA* source, PROCESS_PARA_INTERN* target);
