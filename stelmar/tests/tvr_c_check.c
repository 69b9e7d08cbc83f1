/* The public headers compile as C; the records' offsets that callers rely on, checked from C. */
#include "stelmar/StelmarTypes.h"
#include "stelmar/tvr.h"

#include <stddef.h>

_Static_assert(offsetof(tvrCameraTypeSummary, colour) == 80, "colour flag at 80");
_Static_assert(offsetof(tvrPiezoCalibSet, positions) == 44, "positions at 44");
_Static_assert(sizeof(((tvrAcquisParams*)0)->imageRefcon) == sizeof(void*), "pointer-sized refcon");

int stelmar_c_check(void) {
    tvrAcquisParams p = {{'V', '0', '0', '1'}, sizeof p, 0, TVR_MODE_FULL, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         NULL, NULL, NULL, NULL};
    return (int)p.size + stelmar_type_count();
}
