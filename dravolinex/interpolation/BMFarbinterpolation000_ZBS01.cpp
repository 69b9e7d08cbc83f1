/*
 * Adapts the engine to single-pass objects: moving to a row pair also places the cell pointers,
 * and the callback setters ignore their argument.
 */
#include "dravolinex/interpolation/BMFarbinterpolation000_ZBS01.h"

int BMFarbinterpolation000_ZBS01::InitPointerBereich() {
    BMFarbinterpolation000::InitPointerBereich();
    if (MoreRowPairs())
        UpdatePointerUndWerteZeilenanfang();
    return 1;
}

int BMFarbinterpolation000_ZBS01::UpdatePointerZeilenende() {
    BMFarbinterpolation000::UpdatePointerZeilenende();
    if (MoreRowPairs())
        UpdatePointerUndWerteZeilenanfang();
    return 1;
}

int BMFarbinterpolation000_ZBS01::SetCountMsg(void*) {
    return 0;
}

int BMFarbinterpolation000_ZBS01::SetCountMsgmC(void*) {
    return 0;
}

void BMFarbinterpolation000_ZBS01::SetSinglePass() {
    Passanzahl = 1;
    // Entry 1 lies beyond Passanzahl, so BorderSum gives 2, not 4.
    Passrand[0] = Passrand[1] = 2;
    PassPixelProEinheit[0] = PassPixelProEinheit[1] = 10000;
}
