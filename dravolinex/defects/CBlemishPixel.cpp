/*
 * Keeps the defect lists and their count fields in step while lists are united, sorted or emptied.
 * Adds and sorts take a round trip: the list is loaded into a temporary sorted-vector object,
 * worked on there, copied back, and the count returned by that copy is stored in the field.
 * CBlemishPixel1 adds clusters in the same way and hands the rest to its base class. The image
 * size fields supply the keys, so they must be set before a list is added or sorted.
 */
#include "dravolinex/defects/CBlemishPixel.h"

#include "dravolinex/defects/DefektVektorenmS.h"

CBlemishPixel::CBlemishPixel(int value) : Konstruktionswert(value) {}

CBlemishPixel::~CBlemishPixel() = default;

// Keys: points and row runs by image columns, column runs by image rows.
int CBlemishPixel::AddPunktDefektVektor(PunktDefektVektor* list) {
    PunktDefektVektormS mine(1), theirs(1);
    mine.Create(PunktDefektListe.get(), Spaltenanzahl);
    theirs.Create(list, Spaltenanzahl);
    mine.Sum(&theirs);
    AnzPunktDefekte = mine.Copy(PunktDefektListe);
    return AnzPunktDefekte;
}

int CBlemishPixel::AddSpaltenDefektVektor(SpaltenDefektVektor* list) {
    SpaltenDefektVektormS mine(1), theirs(1);
    mine.Create(SpaltenDefektListe.get(), Zeilenanzahl);
    theirs.Create(list, Zeilenanzahl);
    // Runs pass the line length to Sum as well as to Create, unlike points, which need it for the
    // key alone.
    mine.Sum(&theirs, Zeilenanzahl);
    AnzSpaltenDefekte = mine.Copy(SpaltenDefektListe);
    return AnzSpaltenDefekte;
}

int CBlemishPixel::AddZeilenDefektVektor(ZeilenDefektVektor* list) {
    ZeilenDefektVektormS mine(1), theirs(1);
    mine.Create(ZeilenDefektListe.get(), Spaltenanzahl);
    theirs.Create(list, Spaltenanzahl);
    mine.Sum(&theirs, Spaltenanzahl);
    AnzZeilenDefekte = mine.Copy(ZeilenDefektListe);
    return AnzZeilenDefekte;
}

// other is dereferenced unchecked and must not be null. The three adds are virtual, so an override
// in a derived class takes part. The result 1 does not tell whether any defect was new.
int CBlemishPixel::AddCBlemishPixel(CBlemishPixel* other) {
    AddPunktDefektVektor(other->PunktDefektListe);
    AddSpaltenDefektVektor(other->SpaltenDefektListe);
    AddZeilenDefektVektor(other->ZeilenDefektListe);
    return 1;
}

int CBlemishPixel::Sort() {
    PunktDefektVektormS p(1);
    p.Create(PunktDefektListe.get(), Spaltenanzahl);
    p.Sort();
    AnzPunktDefekte = p.Copy(PunktDefektListe);
    SpaltenDefektVektormS s(1);
    s.Create(SpaltenDefektListe.get(), Zeilenanzahl);
    s.Sort();
    AnzSpaltenDefekte = s.Copy(SpaltenDefektListe);
    ZeilenDefektVektormS z(1);
    z.Create(ZeilenDefektListe.get(), Spaltenanzahl);
    z.Sort();
    AnzZeilenDefekte = z.Copy(ZeilenDefektListe);
    return 1;
}

int CBlemishPixel::Reset() {
    AnzPunktDefekte = AnzSpaltenDefekte = AnzZeilenDefekte = 0;
    PunktDefektListe->Reset();
    SpaltenDefektListe->Reset();
    ZeilenDefektListe->Reset();
    return 1;
}

// The pointer is stored without taking ownership, so the monitor must outlive its use here or be
// replaced through ResetAblaufUeberwachung.
int CBlemishPixel::SetAblaufUeberwachung(AblaufUeberwachung* monitor) {
    Ueberwachung = monitor;
    return 1;
}

int CBlemishPixel::ResetAblaufUeberwachung() {
    Ueberwachung = &EigeneUeberwachung;
    return 1;
}

// A 3000 x 4000 image with the unit 10000 gives 1200. A unit of 0 returns 0 instead of dividing by
// it.
int CBlemishPixel::GetMaxSendCount_Add(int a, int b) {
    if (SendeEinheit == 0)
        return 0;
    return static_cast<int>((long long)a * b / SendeEinheit); // the product is formed wide, never overflowing
}

std::time_t CBlemishPixel::currentTime() const {
    return std::time(nullptr);
}

CBlemishPixel1::CBlemishPixel1(int value) : CBlemishPixel(value) {}

CBlemishPixel1::~CBlemishPixel1() = default;

int CBlemishPixel1::Sort() {
    ClusterDefektVektormS k(1);
    k.Create(ClusterDefektListe.get());
    k.Sort();
    AnzClusterDefekte = k.Copy(ClusterDefektListe);
    // The qualified call runs the base version; an unqualified Sort() would dispatch back to this
    // override and recurse.
    return CBlemishPixel::Sort();
}

int CBlemishPixel1::Reset() {
    AnzClusterDefekte = 0;
    ClusterDefektListe->Reset();
    return CBlemishPixel::Reset();
}

int CBlemishPixel1::AddClusterDefektVektor(ClusterDefektVektor* list) {
    ClusterDefektVektormS mine(1), theirs(1);
    mine.Create(ClusterDefektListe.get());
    theirs.Create(list);
    mine.Sum(&theirs);
    AnzClusterDefekte = mine.Copy(ClusterDefektListe);
    return AnzClusterDefekte;
}

int CBlemishPixel1::AddCBlemishPixel1(CBlemishPixel1* other) {
    AddClusterDefektVektor(other->ClusterDefektListe);
    AddCBlemishPixel(other);
    return 1;
}

int ConvertNcharTo1short(unsigned short& word, const unsigned char* bytes, int n) {
    // A mask word has 16 bits, so larger n is refused before word is touched. Bytes 1, 0, 5 with n
    // = 3 give binary 101, that is 5, and the bits from n upward are 0.
    if (n < 1 || n > 16)
        return -1;
    unsigned w = 0;
    for (int k = 0; k < n; ++k)
        if (bytes[k])
            w |= 1u << k;
    word = static_cast<unsigned short>(w);
    return n;
}

int Convert1shortToNchar(unsigned short word, unsigned char* bytes, int n) {
    if (n < 1 || n > 16)
        return -1;
    // Bytes come back as 0 or 1, so a round trip keeps which bytes were set but not their values:
    // word 5 with n = 3 gives 1, 0, 1.
    for (int k = 0; k < n; ++k)
        bytes[k] = (word >> k) & 1u;
    return n;
}
