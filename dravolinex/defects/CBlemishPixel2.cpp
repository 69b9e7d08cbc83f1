#include "dravolinex/defects/CBlemishPixel2.h"

CBlemishPixel2::CBlemishPixel2(int value) : CBlemishPixel1(value) {}

CBlemishPixel2::~CBlemishPixel2() = default;

int CBlemishPixel2::Sort() {
    DoppelSpaltenDefektVektormS k(1);
    k.Create(DoppelSpaltenDefektListe.get(), Zeilenanzahl);
    k.Sort();
    AnzDoppelSpaltenDefekte = k.Copy(DoppelSpaltenDefektListe);
    return CBlemishPixel1::Sort();
}

int CBlemishPixel2::Reset() {
    AnzDoppelSpaltenDefekte = 0;
    DoppelSpaltenDefektListe->Reset();
    return CBlemishPixel1::Reset();
}

int CBlemishPixel2::AddDoppelSpaltenDefektVektor(DoppelSpaltenDefektVektor* list) {
    DoppelSpaltenDefektVektormS mine(1), theirs(1);
    mine.Create(DoppelSpaltenDefektListe.get(), Zeilenanzahl);
    theirs.Create(list, Zeilenanzahl);
    mine.Sum(&theirs, Zeilenanzahl);
    AnzDoppelSpaltenDefekte = mine.Copy(DoppelSpaltenDefektListe);
    return AnzDoppelSpaltenDefekte;
}
