/*
 * Copies acquisition requests so that they outlive the caller's records, and picks a smear
 * correction type. CPseudolive::setzen runs a request through a local CAcquisPara, then keeps it
 * with its processing values, image pointers and callback; clearPending lets the next one in.
 * CSmearCorr needs setzgroessen first, because choose compares the region with the stored sizes;
 * setzacq records the result, testacq just reports it.
 */
#include "quillet/api/CPseudolive.h"

#include <algorithm>
#include <cstring>
#include <new>

CAcquisPara::CAcquisPara() {
    setzpointer();
}

// Has to follow each assignment of para: the plain struct copy brings along the source's list
// pointer, which names blocks outside this object.
void CAcquisPara::setzpointer() {
    for (int i = 0; i < kAcqParaBlocks; ++i)
        pointers[i] = &blocks[i];
    para.AcqCtrl.pBlockPointerList = pointers;
}

void CAcquisPara::setzen(const CAcquisPara* other) {
    if (other == nullptr || other == this)
        return;
    para = other->para;
    std::memcpy(blocks, other->blocks, sizeof blocks);
    setzpointer();
}

int CAcquisPara::setzen(const QLET_ACQUIS_PARA* acq) {
    if (acq == nullptr)
        return 1;
    QLET_BLOCK** source = acq->AcqCtrl.pBlockPointerList;
    para = *acq;
    setzpointer();
    // A record naming 30 blocks is cut to 21, and the cut alone is no error.
    para.AcqCtrl.NumberOfBlocks = std::min<uint32_t>(acq->AcqCtrl.NumberOfBlocks, kAcqParaBlocks);
    std::memset(blocks, 0, sizeof blocks);
    if (source == nullptr)
        return para.AcqCtrl.NumberOfBlocks == 0 ? 0 : 1;
    int result = 0;
    for (uint32_t i = 0; i < para.AcqCtrl.NumberOfBlocks; ++i) {
        if (source[i] == nullptr)
            result = 1; // not copied: the slot stays zero
        else
            blocks[i] = *source[i];
    }
    return result;
}

CPseudolive::CPseudolive() = default;

int CPseudolive::setzen(const QLET_ACQUIS_PARA& request, const PROCESS_PARA_INTERN& processing, QLET_IMAGE** imageList,
                        unsigned imageCount, QLET_IMAGE_CALLBACK cb, void* userData) {
    if (pending_)
        return 20;
    // A refused request must not start later: it is checked before anything is kept.
    CAcquisPara copy;
    if (copy.setzen(&request) != 0)
        return 1;
    if (imageCount != count || !images) {
        std::unique_ptr<QLET_IMAGE*[]> fresh(imageCount != 0 ? new (std::nothrow) QLET_IMAGE*[imageCount] : nullptr);
        if (imageCount != 0 && !fresh)
            return 1;
        images = std::move(fresh);
        count = imageCount;
    }
    // No refusal follows from here on, so a refused request has left the members untouched. The
    // assignment points the block list at acq's own slots, not at those of the local copy.
    acq = copy;
    proc = processing;
    // Just the pointers are kept; the images they name are not copied.
    for (unsigned i = 0; i < imageCount; ++i)
        images[i] = imageList != nullptr ? imageList[i] : nullptr;
    callback = cb;
    user = userData;
    pending_ = true;
    return 0;
}

void CPseudolive::setzlut(const QLET_LUT* lut) {
    if (lut == nullptr)
        return;
    uint64_t head = 0;
    std::memcpy(&head, lut, sizeof head);
    lutHead = head;
    // The table is not copied either and has to stay valid for as long as lutTable is used.
    lutTable = lut->pValues;
}

void CSmearCorr::setzgroessen(long fullWidthValue, long fullHeightValue, long widthValue, long heightValue,
                              long columns1, long columns2) {
    fullWidth = fullWidthValue;
    fullHeight = fullHeightValue;
    width = widthValue;
    height = heightValue;
    columnCount1 = columns1;
    columnCount2 = columns2;
}

int CSmearCorr::choose(int cameraType, int modeValue, int overScanValue, const QLET_IMAGE_PART* region) const {
    if (modeValue != QLET_ACQUIS_MODE_SMEAR_CORR)
        return 0;
    if (cameraType == 16)
        return 3;
    if (region == nullptr || (cameraType != 5 && cameraType != 7 && cameraType != 19))
        return 0;
    // With width 100 and height 80 stored, an undivided 100 by 80 region at 0,0 gives type 1 when
    // over-scan is off.
    if (region->Divisor != 1 || region->X != 0 || region->Y != 0)
        return 0;
    if (overScanValue == 0 && region->Width == width && region->Height == height)
        return 1;
    if (overScanValue != 0 && region->Width == fullWidth && region->Height == fullHeight)
        return 2;
    return 0;
}

void CSmearCorr::setzacq(int cameraType, int* modeValue, int* overScanValue, const QLET_IMAGE_PART* region) {
    if (modeValue == nullptr || overScanValue == nullptr)
        return;
    mode = *modeValue;
    overScan = *overScanValue;
    // Chosen before the caller's mode is rewritten below: given the single-shot mode, choose would
    // answer 0.
    type = choose(cameraType, *modeValue, *overScanValue, region);
    if (*modeValue == QLET_ACQUIS_MODE_SMEAR_CORR)
        *modeValue = QLET_ACQUIS_MODE_SINGLE_SHOT;
    if (type == 1) {
        columnValue1 = 32;
        columnValue2 = 22;
    } else if (type == 2) {
        columnValue1 = 0;
        columnValue2 = 0;
    }
    if (type == 1 || type == 2) {
        overScan = 1;
        *overScanValue = 1;
    }
}

int CSmearCorr::testacq(int cameraType, int modeValue, int, const QLET_IMAGE_PART* region, int* modeOut) const {
    if (modeOut != nullptr)
        *modeOut = modeValue == QLET_ACQUIS_MODE_SMEAR_CORR ? QLET_ACQUIS_MODE_SINGLE_SHOT : modeValue;
    return choose(cameraType, modeValue, overScan, region);
}
