#include "dravolinex/interpolation/BMFarbinterpolation036.h"

#include <cstdio>

BMFarbinterpolation036::BMFarbinterpolation036() {
    Passanzahl = 9;
    const int units[10] = {2800, 2833, 17540, 18870, 18520, 1872, 10990, 4184, 3861, 1000};
    for (int k = 0; k < kMaxPasses; ++k) {
        Passrand[k] = 4;
        PassPixelProEinheit[k] = k < 10 ? units[k] : 1000;
    }
    PixelRest = PixelRestStart = SendCounter = MaxSendCount = 0;
}

void BMFarbinterpolation036::Eintrag036(int id, const char* text) {
    char line[CTimeTable::kTextLength];
    std::snprintf(line, sizeof line, "%s : %d %d %d %d", text, ausgabeZeilen_, ausgabeSpalten_, PixelRest,
                  SendCounter);
    ZeitTabelle->AddEintrag(id, line);
}

int BMFarbinterpolation036::Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                        CI2Matrix* B) {
    ZeitTabelle->Reset();
    int rc = 0;
    if (!Begin(region, raw, R, G, B, rc))
        return rc;
    using C = BMFarbinterpolation036;
    Eintrag036(0, "Start BMI");
    RunSet1(&C::GruenKruemmungsZeile, true);
    Eintrag036(1, "Gruen Kruemmungs-IP");
    RunSet1(&C::GruenRichtungswichtungZeile, true);
    Eintrag036(2, "Gruen Richtungswichtung");
    RunSet1(&C::GruenRichtungsmittelungZeile, true);
    Eintrag036(3, "Gruen Richtungsmittelung");
    RunSet4(&C::ReduzierteToeneRotBlauZeile, true);
    Eintrag036(4, "reduzierte Rot- und Blautoene auf Rot und Blau");
    RunSet4(&C::ReduzierteToeneGruenZeile, true);
    Eintrag036(5, "reduzierte Rot- und Blautoene auf HG und DG");
    RunSet4(&C::RichtungsmittelungZeile, true);
    Eintrag036(6, "Richtungsmittelung red. R und B Toene auf HG und DG");
    RunSet4(&C::FarbtoeneGruenZeile, true);
    Eintrag036(7, "Farbtoene auf Hell- und Dunkelgruen");
    RunSet4(&C::FarbtoeneRotBlauZeile, true);
    Eintrag036(8, "Farbtoene auf Rot und Blau");
    RunSet4(&C::FarbwerteZeile, true);
    Eintrag036(9, "Farbberechnung aller Pixel");
    ParameterExit();
    Eintrag036(10, "Bildcopy oder Randspiegelung");
    // The remainder in the engine's start unit, for the next call of the job (the next border strip).
    PixelRestStart = int((long long)PixelRest * 1000 / std::max(PixelProEinheit, 1));
    return 0;
}

int BMFarbinterpolation036::InitPointerBereich4() {
    return BMFarbinterpolation014::InitPointerBereich4();
}

int BMFarbinterpolation036::UpdatePointerUndWerteZeilenanfang4() {
    return BMFarbinterpolation014::UpdatePointerUndWerteZeilenanfang4();
}

int BMFarbinterpolation036::UpdatePointerZeilenende4() {
    return BMFarbinterpolation014::UpdatePointerZeilenende4();
}

//   pass 4:  R at R := M r / (r + G),  B at B := M b / (b + G)
void BMFarbinterpolation036::ReduzierteToeneRotBlauZeile() {
    const ptrdiff_t S = rawColumns_, k = outColumns_ + 1;
    while (rawZelle_ < rawZeilenende_) {
        FarbtonBerechnung1(zelleR_, rawZelle_, zelleG_);
        FarbtonBerechnung1(zelleB_ + k, rawZelle_ + S + 1, zelleG_ + k);
        UpdatePointerBayerzelle4();
    }
}

//   pass 5:  R at the greens := mean of the red hues left/right (row) or above/below (column); B likewise
void BMFarbinterpolation036::ReduzierteToeneGruenZeile() {
    const ptrdiff_t T = outColumns_;
    while (rawZelle_ < rawZeilenende_) {
        FarbtonBerechnung2(zelleR_, 1);
        FarbtonBerechnung2(zelleR_, T);
        FarbtonBerechnung2(zelleB_ + T + 1, -T);
        FarbtonBerechnung2(zelleB_ + T + 1, -1);
        UpdatePointerBayerzelle4();
    }
}

//   pass 6:  R[TL] := A(R at TR), R[BR] := A(R at BL), B[TL] := A(B at TR), B[BR] := A(B at BL)
void BMFarbinterpolation036::RichtungsmittelungZeile() {
    const ptrdiff_t T = outColumns_;
    while (rawZelle_ < rawZeilenende_) {
        FarbtonRichtungsMittelung2(zelleR_ + 1);
        FarbtonRichtungsMittelung1(zelleR_);
        FarbtonRichtungsMittelung2(zelleR_ + T);
        FarbtonRichtungsMittelung1(zelleR_ + T + 1);
        FarbtonRichtungsMittelung2(zelleB_ + 1);
        FarbtonRichtungsMittelung1(zelleB_);
        FarbtonRichtungsMittelung2(zelleB_ + T);
        FarbtonRichtungsMittelung1(zelleB_ + T + 1);
        UpdatePointerBayerzelle4();
    }
}

//   pass 7, at each green with its parked hues (TR: from TL, BL: from BR)
void BMFarbinterpolation036::FarbtoeneGruenZeile() {
    const ptrdiff_t T = outColumns_;
    while (rawZelle_ < rawZeilenende_) {
        FarbtonBerechnung3(zelleR_, zelleR_ + 1, zelleG_ + 1, zelleB_, zelleB_ + 1);
        FarbtonBerechnung3(zelleR_ + T + 1, zelleR_ + T, zelleG_ + T, zelleB_ + T + 1, zelleB_ + T);
        UpdatePointerBayerzelle4();
    }
}

//   pass 8: the greens wait in R[TL] and B[BR]; then G at TL and BR, R at BR and B at TL := the cross mean of
//   their plane's hues at the four neighbouring greens
void BMFarbinterpolation036::FarbtoeneRotBlauZeile() {
    const ptrdiff_t k = outColumns_ + 1;
    while (rawZelle_ < rawZeilenende_) {
        zelleR_[0] = zelleG_[0];
        zelleB_[k] = zelleG_[k];
        FarbtonRichtungsMittelung4(zelleG_);
        FarbtonRichtungsMittelung3(zelleG_);
        FarbtonRichtungsMittelung4(zelleG_ + k);
        FarbtonRichtungsMittelung3(zelleG_ + k);
        FarbtonRichtungsMittelung4(zelleR_ + k);
        FarbtonRichtungsMittelung3(zelleR_ + k);
        FarbtonRichtungsMittelung4(zelleB_);
        FarbtonRichtungsMittelung3(zelleB_);
        UpdatePointerBayerzelle4();
    }
}

//   pass 9: the colour values of the four sites of the cell
void BMFarbinterpolation036::FarbwerteZeile() {
    while (rawZelle_ < rawZeilenende_) {
        RotPixelFarben();
        HellgruenPixelFarben();
        DunkelgruenPixelFarben();
        BlauPixelFarben();
        UpdatePointerBayerzelle4();
    }
}
