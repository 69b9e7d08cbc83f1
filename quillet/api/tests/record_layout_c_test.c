/* The records header compiled as C: the same sizes and offsets as seen from C++. */
#include "quillet/api/QuilletRecords.h"

/* Checked while compiling: a changed field type, order or packing stops the build here instead of
   letting C clients and the library read the same record differently. */
_Static_assert(sizeof(QLET_ACQUIS_PARA) == 1096, "QLET_ACQUIS_PARA");
/* An offset check also catches two changes that cancel each other out and leave the total size the
   same. */
_Static_assert(offsetof(QLET_ACQUIS_PARA, ExposureTicks) == 540, "ExposureTicks");
_Static_assert(offsetof(QLET_ACQUIS_PARA, SecondExposure) == 576, "SecondExposure");
_Static_assert(sizeof(QLET_PROCESS_PARA) == 744, "QLET_PROCESS_PARA");
_Static_assert(offsetof(QLET_PROCESS_PARA, RawFactor) == 176, "RawFactor");
_Static_assert(sizeof(QLET_IMAGE) == 592, "QLET_IMAGE");
_Static_assert(offsetof(QLET_IMAGE, MaxValue) == 72, "MaxValue");
_Static_assert(sizeof(QLET_BLOCK) == 28, "QLET_BLOCK");
_Static_assert(sizeof(QLET_ACQUIS_PARA_SCAN) == 576, "QLET_ACQUIS_PARA_SCAN");
_Static_assert(sizeof(QLET_ACQUIS_PARA_ASSEMBLE) == 592, "QLET_ACQUIS_PARA_ASSEMBLE");
_Static_assert(sizeof(QLET_SHADING_PARA) == 1624, "QLET_SHADING_PARA");
_Static_assert(sizeof(QLET_BLEMISH_SEARCH) == 616, "QLET_BLEMISH_SEARCH");
_Static_assert(sizeof(QLET_DispatchPosDiff) == 64, "QLET_DispatchPosDiff");
_Static_assert(sizeof(QLET_DispatchDIBImage) == 64, "QLET_DispatchDIBImage");
_Static_assert(sizeof(QLET_IMAGE_INFO_SCAN) == 556, "QLET_IMAGE_INFO_SCAN");
_Static_assert(sizeof(QLET_REQUEST) == 48, "QLET_REQUEST");

/* Sizes as the C compiler sees them, compared at run time with the C++ view. */
size_t qlet_c_record_size(int which) {
    /* The index is an agreement with the CAndCppAgree test, so both lists must change together.
       Cases 3 and 5 return the offset of a field, which covers the layout in front of it rather
       than the whole record. */
    switch (which) {
        case 0: return sizeof(QLET_ACQUIS_PARA);
        case 1: return sizeof(QLET_PROCESS_PARA);
        case 2: return sizeof(QLET_IMAGE);
        case 3: return offsetof(QLET_BLOCK, Value);
        case 4: return sizeof(QLET_PIEZO_CALIB);
        case 5: return offsetof(QLET_SHADING_DATA, ShadingMode);
        default: return 0;
    }
}
