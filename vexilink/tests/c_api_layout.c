/* The public header compiles as C, and C sees the record layout that C++ sees. */
#include "vexilink/VexilinkIdentities.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/vexilink.h"

#include <stddef.h>

/* These checks fail at compile time. The figures assume 8-byte pointers: Vexil_BUFFER, for
   instance, is an address of 8 bytes, a size of 4 and 4 of padding, 16 in all. */
_Static_assert(sizeof(Vexil_REQUEST) == 48, "Vexil_REQUEST");
_Static_assert(offsetof(Vexil_REQUEST, answer) == 32, "answer");
_Static_assert(offsetof(Vexil_REQUEST, timeout) == 40, "timeout");
_Static_assert(sizeof(Vexil_BUFFER) == 16, "Vexil_BUFFER");
_Static_assert(offsetof(Vexil_FRAME_FEATURES, entry) == 8, "features");
_Static_assert(offsetof(Vexil_FRAME_SEQUENCE, entry) == 4, "sequence");
_Static_assert(sizeof(Vexil_SEQUENCE_ENTRY) == 12, "sequence entry");
_Static_assert(offsetof(Vexil_ACQPARA, callback) == 24, "acqpara callback");
_Static_assert(offsetof(Vexil_ACQPARA, sequence) == 40, "acqpara sequence");
_Static_assert(sizeof(Vexil_VERSION) == 148, "Vexil_VERSION");
_Static_assert(sizeof(Vexil_CAMERA_VERSION) == 148, "Vexil_CAMERA_VERSION");
_Static_assert(sizeof(Vexil_INTERNAL_INFO) == 52, "Vexil_INTERNAL_INFO");
_Static_assert(sizeof(Vexil_DataReqInf_Inf_RESPONSE) == 16, "DataReqInf");
_Static_assert(offsetof(Vexil_DataReqInf_Inf_RESPONSE, dataId) == 4, "DataReqInf.dataId");
_Static_assert(offsetof(Vexil_DataReqInf_Inf_RESPONSE, blockSize) == 12, "DataReqInf.blockSize");
/* The OUI fills the top 24 bits, the model the next 24 and the serial the low 16: 0xFFFFFF,
   0x3FFFFF and 0 join to 0xFFFFFF3FFFFF0000. */
_Static_assert(VLK_MAKE_GUID(VLK_OUI_UNREGISTERED, VLK_MODEL_ORVANTA_T159, 0) == 0xFFFFFF3FFFFF0000ull, "guid");
_Static_assert(C1394_ADDR_START_LARGE_CMD == 0xA00000000130ull, "large command register");

typedef struct {
    unsigned a;
    unsigned short b, c;
    unsigned char d[8];
} c_guid;
/* Selector 4 below reads the last entry, so an initialiser that shifted the entries before it
   would show there. */
static const c_guid kClasses[VLK_NUMBER_OF_WGUIDS] = {VLK_WGUIDS_INIT};

/* The case numbers are matched by hand with the calls in CSeesTheSameLayout; an unknown one gives
   0. */
size_t vexilink_c_layout(int which) {
    switch (which) {
    case 0:
        return sizeof(Vexil_REQUEST);
    case 1:
        return offsetof(Vexil_ACQPARA, sequence);
    case 2:
        return sizeof(Vexil_INTERNAL_INFO);
    case 3:
        return offsetof(Vexil_DataReqInf_Inf_RESPONSE, blockSize);
    case 4:
        return kClasses[VLK_NUMBER_OF_WGUIDS - 1].a;
    default:
        return 0;
    }
}

/* The allocators and Vexil_CanHandle are callable from C. */
int vexilink_c_calls(void) {
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(2);
    if (!f)
        return -1;
    f->count = 2;
    f->entry[1].id = 1;
    Vexil_Free(f);
    /* Vexil_CanHandle gives 0 or 1, so the -1 above stays distinct as the sign of a failed
       allocation. */
    return Vexil_CanHandle(VLK_MAKE_GUID(VLK_OUI_MAKER, VLK_MODEL_ORVANTA_T121, 1));
}
