#include "dravolinex/interpolation/BMFarbinterpolation034.h"

#include "dravolinex/foundation/Errors.h"

#include <new>

int BMFarbinterpolation034::ParameterInitUndCheck() {
    if (const int rc = BMFarbinterpolation014::ParameterInitUndCheck(); rc != 0)
        return rc;
    try {
        for (auto& b : quotientZeilen_)
            if (b.size() != size_t(outColumns_)) {
                b.clear();
                b.shrink_to_fit();
                b.resize(size_t(outColumns_));
            }
    } catch (const std::bad_alloc&) {
        return dlx::kErrNoMemory;
    }
    for (int k = 0; k < 4; ++k)
        rolle_[k] = quotientZeilen_[k].data();
    return 0;
}

void BMFarbinterpolation034::RotBlauPass() {
    RunPass([this] { QuotientenStartT<BMFarbinterpolation034>(); }, [this] { RotBlauZeile(); }, false);
}

void BMFarbinterpolation034::Abschluss() {
    ParameterExit();
}

void BMFarbinterpolation034::RotBlauZeile() {
    QuotientenZeileT<BMFarbinterpolation034>();
}

void BMFarbinterpolation034::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation034>();
}

void BMFarbinterpolation034::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation034>();
}
