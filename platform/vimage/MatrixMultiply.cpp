// The planar float matrix multiply. Each output plane j is the sum over the source planes i of
// (src_i + pre_i) * m[i][j] (+ post_j), so a row of the matrix belongs to a source plane. A pixel's
// sources are gathered first so that the planes may be worked on in place.

#include "platform/vimage/VImageInternal.h"

using vimage::row;

namespace {
constexpr uint32_t kMaxPlanes = 16;
}

extern "C" {

vImage_Error vImageMatrixMultiply_PlanarF(const vImage_Buffer* srcs[], const vImage_Buffer* dests[], uint32_t srcPlanes,
                                          uint32_t destPlanes, const float matrix[], const float* preBias,
                                          const float* postBias, vImage_Flags flags) {
    if (!srcs || !dests || !matrix)
        return kvImageNullPointerArgument;
    if (srcPlanes == 0 || destPlanes == 0 || srcPlanes > kMaxPlanes || destPlanes > kMaxPlanes)
        return kvImageInvalidParameter;
    if (const vImage_Error e = vimage::checkDest(dests[0], sizeof(float), flags))
        return e;
    const vImage_Buffer& region = *dests[0];
    for (uint32_t j = 1; j < destPlanes; ++j)
        if (const vImage_Error e = vimage::checkSource(dests[j], region, sizeof(float)))
            return e;
    for (uint32_t i = 0; i < srcPlanes; ++i)
        if (const vImage_Error e = vimage::checkSource(srcs[i], region, sizeof(float)))
            return e;
    float pre[kMaxPlanes], post[kMaxPlanes];
    for (uint32_t i = 0; i < srcPlanes; ++i)
        pre[i] = preBias ? preBias[i] : 0.0f;
    for (uint32_t j = 0; j < destPlanes; ++j)
        post[j] = postBias ? postBias[j] : 0.0f;
    const float* in[kMaxPlanes];
    float* out[kMaxPlanes];
    for (vImagePixelCount y = 0; y < region.height; ++y) {
        for (uint32_t i = 0; i < srcPlanes; ++i)
            in[i] = row<const float>(*srcs[i], y);
        for (uint32_t j = 0; j < destPlanes; ++j)
            out[j] = row<float>(*dests[j], y);
        if (srcPlanes == 3 && destPlanes == 3 && !preBias && !postBias) {
            // The colour matrix of the capture application: unrolled, the same sums in the same order.
            const float* m = matrix;
            for (vImagePixelCount x = 0; x < region.width; ++x) {
                const float s0 = in[0][x], s1 = in[1][x], s2 = in[2][x];
                out[0][x] = s0 * m[0] + s1 * m[3] + s2 * m[6];
                out[1][x] = s0 * m[1] + s1 * m[4] + s2 * m[7];
                out[2][x] = s0 * m[2] + s1 * m[5] + s2 * m[8];
            }
            continue;
        }
        float s[kMaxPlanes];
        for (vImagePixelCount x = 0; x < region.width; ++x) {
            for (uint32_t i = 0; i < srcPlanes; ++i)
                s[i] = in[i][x] + pre[i];
            for (uint32_t j = 0; j < destPlanes; ++j) {
                float sum = 0.0f;
                for (uint32_t i = 0; i < srcPlanes; ++i)
                    sum += s[i] * matrix[i * destPlanes + j];
                out[j][x] = sum + post[j];
            }
        }
    }
    return kvImageNoError;
}

} // extern "C"
