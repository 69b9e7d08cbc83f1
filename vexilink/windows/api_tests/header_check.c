/* The Windows form's header compiles as C, with the records' layout it states. */
#include "vexilink/windows/VexilinkWin.h"

#include <stddef.h>

_Static_assert(sizeof(Vexil_VERSION) == 148, "Vexil_VERSION");
_Static_assert(sizeof(void*) == sizeof(intptr_t), "pointer-sized user data");

static void onGeneral(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t low, uint32_t high) {
    (void)status, (void)user, (void)a, (void)b, (void)low, (void)high;
}

/* Called by the C++ test: the function types and the ids as C sees them. */
int vexilink_win_c_check(void) {
    Vexil_WIN_GEN_CALLBACK cb = onGeneral;
    Vexil_RES (*init)(Vexil_WIN_GEN_CALLBACK, void*) = Vexil_Init;
    Vexil_RES (*find)(uint32_t, uint32_t, int32_t*, uint64_t*) = Vexil_FindCameras;
    Vexil_RES (*unreg)(Vexil_WIN_GEN_CALLBACK, void*) = Vexil_UnRegisterGenCB;
    return cb != 0 && init != 0 && find != 0 && unreg != 0 && Vexil_ID_BUS_RESET == 0x42525354u &&
           offsetof(Vexil_ACQPARA, sequence) == 40;
}
