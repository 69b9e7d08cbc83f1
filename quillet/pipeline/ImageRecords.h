#pragma once
// What a step list will produce, whether an online acquisition can take a new list, and the software
// region cut out of a finished image.

#include "quillet/api/QuilletRecords.h"
#include "quillet/pipeline/ProcessParaIntern.h"

// The pipeline's result codes (the camera control library's): success, a general failure, a bad argument.
constexpr int kResultOk = 0;
constexpr int kResultGeneral = 1;
constexpr int kResultBad = 2;

// Error bits of the step list count.
constexpr int kStepListOrder = 1;    // steps in a forbidden order, or repeated
constexpr int kStepListNoData = 2;   // a step whose data is missing
constexpr int kStepListDibLast = 4;  // the DIB step is not the last

int kanaele(const PROCESS_PARA_INTERN* prm, int* rawSteps, int* interpolations, int* colourSteps, int* dibSteps,
            bool checkData);
int GetImgInfo(long width, long height, long bits, long type, const PROCESS_PARA_INTERN* prm,
               QLET_IMAGE_INFO* info);
int GetImageInfo(QLET_IMAGE image, PROCESS_PARA_INTERN prm, QLET_IMAGE_INFO* info);
int vergl_online(const PROCESS_PARA_INTERN* running, const PROCESS_PARA_INTERN* next);
int calculateSoftwareRoi(QLET_IMAGE* image, int factorX, int factorY, QLET_IMAGE_PART region);
