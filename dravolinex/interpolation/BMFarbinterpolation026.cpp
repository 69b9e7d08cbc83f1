/*
 * Builds green in three steps and refines it iteratively, then estimates red and blue and refines
 * them likewise. Before each refinement sweep SelectPeakPlanes picks source and destination planes
 * from the parity of PikZaehler, and the pointer methods below derive row and cell pointers from
 * that choice. The counter therefore has to restart with each stage and advance only after a
 * sweep.
 */
#include "dravolinex/interpolation/BMFarbinterpolation026.h"

#include "dravolinex/interpolation/InterpolationParameterIndex.h"

namespace di = dlx::interp;

BMFarbinterpolation026::BMFarbinterpolation026() {
    Passanzahl = 8;
}

// Either array may be null; its settings then keep their values, and the result is 1 all the same.
int BMFarbinterpolation026::SetParameter(int* ints, double* doubles) {
    if (ints)
        PikSchwelle = ints[di::kInterpCurvatureSetting];
    if (doubles) {
        PikGewicht = doubles[di::kInterpDouble030];
        // This float copy has to change together with PikGewicht; GetParameter hands back the
        // double, so the caller gets its value unrounded.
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
    // Index 0 is green, 1 red and 2 blue. Counter 0 writes to the alternates and counter 1 back to
    // the caller's planes, so an even number of iterations leaves the result in the caller's
    // planes and an odd one in the work planes.
    for (int k = colours ? 1 : 0; k < (colours ? 3 : 1); ++k) {
        pikQuelle_[k] = even ? own[k] : alt[k];
        pikZiel_[k] = even ? alt[k] : own[k];
    }
}

void BMFarbinterpolation026::GruenPikStufe() {
    PikZaehler = 0;
    // Positions that the first sweep leaves unwritten hold this value when the second sweep reads
    // the plane as its source.
    hilfsbild2_.Fill(65535);
    for (int it = 0; it < PikIterationen; ++it) {
        SelectPeakPlanes(false);
        RunSet2(&BMFarbinterpolation026::GruenPikIterationZeile, false);
        // Two iterations take entries 4 and 5; a third would collide with entry 6, which
        // Interpolate writes after the red and blue pass.
        Eintrag(4 + it, "Gruen Pik-Iteration");
        ++PikZaehler;
    }
}

void BMFarbinterpolation026::RotBlauPass() {
    RunSet4(&BMFarbinterpolation026::RotBlauZeile, false);
}

void BMFarbinterpolation026::RotBlauPikStufe() {
    PikZaehler = 0;
    hilfsbild1_.Fill(257);
    // This plane served green in the stage before and now serves blue, so the fill also wipes the
    // old green values.
    hilfsbild2_.Fill(257);
    for (int it = 0; it < PikIterationen; ++it) {
        SelectPeakPlanes(true);
        RunSet5(&BMFarbinterpolation026::RotBlauPikIterationZeile);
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
    // When Begin returns false, rc is the result and Abschluss is not run.
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    ZeitTabelle->AddEintrag(0, "Start BMI");
    RunSet1(&BMFarbinterpolation026::GruenKruemmungsZeile, false);
    ZeitTabelle->AddEintrag(1, "Gruen Kruemmungs-IP");
    RunSet1(&BMFarbinterpolation026::GruenRichtungswichtungZeile, false);
    ZeitTabelle->AddEintrag(2, "Gruen Richtungswichtung");
    RunSet1(&BMFarbinterpolation026::GruenRichtungsmittelungZeile, false);
    ZeitTabelle->AddEintrag(3, "Gruen Richtungsmittelung");
    // Green refinement has to be complete before RotBlauPikStufe, which overwrites the work plane
    // it uses.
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

// ---- Pointer sets

int BMFarbinterpolation026::InitPointerBereich2() {
    InitPointerBereich();
    // SelectPeakPlanes must have run before this, since the row pointers come from its choice.
    // With no row pair to process they are left alone.
    if (MoreRowPairs()) {
        const ptrdiff_t o = OutOffset();
        zeileQuelle_[0] = pikQuelle_[0]->data + o;
        zeileZiel_[0] = pikZiel_[0]->data + o;
    }
    return 1;
}

int BMFarbinterpolation026::UpdatePointerUndWerteZeilenanfang2() {
    BMFarbinterpolation014::UpdatePointerUndWerteZeilenanfang2();
    // Cell pointers restart from the row pointers, so moving along a row never loses its start.
    zelleQuelle_[0] = zeileQuelle_[0];
    zelleZiel_[0] = zeileZiel_[0];
    return 1;
}

int BMFarbinterpolation026::UpdatePointerZeilenende2() {
    // With one row pair left the pointers stay where they are, so they are not moved past the last
    // pair.
    if (rowPairsLeft_ > 1) {
        zeileQuelle_[0] += outTwoRows_;
        zeileZiel_[0] += outTwoRows_;
    }
    return UpdatePointerZeilenende();
}

int BMFarbinterpolation026::InitPointerBereich5() {
    InitPointerBereich();
    if (MoreRowPairs()) {
        const ptrdiff_t o = OutOffset();
        // Starts at 1 because slot 0 is green's and is not selected in this stage.
        for (int k = 1; k < 3; ++k) {
            zeileQuelle_[k] = pikQuelle_[k]->data + o;
            zeileZiel_[k] = pikZiel_[k]->data + o;
        }
    }
    return 1;
}

int BMFarbinterpolation026::UpdatePointerUndWerteZeilenanfang5() {
    UpdatePointerUndWerteZeilenanfang();
    // Ends the row 4 short of what the base call left, so the call has to come first.
    rawZeilenende_ -= 4;
    for (int k = 1; k < 3; ++k) {
        zelleQuelle_[k] = zeileQuelle_[k];
        zelleZiel_[k] = zeileZiel_[k];
    }
    return 1;
}

int BMFarbinterpolation026::UpdatePointerZeilenende5() {
    if (rowPairsLeft_ > 1)
        for (int k = 1; k < 3; ++k) {
            zeileQuelle_[k] += outTwoRows_;
            zeileZiel_[k] += outTwoRows_;
        }
    return UpdatePointerZeilenende();
}
