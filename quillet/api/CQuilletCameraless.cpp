// Work on images the caller already holds, on the library's own processing object.
#include <algorithm>
#include <vector>

#include "quillet/api/CQuillet.h"
#include "quillet/pipeline/ImageRecords.h"
#include "quillet/pipeline/ShadingReference.h"

// The processing of a stored raw image with the library's linearisation table (all zero, which is no
// table, until one is set): the processing object's result. The target record is a copy: pixels go
// through its plane pointers, the caller's record fields stay as they were.
int CQuillet::ProcessImage(QLET_IMAGE raw, QLET_PROCESS_PARA* process, QLET_IMAGE target) {
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(process, &intern);
    return getimgprocess()->ProcessImage(raw, intern, &lut_, target);
}

// Size, depth and kind of the image ProcessImage would give: 0 or the processing's code; 2 for a null info.
int CQuillet::GetImageInfo(QLET_IMAGE raw, QLET_PROCESS_PARA* process, QLET_IMAGE_INFO* info) {
    if (info == nullptr)
        return 2;
    PROCESS_PARA_INTERN intern{};
    kopierprocessingprm(process, &intern);
    getimgprocess();
    return ::GetImageInfo(raw, intern, info);
}

// The full forms of the shading computations; the shorter exports fill in their settings.
int CQuillet::ComputeShadingDataEx2(int a, int b, int c, int d, int e, int f, int g, int h, void* black,
                                    void* black2, void* white, int exposure, QLET_SHADING_DATA* data) {
    getimgprocess();
    return ::ComputeShadingDataEx2(a, b, c, d, e, f, g, h, black, black2, white, exposure, data);
}

// 2 for a null size.
int CQuillet::GetShadingDataSizeEx2(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, int* size,
                                    int* size2) {
    if (size == nullptr || size2 == nullptr)
        return 2;
    getimgprocess();
    return ::GetShadingDataSizeEx2(a, b, c, d, e, f, g, h, i, j, size, size2);
}

int CQuillet::BlemishSuche(QLET_IMAGE* image, QLET_BLEMISH_SEARCH search, QLET_BLEMISH_DATA* found,
                           QLET_BLEMISH_DATA* second, int capacity) {
    return getimgprocess()->BlemishSuche(image, search, found, second, capacity);
}

int CQuillet::BlemishSucheNLP(QLET_IMAGE** images, int count, QLET_BLEMISH_SEARCHNLP search,
                              QLET_BLEMISH_DATA* found, QLET_BLEMISH_DATA* second, int capacity) {
    return getimgprocess()->BlemishSucheNLP(images, count, search, found, second, capacity);
}

// A set stored under `kind` with QLET_SetBVParameter is applied to the processing object first; without one
// the processing interface's current values are used. The search's result.
int CQuillet::BlemishSucheEx(int kind, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* found,
                             QLET_BLEMISH_DATA* second, int capacity) {
    CImageProcessing* p = getimgprocess();
    int ni = 0, nd = 0;
    if (store_.prm_groesse(kind, &ni, &nd) == 0) {
        std::vector<int> ints(size_t(std::max(ni, 4)), 0);
        std::vector<double> doubles(size_t(std::max(nd, 12)), 0.0);
        store_.prm_lese(kind, ints.data(), &ni, doubles.data(), &nd);
        p->SetBVParameter(kind, ints.data(), doubles.data());
    }
    return p->BlemishSucheEx(kind, images, count, found, second, capacity);
}

int CQuillet::BlemishTextfile(int save, const char* path, const char* secondText, QLET_BLEMISH_DATA* list,
                              long size) {
    return getimgprocess()->BlemishTextfile(save, path, secondText, list, size);
}
