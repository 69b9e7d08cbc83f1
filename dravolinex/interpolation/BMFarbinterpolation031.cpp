/*
 * Estimates green, marks its peaks, corrects the marked sites, and only then derives red and blue
 * from the result, so the order of the passes matters. The row methods name this class as template
 * argument so that its own non-virtual cell steps run.
 */
#include "dravolinex/interpolation/BMFarbinterpolation031.h"

BMFarbinterpolation031::BMFarbinterpolation031() {
    // With the default of 2 iterations this is 2 * 2 + 3 = 7 passes.
    Passanzahl = 2 * PikIterationen + 3;
    zeitEintraege_ = false;
}

int BMFarbinterpolation031::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    RunSet([this] { InitPointerBereich0(); }, [this] { UpdatePointerUndWerteZeilenanfang0(); },
           [this] { GruenAktivitaetZeile(); }, [this] { UpdatePointerZeilenende0(); }, false);
    RunSet1(&BMFarbinterpolation031::GruenPikMarkierungZeile, false);
    GruenPikStufe();
    RotBlauPass();
    RotBlauPikStufe();
    Abschluss();
    return 0;
}

// The marks of pass 1 serve both iterations; the alternate plane starts at 257.
void BMFarbinterpolation031::GruenPikStufe() {
    PikZaehler = 0;
    // The iteration writes all four sites of a cell without reading the destination, so the fill
    // remains only where no cell is processed.
    hilfsbild2_.Fill(257);
    for (int it = 0; it < PikIterationen; ++it) {
        SelectPeakPlanes(false);
        RunSet2(&BMFarbinterpolation031::GruenPikIterationZeile, false);
        ++PikZaehler;
    }
}

// The estimates are weighted crosswise: row 100 with activity 10 and column 200 with activity 30
// give (100 * 30 + 10 * 200) / 40 = 125, nearer the calmer row.
void BMFarbinterpolation031::GruenAktivitaetZeile() {
    GruenAktivitaetZeileT<BMFarbinterpolation031>();
}

void BMFarbinterpolation031::GruenPikMarkierungZeile() {
    GruenPikMarkierungZeileT<BMFarbinterpolation031>();
}

void BMFarbinterpolation031::GruenPikIterationZeile() {
    GruenPikIterationZeileT<BMFarbinterpolation031>();
}

void BMFarbinterpolation031::RotBlauPikIterationZeile() {
    RotBlauPikIterationZeileT<BMFarbinterpolation031>();
}

// ---- Pointer sets

int BMFarbinterpolation031::InitPointerBereich0() {
    return InitPointerBereich();
}

int BMFarbinterpolation031::UpdatePointerUndWerteZeilenanfang0() {
    return UpdatePointerUndWerteZeilenanfang();
}

int BMFarbinterpolation031::UpdatePointerZeilenende0() {
    return UpdatePointerZeilenende();
}

int BMFarbinterpolation031::InitPointerBereich2() {
    BMFarbinterpolation026::InitPointerBereich2();
    if (MoreRowPairs())
        zeileVK_ = kruemmV_->data + OutOffset();
    return 1;
}

int BMFarbinterpolation031::UpdatePointerUndWerteZeilenanfang2() {
    BMFarbinterpolation026::UpdatePointerUndWerteZeilenanfang2();
    zelleVK_ = zeileVK_;
    return 1;
}

int BMFarbinterpolation031::UpdatePointerZeilenende2() {
    // The mark pointer steps two output rows like the green planes, and stays put after the last
    // row pair.
    if (rowPairsLeft_ > 1)
        zeileVK_ += outTwoRows_;
    return BMFarbinterpolation026::UpdatePointerZeilenende2();
}
