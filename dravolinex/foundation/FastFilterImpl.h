#pragma once

// Checked entry points shared by the free fast filters and their monitored forms.

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/FastFilterPasses.h"
#include "dravolinex/foundation/OwnedPlane.h"

#include <cstring>

namespace dlx::fastfilter {

// -1 when a plane is missing, has no pixels or the two differ in size; else 0.
inline int checkPair(const CI2Matrix* in, const CI2Matrix* out) noexcept {
    if (!in || !out || !in->sameSize(*out))
        return -1;
    if (in->rows > 0 && in->columns > 0 && (!in->data || !out->data))
        return -1;
    return 0;
}

inline PlaneRef ref(CI2Matrix* m) noexcept {
    return PlaneRef{m->data, m->rows, m->columns, m->columns};
}

// A copy of the input when input and output share their buffer, for passes that read samples after writing
// others: the result is then as if the planes were separate.
struct AliasGuard {
    Plane16 copy;
    CI2Matrix* source;
    AliasGuard(CI2Matrix* in, const CI2Matrix* out) : source(in) {
        if (in->data == out->data && in->pixelCount() > 0) {
            copy = Plane16(in->rows, in->columns);
            std::memcpy(copy->data, in->data, in->pixelCount() * sizeof(uint16_t));
            source = copy.get();
        }
    }
};

int GaussBM(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);
int GaussBMSpalte(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);
int KastenBM(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);
int KastenBMSpalte(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);

} // namespace dlx::fastfilter
