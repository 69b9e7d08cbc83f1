/* The header compiles as C. */
#include "platform/vimage/vImage.h"

/* Counts a two-sample float row from C and returns 1 if 1.0 lands in the last bin. */
int vimage_c_caller_counts(void) {
    float px[2] = {0.0f, 1.0f};
    vImagePixelCount h[256];
    vImage_Buffer b = {px, 1, 2, sizeof px};
    return vImageHistogramCalculation_PlanarF(&b, h, 256, 0.0f, 1.0f, kvImageNoFlags) == kvImageNoError && h[255] == 1;
}
