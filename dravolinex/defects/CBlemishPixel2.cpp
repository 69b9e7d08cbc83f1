/*
 * Adds double columns to the defect list and merges whole lists by way of an image. Sorting,
 * resetting and uniting double columns follow the base classes' pattern, whereas a merge paints
 * both lists into one mark plane and has a cluster search classify it afresh into this list.
 * Defects can therefore change kind in a merge.
 */
#include "dravolinex/defects/CBlemishPixel2.h"

#include "dravolinex/defects/BlemishClusterSuche4.h"
#include "dravolinex/defects/BlemishMatrixTools.h"
#include "dravolinex/foundation/OwnedPlane.h"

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

int CBlemishPixel2::merge(CBlemishPixel2* other, bool correlateColumns) {
    // A single mark plane serves both lists, so their image sizes must agree; this is settled
    // before anything is allocated.
    if (!other || Zeilenanzahl != other->Zeilenanzahl || Spaltenanzahl != other->Spaltenanzahl || Zeilenanzahl < 0 ||
        Spaltenanzahl < 0)
        return -1;
    BlemishClusterSuche4 search(Ueberwachung);
    auto marks = dlx::Plane16::Zeroed(Zeilenanzahl, Spaltenanzahl);
    // Cluster cells outside a mask (background -1) keep what the other list painted there.
    ErzeugeBlemishMatrix(this, marks.get(), 1, 1, 1, 1, -1);
    ErzeugeBlemishMatrix(other, marks.get(), 1, 1, 1, 1, -1);
    // Gaps are closed after both lists are painted, so column pieces from different lists can
    // join, and before the search, which then sees them connected.
    if (correlateColumns)
        KorreliereBlemishSpalten(marks.get(), KorrelationsLaenge);
    // The search refills this list, so its old defects must already be in the plane.
    search.Erzeugen(marks.get(), this);
    return 1;
}

int CBlemishPixel2::AddCBlemishPixel2(CBlemishPixel2* other) {
    return merge(other, false);
}

int CBlemishPixel2::AddCBlemishPixel2mitSpaKrl(CBlemishPixel2* other) {
    return merge(other, true);
}

int CBlemishPixel2::GetMaxSendCount_Add(int a, int b) {
    // Asks the search itself, since its work, not the base class's pixel formula, determines a
    // merge's progress.
    BlemishClusterSuche4 search(Ueberwachung);
    return search.GetMaxSendCount(a, b);
}
