// Defect list buffers: 16-bit words, a 16-word header, then the records. Layout 1.0 (points, column runs, row
// runs), 1.1 (+ clusters with packed masks) and 1.2 (+ double columns between the column and row runs).
// Writers use the host byte order; the 1.2 reader also takes the other one, recognised by word 0.

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/defects/DefectListSizeRule.h"

#include <algorithm>
#include <cstdint>

namespace {

// The layout decides which header words hold the counts and which record sections follow, so
// readHeader and writeBuffer must agree on it case by case.
enum class Layout { V10, V11, V12 };

using dlx::defects::DefectListSizeRule;

// Being long long, this constant pulls the size sums below into 64-bit arithmetic.
constexpr long long kHeaderWords = 16;

// Word access that undoes a foreign byte order on the fly, so the caller's buffer is never modified.
struct Words {
    // Borrowed from the caller; the struct does no bounds check, so the callers compare positions
    // with the buffer length first.
    const unsigned short* p;
    bool swap;
    unsigned operator()(long long i) const {
        const unsigned w = p[i];
        // With swap set, 0x0100 becomes 0x0001: the low byte moves up and the high byte moves
        // down.
        return swap ? ((w & 0xFFu) << 8) | (w >> 8) : w;
    }
};

// Record counts of points (P), column runs (S), double column runs (D), row runs (Z) and clusters
// (C). A section that the layout lacks keeps its 0 and is then handled as an empty list.
struct Header {
    long long P = 0, S = 0, D = 0, Z = 0, C = 0;
    int rows = 0, cols = 0;
};

// The total of mask words that 1.1 and 1.2 also store, in word 8 or 9, is not read; bodyFits works
// the mask sizes out from the cluster records instead.
Header readHeader(const Words& w, Layout l) {
    Header h;
    h.P = w(4);
    h.S = w(5);
    switch (l) {
    case Layout::V10:
        h.Z = w(6);
        h.rows = static_cast<int>(w(7));
        h.cols = static_cast<int>(w(8));
        break;
    case Layout::V11:
        h.Z = w(6);
        h.C = w(7);
        h.rows = static_cast<int>(w(9));
        h.cols = static_cast<int>(w(10));
        break;
    case Layout::V12:
        h.D = w(6);
        h.Z = w(7);
        h.C = w(8);
        h.rows = static_cast<int>(w(10));
        h.cols = static_cast<int>(w(11));
        break;
    }
    return h;
}

// Walks the whole body before anything is changed: every record and every mask word must lie inside the nWords
// words, and every cluster must keep the list size rule (which also bounds what the masks can ask for).
bool bodyFits(const Words& w, long long nWords, const Header& h) {
    // Points take 2 words and runs take 3, so 2 points, 1 column run and 1 row run end at 16 + 4 +
    // 6 = 26. The counts are 16-bit values, so the sum stays far below overflow.
    long long pos = kHeaderWords + 2 * h.P + 3 * (h.S + h.D + h.Z);
    if (pos > nWords)
        return false;
    DefectListSizeRule rule;
    if (!rule.image(h.rows, h.cols))
        return false;
    for (long long c = 0; c < h.C; ++c) {
        // The four size words of a cluster must lie inside the buffer before they are read.
        if (pos + 4 > nWords)
            return false;
        const long long col = w(pos), row = w(pos + 1), width = w(pos + 2), height = w(pos + 3);
        if (!rule.cluster(row, col, height, width))
            return false;
        // A 5 x 4 cluster has 20 pixels and needs 2 mask words, so the position moves on by 6. The
        // position is tested after each step, and spare words behind the last record are accepted.
        pos += 4 + DefectListSizeRule::maskWordsOf(height, width);
        if (pos > nWords)
            return false;
    }
    return true;
}

// Replaces the lists the object has by the validated body. Only the lists of the given layout are filled; the
// object's other lists are emptied.
void fillLists(CBlemishPixel& bp, CBlemishPixel1* bp1, CBlemishPixel2* bp2, const Words& w, const Header& h) {
    bp.Zeilenanzahl = h.rows;
    bp.Spaltenanzahl = h.cols;
    bp.AnzPunktDefekte = static_cast<int>(h.P);
    bp.AnzSpaltenDefekte = static_cast<int>(h.S);
    bp.AnzZeilenDefekte = static_cast<int>(h.Z);
    long long pos = kHeaderWords;
    // The vectors are reset before filling, and the counters above come from the same header
    // counts that drive the loops, so the two stay in step.
    PunktDefektVektor& pts = *bp.PunktDefektListe;
    pts.Reset();
    // The buffer stores the column first while AddPunktDefekt takes the row first, hence the
    // reversed order of the two words.
    for (long long i = 0; i < h.P; ++i, pos += 2)
        pts.AddPunktDefekt(w(pos + 1), w(pos));
    SpaltenDefektVektor& cols = *bp.SpaltenDefektListe;
    cols.Reset();
    for (long long i = 0; i < h.S; ++i, pos += 3)
        cols.AddSpaltenDefekt(w(pos), w(pos + 1), w(pos + 2));
    // Even when an older layout is read, D is 0 and this block empties the double column list, so
    // no old entries survive.
    if (bp2) {
        bp2->AnzDoppelSpaltenDefekte = static_cast<int>(h.D);
        DoppelSpaltenDefektVektor& dcols = *bp2->DoppelSpaltenDefektListe;
        dcols.Reset();
        for (long long i = 0; i < h.D; ++i, pos += 3)
            dcols.AddSpaltenDefekt(w(pos), w(pos + 1), w(pos + 2));
    }
    // Row runs follow the double column runs in the buffer. The running position ties the loops
    // together, so their order must match the writer's.
    ZeilenDefektVektor& rows = *bp.ZeilenDefektListe;
    rows.Reset();
    for (long long i = 0; i < h.Z; ++i, pos += 3)
        rows.AddZeilenDefekt(w(pos), w(pos + 1), w(pos + 2));
    if (!bp1)
        return;
    bp1->AnzClusterDefekte = static_cast<int>(h.C);
    ClusterDefektVektor& clusters = *bp1->ClusterDefektListe;
    clusters.Reset();
    for (long long i = 0; i < h.C; ++i) {
        const int col = w(pos), row = w(pos + 1), width = w(pos + 2), height = w(pos + 3);
        pos += 4;
        // The returned number serves as the new count, so n - 1 is the record just added. Its mask
        // is fetched only after the add and then filled in place.
        const int n = clusters.AddClusterDefekt(row, col, height, width);
        unsigned char* mask = clusters[n - 1].mask;
        const long long area = (long long)width * height;
        // Each word carries 16 mask pixels, and the last one only the remainder: an area of 20
        // unpacks 16 and then 4. The position moves along with k and ends at the next cluster.
        for (long long k = 0; k < area; k += 16, ++pos)
            Convert1shortToNchar(static_cast<unsigned short>(w(pos)), mask + k,
                                 static_cast<int>(std::min(16LL, area - k)));
    }
}

int readBuffer(CBlemishPixel& bp, CBlemishPixel1* bp1, CBlemishPixel2* bp2, Layout l, long long nWords,
               const Words& w) {
    // The body is checked completely before fillLists touches the object, so a refused buffer
    // leaves the old lists intact.
    const Header h = readHeader(w, l);
    if (!bodyFits(w, nWords, h))
        return -1;
    fillLists(bp, bp1, bp2, w, h);
    return 0;
}

// Writes the layout; see the writers' comments for the results.
int writeBuffer(const CBlemishPixel& bp, const CBlemishPixel1* bp1, const CBlemishPixel2* bp2, Layout l, int nWords,
                unsigned short* buffer, std::time_t now) {
    // The sizes come from the object's counters, not from the vectors, and the loops below index
    // the lists by them.
    const long long P = bp.AnzPunktDefekte, S = bp.AnzSpaltenDefekte, Z = bp.AnzZeilenDefekte;
    const long long D = bp2 ? bp2->AnzDoppelSpaltenDefekte : 0;
    const long long C = bp1 ? bp1->AnzClusterDefekte : 0;
    // A list its own reader would refuse is never written.
    if (!DefectListSizeRule::holds(bp, bp1, bp2))
        return -1;
    // M sums the packed mask words. It goes into the buffer size and, for 1.1 and 1.2, into the
    // header.
    long long M = 0;
    for (int i = 0; i < C; ++i) {
        const ClusterDefekt& c = (*bp1->ClusterDefektListe)[i];
        M += DefectListSizeRule::maskWordsOf(c.height, c.width);
    }
    // The negative size tells the caller how much room is needed, so a call with a null buffer
    // works as a size query. Two points and one row run give 16 + 4 + 3 = 23, returned as -23.
    // Because needed is at least 16, this cannot be confused with the -1 of a refused list.
    const long long needed = kHeaderWords + 2 * P + 3 * (S + D + Z) + 4 * C + M;
    if (buffer == nullptr || needed > nWords)
        return static_cast<int>(-needed);

    auto low16 = [](long long v) { return static_cast<unsigned short>(v); };
    // The time is cut to 32 bits and split over words 2 and 3, low half first.
    const auto t = static_cast<uint32_t>(now);
    buffer[0] = 1;
    buffer[1] = l == Layout::V10 ? 0 : (l == Layout::V11 ? 1 : 2);
    buffer[2] = low16(t & 0xFFFF);
    buffer[3] = low16(t >> 16);
    buffer[4] = low16(P);
    buffer[5] = low16(S);
    // These positions mirror readHeader; moving a word here without moving it there would make the
    // reader take one count for another.
    switch (l) {
    case Layout::V10:
        buffer[6] = low16(Z);
        buffer[7] = low16(bp.Zeilenanzahl);
        buffer[8] = low16(bp.Spaltenanzahl);
        break;
    case Layout::V11:
        buffer[6] = low16(Z);
        buffer[7] = low16(C);
        buffer[8] = low16(M);
        buffer[9] = low16(bp.Zeilenanzahl);
        buffer[10] = low16(bp.Spaltenanzahl);
        break;
    case Layout::V12:
        buffer[6] = low16(D);
        buffer[7] = low16(Z);
        buffer[8] = low16(C);
        buffer[9] = low16(M);
        buffer[10] = low16(bp.Zeilenanzahl);
        buffer[11] = low16(bp.Spaltenanzahl);
        break;
    }
    // Records start at word 16 in all three layouts, however many header words are in use.
    unsigned short* o = buffer + kHeaderWords;
    for (int i = 0; i < P; ++i) {
        const PunktDefekt& p = (*bp.PunktDefektListe)[i];
        *o++ = low16(p.col);
        *o++ = low16(p.row);
    }
    for (int i = 0; i < S; ++i) {
        const SpaltenDefekt& s = (*bp.SpaltenDefektListe)[i];
        *o++ = low16(s.col);
        *o++ = low16(s.firstRow);
        *o++ = low16(s.lastRow);
    }
    for (int i = 0; i < D; ++i) {
        const DoppelSpaltenDefekt* d = (*bp2->DoppelSpaltenDefektListe)[i];
        *o++ = low16(d->col);
        *o++ = low16(d->firstRow);
        *o++ = low16(d->lastRow);
    }
    for (int i = 0; i < Z; ++i) {
        const ZeilenDefekt& z = (*bp.ZeilenDefektListe)[i];
        *o++ = low16(z.row);
        *o++ = low16(z.firstCol);
        *o++ = low16(z.lastCol);
    }
    static const unsigned char kZeros[16] = {};
    for (int i = 0; i < C; ++i) {
        const ClusterDefekt& c = (*bp1->ClusterDefektListe)[i];
        *o++ = low16(c.col);
        *o++ = low16(c.row);
        *o++ = low16(c.width);
        *o++ = low16(c.height);
        // The product is formed in 64 bits before the loop splits it into groups of 16.
        const long long area = (long long)c.height * c.width;
        for (long long k = 0; k < area; k += 16) {
            // Without a mask the zero block is used for each group, so the record keeps the length
            // already counted in M.
            const unsigned char* bytes = c.mask ? c.mask + k : kZeros; // a record without mask has no ones
            ConvertNcharTo1short(*o++, bytes, static_cast<int>(std::min(16LL, area - k)));
        }
    }
    return static_cast<int>(needed);
}

} // namespace

int CBlemishPixel::WriteToBuffer(int size, unsigned short* buffer) {
    // The null arguments mark the lists this class does not have; they are counted as empty.
    return writeBuffer(*this, nullptr, nullptr, Layout::V10, size, buffer, currentTime());
}

int CBlemishPixel1::WriteToBuffer(int size, unsigned short* buffer) {
    return writeBuffer(*this, this, nullptr, Layout::V11, size, buffer, currentTime());
}

int CBlemishPixel2::WriteToBuffer(int nWords, unsigned short* buffer) {
    return writeBuffer(*this, this, this, Layout::V12, nWords, buffer, currentTime());
}

int CBlemishPixel::ReadFromBuffer(int size, unsigned short* buffer) {
    // The header must be present in full before its version words are read.
    if (buffer == nullptr || size < kHeaderWords)
        return -1;
    const Words w{buffer, false};
    if (w(0) > 1 || w(1) != 0)
        return -1;
    return readBuffer(*this, nullptr, nullptr, Layout::V10, size, w);
}

int CBlemishPixel1::ReadFromBuffer(int size, unsigned short* buffer) {
    if (buffer == nullptr || size < kHeaderWords)
        return -1;
    const Words w{buffer, false};
    if (w(0) > 1 || w(1) > 1)
        return -1;
    // A 1.0 buffer is accepted too; its cluster count stays 0, so the object's cluster list ends
    // up empty.
    return readBuffer(*this, this, nullptr, w(1) == 0 ? Layout::V10 : Layout::V11, size, w);
}

int CBlemishPixel2::ReadFromBuffer(int nWords, unsigned short* buffer) {
    if (buffer == nullptr || nWords < kHeaderWords)
        return -1;
    // Major version 1 written in the other byte order reads as 256.
    const Words w{buffer, buffer[0] > 255};
    // Both words are read through w and are thus already in host order. A first word of 512
    // becomes 2 and is refused.
    const unsigned major = w(0), minor = w(1);
    if (major > 1 || minor > 2)
        return -1;
    // Whatever passed the test above and is not exactly 1.0 or 1.1, including major version 0, is
    // read as 1.2.
    const Layout l = major == 1 && minor == 0 ? Layout::V10 : (major == 1 && minor == 1 ? Layout::V11 : Layout::V12);
    return readBuffer(*this, this, this, l, nWords, w);
}
