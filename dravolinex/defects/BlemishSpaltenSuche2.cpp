/*
 * Replaces only the averaging step with the filter's mean without minimum and maximum; the
 * inherited run stays the same.
 */
#include "dravolinex/defects/BlemishSpaltenSuche2.h"

BlemishSpaltenSuche2::BlemishSpaltenSuche2(AblaufUeberwachung* monitor) : BlemishSpaltenSuche1(monitor) {}

int BlemishSpaltenSuche2::SpaltenMittelung() {
    return filter_->SchnelleKastenMittelungOhneMinMaxBMSpalte(length_, image_, workImage_.get());
}
