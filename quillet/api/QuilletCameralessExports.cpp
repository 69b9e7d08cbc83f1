// The exports that work without a camera: scan assembly, processing of stored images, shading data, defect
// searches and lists, the colour matrix.
#include "quillet/api/ApiFrame.h"
#include "quillet/api/CQuillet.h"
#include "quillet/api/Quillet.h"

using qlet_frame::library;

extern "C" {

// Hands the library a local copy of the caller's record, brought into the form for the stored API
// version. If takeRecords refuses the record the result is 2 and the library is not called. The
// target is passed on exactly as received, without a check here.
QLET_EXPORT QLET_RES QLET_ScanAssembleStep(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE* target) {
    return qlet_guarded([&] {
        // Read once, so that copying and gating follow the same version even if another thread
        // calls QLET_SetApiVersion in between.
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA_ASSEMBLE copy;
        if (qlet_frame::takeRecords(version, record, copy) != 0)
            return 2;
        // Must stand between takeRecords, which fills the copy it works on, and the library call,
        // which reads it.
        qlet_frame::gateAssembleImages(copy, version);
        return library().ScanAssembleStep(&copy, target);
    });
}

// The result of the library call is dropped, so a caller gets 0 whatever happened and cannot use
// it to detect a failed end.
QLET_EXPORT QLET_RES QLET_ScanAssembleEnd(QLET_IMAGE* target) {
    qlet_guarded([&] { return library().ScanAssembleEnd(target); });
    return 0;
}

// Prepares the record with the same steps as QLET_ScanAssembleStep, so a record that one refuses
// in takeRecords is refused by the other too. `info` is not checked here.
QLET_EXPORT QLET_RES QLET_GetImageInfoScanAssemble(QLET_ACQUIS_PARA_ASSEMBLE* record, QLET_IMAGE_INFO* info) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_ACQUIS_PARA_ASSEMBLE copy;
        if (qlet_frame::takeRecords(version, record, copy) != 0)
            return 2;
        qlet_frame::gateAssembleImages(copy, version);
        return library().GetImageInfoScanAssemble(&copy, info);
    });
}

// Checks the raw image, then the target, then the processing record: 2 at the first null one.
QLET_EXPORT QLET_RES QLET_ProcessImage(QLET_IMAGE* raw, QLET_PROCESS_PARA* process, QLET_IMAGE* target) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_IMAGE in, out;
        QLET_PROCESS_PARA proc;
        // The order of the pairs sets the order of the checks, which is not the parameter order:
        // the target comes before the processing record.
        if (qlet_frame::takeRecords(version, raw, in, target, out, process, proc) != 0)
            return 2;
        // Both images are the local copies. A field the library changes in `out` itself is not
        // carried back to the caller's target record.
        return library().ProcessImage(in, &proc, out);
    });
}

// The image is taken before the processing record, and either one refused gives 2. `info` goes to
// the library as it is.
QLET_EXPORT QLET_RES QLET_GetImageInfo(QLET_IMAGE* raw, QLET_PROCESS_PARA* process, QLET_IMAGE_INFO* info) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_IMAGE in;
        QLET_PROCESS_PARA proc;
        if (qlet_frame::takeRecords(version, raw, in, process, proc) != 0)
            return 2;
        return library().GetImageInfo(in, &proc, info);
    });
}

// The shorter shading forms repeat their third and fourth settings in the fifth and sixth place.
QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx4(int a, int b, int c, int d, int e, int f, int g, int h,
                                                QLET_BLACK_SHADING_IMAGE* black, QLET_BLACK_SHADING_IMAGE* black2,
                                                QLET_WHITE_SHADING_IMAGE* white, int exposure,
                                                QLET_SHADING_DATA* data) {
    // The four shorter forms all end here, so this one guard serves them too. Mind the numbering:
    // the exported Ex4 calls the library's Ex2.
    return qlet_guarded(
        [&] { return library().ComputeShadingDataEx2(a, b, c, d, e, f, g, h, black, black2, white, exposure, data); });
}

QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx3(int a, int b, int c, int d, int e, QLET_BLACK_SHADING_IMAGE* black,
                                                QLET_BLACK_SHADING_IMAGE* black2, QLET_WHITE_SHADING_IMAGE* white,
                                                int exposure, QLET_SHADING_DATA* data) {
    // Settings 1, 2, 3, 4, 5 become 1, 2, 3, 4, 3, 4, 5, 0: `e` moves to the seventh place because
    // the repeated pair takes the fifth and sixth.
    return QLET_ComputeShadingDataEx4(a, b, c, d, c, d, e, 0, black, black2, white, exposure, data);
}

QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx2(int a, int b, int c, int d, QLET_BLACK_SHADING_IMAGE* black,
                                                QLET_BLACK_SHADING_IMAGE* black2, QLET_WHITE_SHADING_IMAGE* white,
                                                int exposure, QLET_SHADING_DATA* data) {
    // Settings 1, 2, 3, 4 become 1, 2, 3, 4, 3, 4, 0, 0, the same call as Ex3 with `e` = 0.
    return QLET_ComputeShadingDataEx4(a, b, c, d, c, d, 0, 0, black, black2, white, exposure, data);
}

QLET_EXPORT QLET_RES QLET_ComputeShadingDataEx(int a, QLET_BLACK_SHADING_IMAGE* black,
                                               QLET_BLACK_SHADING_IMAGE* black2, QLET_WHITE_SHADING_IMAGE* white,
                                               int exposure, QLET_SHADING_DATA* data) {
    // Only the first setting is the caller's; the second is 0 and the third to sixth are 1, which
    // keeps the repeated pair equal.
    return QLET_ComputeShadingDataEx4(a, 0, 1, 1, 1, 1, 0, 0, black, black2, white, exposure, data);
}

QLET_EXPORT QLET_RES QLET_ComputeShadingData(QLET_BLACK_SHADING_IMAGE* black, QLET_BLACK_SHADING_IMAGE* black2,
                                             QLET_WHITE_SHADING_IMAGE* white, int exposure, QLET_SHADING_DATA* data) {
    // Gives the same call as QLET_ComputeShadingDataEx with `a` = 0.
    return QLET_ComputeShadingDataEx4(0, 0, 1, 1, 1, 1, 0, 0, black, black2, white, exposure, data);
}

QLET_EXPORT QLET_RES QLET_GetShadingDataSizeEx4(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j,
                                                int* size, int* size2) {
    // Takes ten settings where the computation takes eight, so the two argument lists cannot be
    // swapped place for place. Here too the exported Ex4 calls the library's Ex2.
    return qlet_guarded([&] { return library().GetShadingDataSizeEx2(a, b, c, d, e, f, g, h, i, j, size, size2); });
}

QLET_EXPORT QLET_RES QLET_GetShadingDataSizeEx3(int a, int b, int c, int d, int e, int f, int g, int* size,
                                                int* size2) {
    // Settings 1 to 7 become 1, 2, 3, 4, 3, 4, 5, 6, 7, 0; the last three move two places on to
    // make room for the repeated pair.
    return QLET_GetShadingDataSizeEx4(a, b, c, d, c, d, e, f, g, 0, size, size2);
}

QLET_EXPORT QLET_RES QLET_GetShadingDataSizeEx2(int a, int b, int c, int d, int e, int f, int* size, int* size2) {
    // Settings 1 to 6 become 1, 2, 3, 4, 3, 4, 5, 6, 0, 0, the same call as Ex3 with `g` = 0.
    return QLET_GetShadingDataSizeEx4(a, b, c, d, c, d, e, f, 0, 0, size, size2);
}

QLET_EXPORT QLET_RES QLET_GetShadingDataSize(int a, int b, int c, int* size, int* size2) {
    // `b` and `c` go to the seventh and eighth place, not the second and third: 5, 6, 7 becomes 5,
    // 0, 1, 1, 1, 1, 6, 7, 0, 0.
    return QLET_GetShadingDataSizeEx4(a, 0, 1, 1, 1, 1, b, c, 0, 0, size, size2);
}

// Checks the image, then the search record.
QLET_EXPORT QLET_RES QLET_BlemishSuche(QLET_IMAGE* image, QLET_BLEMISH_SEARCH* search, QLET_BLEMISH_DATA* found,
                                       QLET_BLEMISH_DATA* second, int capacity) {
    return qlet_guarded([&] {
        const int version = qlet_frame::myApiVersion.load();
        QLET_IMAGE img;
        QLET_BLEMISH_SEARCH s;
        if (qlet_frame::takeRecords(version, image, img, search, s) != 0)
            return 2;
        // Image and search record are local copies, while both result lists and the capacity are
        // the caller's own, passed on unchecked.
        return library().BlemishSuche(&img, s, found, second, capacity);
    });
}

// The search record arrives by value, so it needs no null check. Unlike QLET_BlemishSuche, this
// form does not consult the API version or copy the images.
QLET_EXPORT QLET_RES QLET_BlemishSucheNLP(QLET_IMAGE** images, int count, QLET_BLEMISH_SEARCHNLP search,
                                          QLET_BLEMISH_DATA* found, QLET_BLEMISH_DATA* second, int capacity) {
    return qlet_guarded([&] { return library().BlemishSucheNLP(images, count, search, found, second, capacity); });
}

// `kind` is not checked here; the image list goes on as the caller's own pointers, with no version
// gating.
QLET_EXPORT QLET_RES QLET_BlemishSucheEx(int kind, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* found,
                                         QLET_BLEMISH_DATA* second, int capacity) {
    return qlet_guarded([&] { return library().BlemishSucheEx(kind, images, count, found, second, capacity); });
}

// The list's Length counts bytes; the size handed on is its word count. 2 for a null list.
QLET_EXPORT QLET_RES QLET_WriteBlemishTextfile(const char* path, const char* secondText, QLET_BLEMISH_DATA* list) {
    return qlet_guarded([&] {
        // Has to come first, because the call below reads the list's Length.
        if (list == nullptr)
            return 2;
        // The leading 1 selects writing, where the read export passes 0. A Length of 10 bytes
        // hands on 5 words; an odd 11 also gives 5.
        return library().BlemishTextfile(1, path, secondText, list, long(list->Length / 2));
    });
}

QLET_EXPORT QLET_RES QLET_ReadBlemishTextfile(const char* path, const char* secondText, QLET_BLEMISH_DATA* list,
                                              int size) {
    // The size is the caller's argument, passed on without halving, and the list's own Length is
    // not looked at. A null list is not turned away here as it is when writing.
    return qlet_guarded([&] { return library().BlemishTextfile(0, path, secondText, list, size); });
}

QLET_EXPORT QLET_RES QLET_ComputeColorMatrix9(int chart, double (*reference)[3], double (*measured)[3], int n,
                                              int whitePatch, int monitor, QLET_XYZ_TO_RGBOUT* matrix,
                                              QLET_COLOR_QUALITY* quality) {
    return qlet_guarded([&] {
        // The arguments keep their order and are passed on unchecked, so `n` must fit the rows of
        // three doubles in both arrays.
        return library().ComputeColorMatrix9(chart, reference, measured, n, whitePatch, monitor, matrix, quality);
    });
}

// No argument tells the room in `xyz`, so nothing here can compare it with what the chart needs.
QLET_EXPORT QLET_RES QLET_Get_StandardXYZMatrix(int chart, double (*xyz)[3], int* n, int* whitePatch) {
    return qlet_guarded([&] { return library().Get_StandardXYZMatrix(chart, xyz, n, whitePatch); });
}

} // extern "C"
