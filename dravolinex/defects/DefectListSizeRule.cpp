/*
 * Checks a defect list against the limits of 16-bit storage, stopping at the first violation.
 * image must precede cluster, because the initial size of 0 x 0 refuses every box; the mask total
 * then grows from cluster to cluster in the same object.
 */
#include "dravolinex/defects/DefectListSizeRule.h"

namespace dlx::defects {

long long DefectListSizeRule::maskWordsOf(long long height, long long width) noexcept {
    // Rounds up: 15 pixels take one word, 17 take two.
    return (boxArea(height, width) + 15) / 16;
}

bool DefectListSizeRule::image(long long rows, long long cols) noexcept {
    rows_ = rows;
    cols_ = cols;
    return fitsWord(rows) && fitsWord(cols);
}

bool DefectListSizeRule::cluster(long long row, long long col, long long height, long long width) noexcept {
    // Subtracting from the image size avoids an overflowing row + height. With 100 rows, a box at
    // row 98 may be 2 high but not 3.
    if (height <= 0 || width <= 0 || row < 0 || col < 0 || height > rows_ - row || width > cols_ - col)
        return false;
    const long long words = maskWordsOf(height, width);
    // Compares with the room left, so the total never passes kMaxWord. One 1024 x 1024 box needs
    // 65536 words and is refused.
    if (words > kMaxWord - maskWords_)
        return false;
    maskWords_ += words;
    return true;
}

bool DefectListSizeRule::holds(const CBlemishPixel& bp, const CBlemishPixel1* bp1, const CBlemishPixel2* bp2) {
    DefectListSizeRule rule;
    if (!rule.image(bp.Zeilenanzahl, bp.Spaltenanzahl))
        return false;
    // Checked before the loops, so a negative count is refused instead of passing as an empty
    // list.
    if (!fitsWord(bp.AnzPunktDefekte) || !fitsWord(bp.AnzSpaltenDefekte) || !fitsWord(bp.AnzZeilenDefekte))
        return false;
    for (int i = 0; i < bp.AnzPunktDefekte; ++i) {
        const PunktDefekt& p = (*bp.PunktDefektListe)[i];
        if (!fitsWord(p.row) || !fitsWord(p.col))
            return false;
    }
    // Runs are tested for word size only, not against the image or for first <= last.
    auto run = [](long long a, long long b, long long c) { return fitsWord(a) && fitsWord(b) && fitsWord(c); };
    for (int i = 0; i < bp.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& s = (*bp.SpaltenDefektListe)[i];
        if (!run(s.col, s.firstRow, s.lastRow))
            return false;
    }
    for (int i = 0; i < bp.AnzZeilenDefekte; ++i) {
        const ZeilenDefekt& z = (*bp.ZeilenDefektListe)[i];
        if (!run(z.row, z.firstCol, z.lastCol))
            return false;
    }
    if (bp2) {
        if (!fitsWord(bp2->AnzDoppelSpaltenDefekte))
            return false;
        for (int i = 0; i < bp2->AnzDoppelSpaltenDefekte; ++i) {
            const DoppelSpaltenDefekt* d = (*bp2->DoppelSpaltenDefektListe)[i];
            if (!run(d->col, d->firstRow, d->lastRow))
                return false;
        }
    }
    if (bp1) {
        if (!fitsWord(bp1->AnzClusterDefekte))
            return false;
        for (int i = 0; i < bp1->AnzClusterDefekte; ++i) {
            const ClusterDefekt& c = (*bp1->ClusterDefektListe)[i];
            if (!rule.cluster(c.row, c.col, c.height, c.width))
                return false;
        }
    }
    return true;
}

} // namespace dlx::defects
