#include "dravolinex/interpolation/BMFarbinterpolation031.h"

namespace curv = dlx::curvature;

BMFarbinterpolation031::BMFarbinterpolation031() {
    Passanzahl = 2 * PikIterationen + 3;
    zeitEintraege_ = false;
}

int BMFarbinterpolation031::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    RunPass([this] { GruenAktivitaetZeile(); }, false);
    RunPass([this] { GruenPikMarkierungZeile(); }, false);
    GruenPikStufe();
    RotBlauPass();
    RotBlauPikStufe();
    Abschluss();
    return 0;
}

// The marks of pass 1 serve both iterations; the alternate plane starts at 257.
void BMFarbinterpolation031::GruenPikStufe() {
    PikZaehler = 0;
    hilfsbild2_.Fill(257);
    for (int it = 0; it < PikIterationen; ++it) {
        SelectPeakPlanes(false);
        RunPass([this] { GruenPikIterationZeile(); }, false);
        ++PikZaehler;
    }
}

void BMFarbinterpolation031::GruenAktivitaetZeile() {
    GruenAktivitaetZeileT<BMFarbinterpolation031>();
}

//   pass 1, at R and B: mark := min(|G[-1] + G[+1] - 2G|, |G[-T] + G[+T] - 2G|)
void BMFarbinterpolation031::GruenPikMarkierungZeile() {
    const ptrdiff_t T = outColumns_, o = OutOffset();
    const uint16_t* g = green_->data + o;
    uint16_t* mark = hilfsbild1_->data + o;
    for (int i = 0, n = Cells(); i < n; ++i) {
        const ptrdiff_t tl = 2 * ptrdiff_t(i), br = tl + T + 1;
        mark[tl] = curv::Store(std::min(curv::Kruemmung1(g + tl, 1), curv::Kruemmung1(g + tl, T)));
        mark[br] = curv::Store(std::min(curv::Kruemmung1(g + br, 1), curv::Kruemmung1(g + br, T)));
    }
}

void BMFarbinterpolation031::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation031>();
}

void BMFarbinterpolation031::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation031>();
}
