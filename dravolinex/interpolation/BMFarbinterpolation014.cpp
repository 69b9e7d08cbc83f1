/*
 * Estimates green in two directions, blends and corrects it, then derives red and blue from it.
 * Begin stores the arguments and prepares geometry and work planes; Interpolate then runs the
 * passes in a fixed order, since they read what earlier ones wrote on a wider area. The row
 * runners at the end bind the header's templates to this class.
 */
#include "dravolinex/interpolation/BMFarbinterpolation014.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/interpolation/InterpolationParameterIndex.h"

BMFarbinterpolation014::BMFarbinterpolation014() {
    Passanzahl = 5;
    for (int k = 0; k < kMaxPasses; ++k) {
        Passrand[k] = 2;
        // This line reports no progress; the unit only fixes the count GetMaxSendCount gives.
        PassPixelProEinheit[k] = 10000;
    }
}

int BMFarbinterpolation014::ParameterInitUndCheck() {
    if (const int rc = BMFarbinterpolation000::ParameterInitUndCheck(); rc != 0)
        return rc;
    try {
        hilfsbild1_.Ensure(outRows_, outColumns_);
        hilfsbild2_.Ensure(outRows_, outColumns_);
    } catch (int code) {
        // Turns the allocation's exception into a result code, which Begin hands on after calling
        // ParameterExit.
        return code;
    }
    // The caller's R and B hold the directional estimates until the last pass overwrites them.
    schaetzH_ = red_;
    schaetzV_ = blue_;
    kruemmH_ = hilfsbild2_.get();
    kruemmV_ = hilfsbild1_.get();
    PikSchwelle = 2000;
    return 0;
}

int BMFarbinterpolation014::SetParameter(int* ints, double*) {
    if (ints)
        PikSchwelle = ints[dlx::interp::kInterpCurvatureSetting];
    return 1;
}

int BMFarbinterpolation014::GetParameter(int* ints, double*) {
    if (ints)
        ints[dlx::interp::kInterpCurvatureSetting] = PikSchwelle;
    return 1;
}

bool BMFarbinterpolation014::Begin(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                                   int& rc) {
    region_ = region;
    raw_ = raw;
    red_ = R;
    green_ = G;
    blue_ = B;
    // Nothing is written, nor a work plane taken, for an area too small for the passes.
    if (region && raw) {
        AlignWorkArea();
        if (!AreaHoldsPasses() && (R && G && B)) {
            // The base version checks the planes without allocating, so a small area still returns
            // 8 for unsuitable planes and 0 otherwise. A null plane skips this branch and is
            // refused by the full set-up below.
            rc = BMFarbinterpolation000::ParameterInitUndCheck();
            ParameterExit();
            return false;
        }
    }
    rc = ParameterInitUndCheck();
    if (rc != 0) {
        ParameterExit();
        return false;
    }
    // Each pass advances this index, so without the reset a second call would start with the table
    // entries after the fifth.
    PassNummer = 0;
    return true;
}

int BMFarbinterpolation014::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    // Each pass loses 2 pixels per side: a 24 x 24 area is processed as 20, 16, 12, 8 and 4
    // squared, and the trim leaves 2 x 2.
    RunSet1(&BMFarbinterpolation014::GruenKruemmungsZeile, false);
    RunSet1(&BMFarbinterpolation014::GruenRichtungswichtungZeile, false);
    RunSet1(&BMFarbinterpolation014::GruenRichtungsmittelungZeile, false);
    RunSet2(&BMFarbinterpolation014::GruenPikZeile, false);
    RunSet4(&BMFarbinterpolation014::RotBlauZeile, false);
    RandSpiegelung(1, 1, 1, 1);
    ParameterExit();
    return 0;
}

// ---- Pointer sets

int BMFarbinterpolation014::InitPointerBereich1() {
    InitPointerBereich();
    // OutOffset is derived from zeileG_, which is only set for this pass when row pairs remain.
    if (!MoreRowPairs())
        return 1;
    const ptrdiff_t o = OutOffset();
    zeileHP_ = schaetzH_->data + o;
    zeileVP_ = schaetzV_->data + o;
    zeileHK_ = kruemmH_->data + o;
    zeileVK_ = kruemmV_->data + o;
    return 1;
}

int BMFarbinterpolation014::UpdatePointerUndWerteZeilenanfang1() {
    UpdatePointerUndWerteZeilenanfang();
    zelleHP_ = zeileHP_;
    zelleVP_ = zeileVP_;
    zelleHK_ = zeileHK_;
    zelleVK_ = zeileVK_;
    return 1;
}

int BMFarbinterpolation014::UpdatePointerZeilenende1() {
    // Tested before the base call lowers the count, so these pointers stop at the same last row
    // pair as the base's.
    if (rowPairsLeft_ > 1) {
        zeileHP_ += outTwoRows_;
        zeileVP_ += outTwoRows_;
        zeileHK_ += outTwoRows_;
        zeileVK_ += outTwoRows_;
    }
    return UpdatePointerZeilenende();
}

int BMFarbinterpolation014::InitPointerBereich2() {
    return InitPointerBereich();
}

int BMFarbinterpolation014::UpdatePointerUndWerteZeilenanfang2() {
    UpdatePointerUndWerteZeilenanfang();
    // With 8 columns only the cells at columns 0 and 2 are visited; the last two cells keep their
    // green from pass 3.
    rawZeilenende_ -= 4;
    return 1;
}

int BMFarbinterpolation014::UpdatePointerZeilenende2() {
    return UpdatePointerZeilenende();
}

int BMFarbinterpolation014::InitPointerBereich4() {
    return InitPointerBereich();
}

int BMFarbinterpolation014::UpdatePointerUndWerteZeilenanfang4() {
    return UpdatePointerUndWerteZeilenanfang();
}

int BMFarbinterpolation014::UpdatePointerZeilenende4() {
    return UpdatePointerZeilenende();
}

// ---- Row runners

void BMFarbinterpolation014::GruenKruemmungsZeile() {
    GruenKruemmungsZeileT<BMFarbinterpolation014>();
}

// The curvature reads estimates up to two pixels away, which is why pass 1 has to cover 2 pixels
// more on every side.
void BMFarbinterpolation014::GruenRichtungswichtungZeile() {
    GruenRichtungswichtungZeileT<BMFarbinterpolation014>();
}

void BMFarbinterpolation014::GruenRichtungsmittelungZeile() {
    GruenRichtungsmittelungZeileT<BMFarbinterpolation014>();
}

void BMFarbinterpolation014::GruenPikZeile() {
    GruenPikZeileT<BMFarbinterpolation014>();
}

// Uses green one pixel outside this pass's area, already filled by the wider passes before it.
void BMFarbinterpolation014::RotBlauZeile() {
    RotBlauZeileT<BMFarbinterpolation014>();
}
