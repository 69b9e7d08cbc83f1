#pragma once

// Checked entry points shared by the free fast filters and their monitored forms.

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/FastFilterPasses.h"

namespace dlx::fastfilter {

// -1 when a plane is missing, has no pixels or the two differ in size; else 0.
inline int checkPair(const CI2Matrix* in, const CI2Matrix* out) noexcept {
    if (!in || !out || !in->sameSize(*out)) return -1;
    if (in->rows > 0 && in->columns > 0 && (!in->data || !out->data)) return -1;
    return 0;
}

inline PlaneRef ref(CI2Matrix* m) noexcept { return PlaneRef{m->data, m->rows, m->columns, m->columns}; }

int GaussBM(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);
int GaussBMSpalte(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);
int KastenBM(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);
int KastenBMSpalte(int r, CI2Matrix* in, CI2Matrix* out, const Reporter& rep);

}  // namespace dlx::fastfilter
