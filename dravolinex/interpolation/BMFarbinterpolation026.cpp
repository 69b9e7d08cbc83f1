#include "dravolinex/interpolation/BMFarbinterpolation026.h"

#include "dravolinex/interpolation/InterpolationParameterIndex.h"

namespace di = dlx::interp;

BMFarbinterpolation026::BMFarbinterpolation026() {
    Passanzahl = 8;
}

int BMFarbinterpolation026::SetParameter(int* ints, double* doubles) {
    if (ints)
        PikSchwelle = ints[di::kInterpCurvatureSetting];
    if (doubles) {
        PikGewicht = doubles[di::kInterpDouble030];
        pikGewichtF_ = float(PikGewicht);
    }
    return 1;
}

int BMFarbinterpolation026::GetParameter(int* ints, double* doubles) {
    if (ints)
        ints[di::kInterpCurvatureSetting] = PikSchwelle;
    if (doubles)
        doubles[di::kInterpDouble030] = PikGewicht;
    return 1;
}

// The caller's planes are the sources of an even iteration and the destinations of an odd one; the alternates
// are the second work plane for green and blue and the first for red.
void BMFarbinterpolation026::SelectPeakPlanes(bool colours) {
    CI2Matrix* own[3] = {green_, red_, blue_};
    CI2Matrix* alt[3] = {hilfsbild2_.get(), hilfsbild1_.get(), hilfsbild2_.get()};
    const bool even = PikZaehler % 2 == 0;
    for (int k = colours ? 1 : 0; k < (colours ? 3 : 1); ++k) {
        pikQuelle_[k] = even ? own[k] : alt[k];
        pikZiel_[k] = even ? alt[k] : own[k];
    }
}

void BMFarbinterpolation026::GruenPikStufe() {
    PikZaehler = 0;
    hilfsbild2_.Fill(65535);
    for (int it = 0; it < PikIterationen; ++it) {
        SelectPeakPlanes(false);
        RunPass([this] { GruenPikIterationZeile(); }, false);
        Eintrag(4 + it, "Gruen Pik-Iteration");
        ++PikZaehler;
    }
}

void BMFarbinterpolation026::RotBlauPass() {
    RunPass([this] { RotBlauZeile(); }, false);
}

void BMFarbinterpolation026::RotBlauPikStufe() {
    PikZaehler = 0;
    hilfsbild1_.Fill(257);
    hilfsbild2_.Fill(257);
    for (int it = 0; it < PikIterationen; ++it) {
        SelectPeakPlanes(true);
        RunPass([this] { RotBlauPikIterationZeile(); }, false);
        Eintrag(7 + it, "Rot-Blau Pikiteration");
        ++PikZaehler;
    }
}

void BMFarbinterpolation026::Abschluss() {
    RandSpiegelung(1, 1, 1, 1);
    ParameterExit();
}

int BMFarbinterpolation026::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    ZeitTabelle->Reset();
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    ZeitTabelle->AddEintrag(0, "Start BMI");
    RunPass([this] { GruenKruemmungsZeile(); }, false);
    ZeitTabelle->AddEintrag(1, "Gruen Kruemmungs-IP");
    RunPass([this] { GruenRichtungswichtungZeile(); }, false);
    ZeitTabelle->AddEintrag(2, "Gruen Richtungswichtung");
    RunPass([this] { GruenRichtungsmittelungZeile(); }, false);
    ZeitTabelle->AddEintrag(3, "Gruen Richtungsmittelung");
    GruenPikStufe();
    RotBlauPass();
    ZeitTabelle->AddEintrag(6, "Rot-Blau Initialisierung");
    RotBlauPikStufe();
    Abschluss();
    ZeitTabelle->AddEintrag(9, " Bildcopy oder Randspiegelung");
    return 0;
}

void BMFarbinterpolation026::RotBlauZeile() {
    RotBlauZeileT<BMFarbinterpolation026>();
}

void BMFarbinterpolation026::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation026>();
}

void BMFarbinterpolation026::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation026>();
}
