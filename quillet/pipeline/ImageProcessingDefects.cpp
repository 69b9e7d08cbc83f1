// Defect searches, the defect correction step, defect list text files and the editing commands on the
// object's own defect list. Lists cross the API as QLET_BLEMISH_DATA: a length in bytes and 16-bit words.

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/api/CZuordnung.h"
#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/ImageRecords.h"

namespace {

constexpr int kBlockDefectSearch = 1;
constexpr int kBlockDefectCorrection = 501;
constexpr int kMaxBlockValues = 256;
constexpr int kMethodCorrect = 504;
constexpr int kMethodCorrectFine = 509;
constexpr int kMethodSearch = 5;
constexpr int kMethodSearchSecond = 11;
constexpr int kMethodSearchSeries = 202;
constexpr int kHeaderWords = 16;

constexpr int kResultTooSmall = 17;
constexpr int kResultTextFile = 18;
constexpr int kResultBadList = 41;

int clampInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// A capacity in bytes as words; negative capacities count as 0.
int wordsOfBytes(long long bytes) { return static_cast<int>(std::clamp<long long>(bytes / 2, 0, INT_MAX)); }

int32_t bytesOfWords(long long words) { return static_cast<int32_t>(std::min<long long>(words * 2, INT32_MAX)); }

bool greyImage(const QLET_IMAGE* image) {
    return image && image->Type == QLET_IMAGE_GRAY && image->Width > 0 && image->Height > 0 && image->pData;
}

CI2Matrix matrixOf(const QLET_IMAGE* image) {
    CI2Matrix m;
    m.Init(image->Height, image->Width, static_cast<uint16_t*>(image->pData));
    return m;
}

// 0 when the data holds a readable list (read into `list`), else 1 (list unchanged).
int readList(const QLET_BLEMISH_DATA* data, CBlemishPixel2& list) {
    if (!data || data->Length <= 0 || !data->pData) return 1;
    return list.ReadFromBuffer(data->Length / 2, data->pData) == 0 ? 0 : 1;
}

// The list into the data's buffer with `words` words: 0 with the written length, 17 with the needed
// length when it does not fit (buffer untouched), 1 when the list cannot be put into the buffer format.
int writeList(CBlemishPixel2& list, QLET_BLEMISH_DATA* data, int words) {
    if (!data->pData) words = 0;
    const int r = list.WriteToBuffer(words, words > 0 ? data->pData : nullptr);
    if (r == -1) return kResultGeneral;  // the needed size is never below the header
    if (r < 0) {
        data->Length = bytesOfWords(-static_cast<long long>(r));
        return kResultTooSmall;
    }
    data->Length = bytesOfWords(r);
    return 0;
}

bool sameSize(const CBlemishPixel2& list, const QLET_IMAGE* image) {
    return list.Zeilenanzahl == image->Height && list.Spaltenanzahl == image->Width;
}

int countOf(const CBlemishPixel2& list, int type) {
    switch (type) {
    case CImageProcessing::kPunkte: return list.AnzPunktDefekte;
    case CImageProcessing::kSpalten: return list.AnzSpaltenDefekte;
    case CImageProcessing::kZeilen: return list.AnzZeilenDefekte;
    case CImageProcessing::kCluster: return list.AnzClusterDefekte;
    case CImageProcessing::kDoppelSpalten: return list.AnzDoppelSpaltenDefekte;
    default: return 0;
    }
}

long long clusterArea(const ClusterDefekt& c) {
    return c.height > 0 && c.width > 0 ? static_cast<long long>(c.height) * c.width : 0;
}

// Words of the buffer format for the whole list (header, records, mask words); the same sum the list's
// writer reports, also for a list the format cannot hold.
long long bufferWords(const CBlemishPixel2& list) {
    long long words = kHeaderWords + 2LL * std::max(list.AnzPunktDefekte, 0) +
                      3LL * (std::max(list.AnzSpaltenDefekte, 0) + std::max(list.AnzDoppelSpaltenDefekte, 0) +
                             std::max(list.AnzZeilenDefekte, 0));
    for (int i = 0; i < list.AnzClusterDefekte; ++i)
        words += 4 + (clusterArea((*list.ClusterDefektListe)[i]) + 15) / 16;
    return words;
}

// One cluster of the listing: four int16, the mask bytes, padded to whole words.
long long clusterRecordWords(const ClusterDefekt& c) { return (clusterArea(c) + 9) / 2; }

long long clusterListingWords(const CBlemishPixel2& list) {
    long long words = 0;
    for (int i = 0; i < list.AnzClusterDefekte; ++i) words += clusterRecordWords((*list.ClusterDefektListe)[i]);
    return words;
}

constexpr int kElementWords[] = {2, 3, 3, 0, 3};  // points, columns, rows, -, double columns

void putWord(uint8_t* out, long long wordIndex, int value) {
    const int16_t w = static_cast<int16_t>(static_cast<uint16_t>(value));
    std::memcpy(out + 2 * wordIndex, &w, 2);
}

// The elements of one type in the listing layouts (int16 each): point {column, row}; column {column,
// first row, last row}; row {first column, last column, row}; double column {left column, first row,
// last row}.
void listElements(const CBlemishPixel2& list, int type, uint8_t* out) {
    long long k = 0;
    const int n = countOf(list, type);
    for (int i = 0; i < n; ++i) {
        switch (type) {
        case CImageProcessing::kPunkte: {
            const PunktDefekt& p = (*list.PunktDefektListe)[i];
            putWord(out, k++, p.col);
            putWord(out, k++, p.row);
            break;
        }
        case CImageProcessing::kSpalten: {
            const SpaltenDefekt& s = (*list.SpaltenDefektListe)[i];
            putWord(out, k++, s.col);
            putWord(out, k++, s.firstRow);
            putWord(out, k++, s.lastRow);
            break;
        }
        case CImageProcessing::kZeilen: {
            const ZeilenDefekt& z = (*list.ZeilenDefektListe)[i];
            putWord(out, k++, z.firstCol);
            putWord(out, k++, z.lastCol);
            putWord(out, k++, z.row);
            break;
        }
        case CImageProcessing::kDoppelSpalten: {
            const DoppelSpaltenDefekt* d = (*list.DoppelSpaltenDefektListe)[i];
            putWord(out, k++, d->col);
            putWord(out, k++, d->firstRow);
            putWord(out, k++, d->lastRow);
            break;
        }
        default: return;
        }
    }
}

// Clusters {column, row, width, height, mask bytes}, each padded to whole words with a zero byte.
// Returns the words written.
long long listClusters(const CBlemishPixel2& list, uint8_t* out) {
    long long k = 0;
    for (int i = 0; i < list.AnzClusterDefekte; ++i) {
        const ClusterDefekt& c = (*list.ClusterDefektListe)[i];
        const long long words = clusterRecordWords(c);
        uint8_t* record = out + 2 * k;
        std::memset(record, 0, static_cast<size_t>(2 * words));
        putWord(record, 0, c.col);
        putWord(record, 1, c.row);
        putWord(record, 2, c.width);
        putWord(record, 3, c.height);
        const long long area = clusterArea(c);
        if (area > 0 && c.mask) std::memcpy(record + 8, c.mask, static_cast<size_t>(area));
        k += words;
    }
    return k;
}

// The editing command record: int16 code at 0, int64 A at 2, int64 B at 10, pointer P at 18, packed.
struct Command {
    int16_t code = 0;
    int64_t a = 0;
    int64_t b = 0;
    void* p = nullptr;
};
constexpr size_t kOffsetA = 2;
constexpr size_t kOffsetB = 10;
constexpr size_t kOffsetP = 18;

Command readCommand(const uint8_t* bytes) {
    Command c;
    std::memcpy(&c.code, bytes, sizeof c.code);
    std::memcpy(&c.a, bytes + kOffsetA, sizeof c.a);
    std::memcpy(&c.b, bytes + kOffsetB, sizeof c.b);
    std::memcpy(&c.p, bytes + kOffsetP, sizeof c.p);
    return c;
}

void writeA(uint8_t* bytes, long long a) {
    const int64_t v = a;
    std::memcpy(bytes + kOffsetA, &v, sizeof v);
}

void writeB(uint8_t* bytes, long long b) {
    const int64_t v = b;
    std::memcpy(bytes + kOffsetB, &v, sizeof v);
}

QLET_BLEMISH_DATA readData(const void* p) {
    QLET_BLEMISH_DATA d{};
    std::memcpy(&d, p, sizeof d);
    return d;
}

void writeLength(void* p, int32_t length) { std::memcpy(p, &length, sizeof length); }

}  // namespace

// Searches the grey image with `method` into a new list, merges a previous list of the same image size into
// it and writes it into the result with capacity / 2 words (capacity in bytes). 0; 2 bad image, missing
// result record, previous list of another size; 41 unreadable previous list; 17 result too small (its length
// then tells the bytes needed); 36..40 and 17 the mapped search results; 1 without the interface or memory.
int CImageProcessing::BlemishSuche0(int method, QLET_IMAGE* image, QLET_BLEMISH_DATA* previous,
                                    QLET_BLEMISH_DATA* result, long capacity) {
    if (!greyImage(image) || !result) return kResultBad;
    if (!bv_) return kResultGeneral;
    try {
        CBlemishPixel2 old(kDefectListCapacity);
        const bool withPrevious = previous && previous->Length > 0;
        if (withPrevious) {
            if (readList(previous, old) != 0) return kResultBadList;
            if (!sameSize(old, image)) return kResultBad;
        }
        CBlemishPixel2 found(kDefectListCapacity);
        CI2Matrix m = matrixOf(image);
        const int r = blemish_result(bv_->BlemishSuchen(method, &m, &found));
        if (r != 0) return r;
        if (withPrevious && found.AddCBlemishPixel2(&old) < 0) return kResultBad;
        return writeList(found, result, wordsOfBytes(capacity));
    } catch (int) {
        return kResultGeneral;
    } catch (const std::bad_alloc&) {
        return kResultGeneral;
    }
}

// The exposure-series search: at least three grey images of one size and depth with pairwise different
// exposure ticks; previous list, merge and result as BlemishSuche0.
int CImageProcessing::BlemishSucheNLP0(int method, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* previous,
                                       QLET_BLEMISH_DATA* result, long capacity) {
    if (!images || count < 3 || !result) return kResultBad;
    const QLET_IMAGE* first = images[0];
    try {
        std::vector<int32_t> ticks(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const QLET_IMAGE* im = images[i];
            if (!greyImage(im) || im->Width != first->Width || im->Height != first->Height ||
                im->Bits != first->Bits)
                return kResultBad;
            ticks[static_cast<size_t>(i)] = im->ExposureTicks;
        }
        std::vector<int32_t> sorted = ticks;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return kResultBad;
        if (!bv_) return kResultGeneral;

        CBlemishPixel2 old(kDefectListCapacity);
        const bool withPrevious = previous && previous->Length > 0;
        if (withPrevious) {
            if (readList(previous, old) != 0) return kResultBadList;
            if (!sameSize(old, first)) return kResultBad;
        }
        std::vector<CI2Matrix> planes(static_cast<size_t>(count));
        std::vector<CI2Matrix*> pointers(static_cast<size_t>(count));
        std::vector<int> times(static_cast<size_t>(count));
        for (size_t i = 0; i < planes.size(); ++i) {
            planes[i] = matrixOf(images[i]);
            pointers[i] = &planes[i];
            times[i] = ticks[i];
        }
        CBlemishPixel2 found(kDefectListCapacity);
        // The merge needs the image size even when the search refuses its settings.
        found.Zeilenanzahl = first->Height;
        found.Spaltenanzahl = first->Width;
        int r = 0;
        try {
            r = bv_->BlemishNLPSuchen(method, count, pointers.data(), times.data(), &found);
        } catch (int thrown) {
            r = thrown;  // this search lets its ints through; they read as its result
        }
        if (r == 1) r = 0;
        r = blemish_result(r);
        if (r != 0) return r;
        if (withPrevious && found.AddCBlemishPixel2(&old) < 0) return kResultBad;
        return writeList(found, result, wordsOfBytes(capacity));
    } catch (int) {
        return kResultGeneral;
    } catch (const std::bad_alloc&) {
        return kResultGeneral;
    }
}

namespace {

// Parameter block 1 read whole, so the values the record does not carry stay.
struct SearchBlock {
    int ints[kMaxBlockValues] = {};
    double doubles[kMaxBlockValues] = {};
};

}  // namespace

// Block 1 from the search record (capacity in words, then the record's values), then the search: method
// 11 when the record's selector is non-zero, else 5. Results as BlemishSuche0.
int CImageProcessing::BlemishSuche(QLET_IMAGE* image, QLET_BLEMISH_SEARCH search, QLET_BLEMISH_DATA* previous,
                                   QLET_BLEMISH_DATA* result, long capacity) {
    if (!bv_) return kResultGeneral;
    SearchBlock b;
    bv_->GetParameter(kBlockDefectSearch, b.ints, b.doubles);
    b.ints[0] = wordsOfBytes(capacity);
    b.ints[1] = search.I1;
    b.ints[2] = search.I2;
    b.ints[3] = search.I3;
    b.doubles[0] = search.D0;
    b.doubles[1] = search.D1;
    b.doubles[2] = search.D2;
    b.doubles[3] = search.D3;
    b.doubles[4] = search.D4;
    b.doubles[5] = search.D5;
    b.doubles[7] = search.D7;
    b.doubles[8] = search.D8;
    b.doubles[9] = search.D9;
    b.doubles[10] = search.D10;
    bv_->SetParameter(kBlockDefectSearch, b.ints, b.doubles);
    return BlemishSuche0(search.Variant != 0 ? kMethodSearchSecond : kMethodSearch, image, previous, result,
                         capacity);
}

// Block 1's capacity and double 6 from the record, then the series search (method 202).
int CImageProcessing::BlemishSucheNLP(QLET_IMAGE** images, int count, QLET_BLEMISH_SEARCHNLP search,
                                      QLET_BLEMISH_DATA* previous, QLET_BLEMISH_DATA* result, long capacity) {
    if (!bv_) return kResultGeneral;
    SearchBlock b;
    bv_->GetParameter(kBlockDefectSearch, b.ints, b.doubles);
    b.ints[0] = wordsOfBytes(capacity);
    b.doubles[6] = search.D6;
    bv_->SetParameter(kBlockDefectSearch, b.ints, b.doubles);
    return BlemishSucheNLP0(kMethodSearchSeries, images, count, previous, result, capacity);
}

// With the parameters already in the interface: methods 1..201 search the first image, 202..250 the
// series; any other method gives 2.
int CImageProcessing::BlemishSucheEx(int method, QLET_IMAGE** images, int count, QLET_BLEMISH_DATA* previous,
                                     QLET_BLEMISH_DATA* result, int capacity) {
    if (method >= 1 && method <= 201) {
        if (!images || count < 1) return kResultBad;
        return BlemishSuche0(method, images[0], previous, result, capacity);
    }
    if (method >= 202 && method <= 250) return BlemishSucheNLP0(method, images, count, previous, result, capacity);
    return kResultBad;
}

// The correction step (codes 5 and 6): the input copied into the output, the list read from its buffer,
// block 501 given (value2, value1), then method 504 (variant 0) or 509 (variant 1) on the output in place;
// the output is marked defect-corrected. 0; 2 for images without size or plane, images that differ in type,
// size or depth, a depth above 16 bits, or a missing list (output untouched), or an unreadable list (the
// output then holds the input); 1 without the interface.
int CImageProcessing::BlemishKorrektur(QLET_IMAGE* in, int variant, QLET_BLEMISH_DATA* list, QLET_IMAGE* out,
                                       long value1, long value2) {
    auto usable = [](const QLET_IMAGE* im) {
        return im && im->Width > 0 && im->Height > 0 && im->pData && im->Bits >= 1 && im->Bits <= 16;
    };
    if (!usable(in) || !usable(out) || in->Type != out->Type || in->Width != out->Width ||
        in->Height != out->Height || in->Bits != out->Bits || !list || !list->pData || list->Length <= 0)
        return kResultBad;
    if (!bv_) return kResultGeneral;
    const size_t samples = static_cast<size_t>(in->Width) * static_cast<size_t>(in->Height);
    // The output holds the uncorrected frame also when the list turns out unreadable.
    if (in->pData != out->pData) std::memcpy(out->pData, in->pData, samples * sizeof(uint16_t));
    try {
        // Every frame passes the same buffer: parse it only when its words changed.
        const size_t bytes = static_cast<size_t>(list->Length / 2) * 2;
        const bool same = correctionValid_ && correctionWords_.Size() == bytes &&
                          std::memcmp(correctionWords_.Buffer(), list->pData, bytes) == 0;
        if (!same) {
            correctionValid_ = false;
            if (readList(list, correctionList_) != 0) return kResultBad;
            if (correctionWords_.Alloc(bytes) == 0 && bytes > 0) {
                std::memcpy(correctionWords_.Buffer(), list->pData, bytes);
                correctionValid_ = true;
            }
        }
        SearchBlock b;
        bv_->GetParameter(kBlockDefectCorrection, b.ints, b.doubles);
        b.ints[0] = clampInt(value2);
        b.ints[1] = clampInt(value1);
        bv_->SetParameter(kBlockDefectCorrection, b.ints, b.doubles);
        CI2Matrix m = matrixOf(out);
        bv_->BlemishKorrektur(variant == 1 ? kMethodCorrectFine : kMethodCorrect, &m, &correctionList_);
    } catch (int) {
        correctionValid_ = false;
        return kResultGeneral;
    } catch (const std::bad_alloc&) {
        correctionValid_ = false;
        return kResultGeneral;
    }
    if (in != out) {
        out->BayerCode = in->BayerCode;
        out->RawCorrection = in->RawCorrection;
        out->Interpolated = in->Interpolated;
        out->ExposureTicks = in->ExposureTicks;
        out->SecondExposure = in->SecondExposure;
    }
    out->DefectsCorrected = 1;
    return 0;
}

// save non-zero: the data's list written as the text file `name` in `directory` (0; 41 without words or
// length; 2 unreadable list; 18 the file could not be written). save 0: the file read into the data's buffer
// with capacity / 2 words (capacity in bytes): 0; 17 too small (length: bytes needed); 18 the file could not
// be read (length 0); 2 without a data record.
int CImageProcessing::BlemishTextfile(int save, const char* directory, const char* name, QLET_BLEMISH_DATA* data,
                                      long capacity) {
    try {
        CBlemishPixel2 list(kDefectListCapacity);
        if (save != 0) {
            if (!data || !data->pData || data->Length <= 0) return kResultBadList;
            if (readList(data, list) != 0) return kResultBad;
            if (!directory || !name || list.Save(name, directory) != 0) return kResultTextFile;
            return 0;
        }
        if (!data) return kResultBad;
        if (!directory || !name || list.Load(name, directory) != 0) {
            data->Length = 0;
            return kResultTextFile;
        }
        return writeList(list, data, wordsOfBytes(capacity));
    } catch (int) {
        return kResultGeneral;
    } catch (const std::bad_alloc&) {
        return kResultGeneral;
    }
}

// A temporary list of the same image size gets the one defect and is merged into the list. A cluster
// needs a positive box no wider than the list's image and its mask; anything else adds nothing.
void CImageProcessing::adddefekt(int type, CBlemishPixel2* list, const DefektEintrag* record) {
    if (!list || !record) return;
    CBlemishPixel2 one(kDefectListCapacity);
    one.Zeilenanzahl = list->Zeilenanzahl;
    one.Spaltenanzahl = list->Spaltenanzahl;
    const int16_t* c = record->c;
    switch (type) {
    case kPunkte: one.AnzPunktDefekte = one.PunktDefektListe->AddPunktDefekt(c[1], c[0]); break;
    case kSpalten: one.AnzSpaltenDefekte = one.SpaltenDefektListe->AddSpaltenDefekt(c[0], c[1], c[2]); break;
    case kZeilen: one.AnzZeilenDefekte = one.ZeilenDefektListe->AddZeilenDefekt(c[2], c[0], c[1]); break;
    case kCluster: {
        const int width = c[2];
        const int height = c[3];
        // The mask is read in rows of the image width: a box wider than that has no mask rows to read.
        if (width <= 0 || height <= 0 || !record->mask || width > list->Spaltenanzahl) return;
        one.AnzClusterDefekte =
            one.ClusterDefektListe->AddClusterDefekt(c[1], c[0], height, width, record->mask, list->Spaltenanzahl);
        break;
    }
    case kDoppelSpalten:
        one.AnzDoppelSpaltenDefekte = one.DoppelSpaltenDefektListe->AddSpaltenDefekt(c[0], c[1], c[2]);
        break;
    default: return;
    }
    list->AddCBlemishPixel2(&one);
}

// Element `index` of the type goes (the last element moves into its place); out of range changes nothing.
void CImageProcessing::deldefekt(int type, CBlemishPixel2* list, int index) {
    if (!list) return;
    switch (type) {
    case kPunkte: list->AnzPunktDefekte = list->PunktDefektListe->DelPunktDefekt(index); break;
    case kSpalten: list->AnzSpaltenDefekte = list->SpaltenDefektListe->DelSpaltenDefekt(index); break;
    case kZeilen: list->AnzZeilenDefekte = list->ZeilenDefektListe->DelZeilenDefekt(index); break;
    case kCluster: list->AnzClusterDefekte = list->ClusterDefektListe->DelClusterDefekt(index); break;
    case kDoppelSpalten:
        list->AnzDoppelSpaltenDefekte = list->DoppelSpaltenDefektListe->DelSpaltenDefekt(index);
        break;
    default: break;
    }
}

void CImageProcessing::loesch_alledefekte(CBlemishPixel2* list, int typeMask) {
    if (!list) return;
    for (int type = kPunkte; type <= kDoppelSpalten; ++type) {
        if ((typeMask & (1 << type)) == 0) continue;
        for (int i = countOf(*list, type) - 1; i >= 0; --i) deldefekt(type, list, i);
    }
}

// Highest index first, so that no deletion moves a later target; an index listed twice deletes once.
void CImageProcessing::deldefektliste(int type, CBlemishPixel2* list, const int* indices, int count) {
    if (!list || !indices || count <= 0) return;
    std::vector<int> order(indices, indices + count);
    std::sort(order.begin(), order.end(), [](int a, int b) { return a > b; });
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (int i : order) deldefekt(type, list, i);
}

// One editing command on the object's own defect list; A and B are written back into the record where
// the command answers. Returns 0 whatever happened.
int CImageProcessing::BlemishAnzeige(void* command) {
    if (!command) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(command);
    const Command cmd = readCommand(bytes);
    // Negative capacities and counts count as 0.
    const long long a = std::max<long long>(cmd.a, 0);
    CBlemishPixel2& list = blemish_;
    try {
        switch (cmd.code) {
        case 0: list.Reset(); break;
        case 1: {
            if (!cmd.p) break;
            const QLET_BLEMISH_DATA d = readData(cmd.p);
            if (d.Length > 0 && d.pData)
                list.ReadFromBuffer(d.Length / 2, d.pData);
            else
                list.Reset();
            break;
        }
        case 2: {
            if (!cmd.p) break;
            QLET_BLEMISH_DATA d = readData(cmd.p);
            if (a >= 1 && !d.pData) break;
            const int words = a >= 1 ? static_cast<int>(std::min<long long>(a, INT_MAX)) : 0;
            const int r = list.WriteToBuffer(words, words > 0 ? d.pData : nullptr);
            if (r == -1) break;
            writeLength(cmd.p, bytesOfWords(r < 0 ? -static_cast<long long>(r) : r));
            break;
        }
        case 3: {
            long long n = 0;
            for (int type = kPunkte; type <= kDoppelSpalten; ++type) n += std::max(countOf(list, type), 0);
            writeA(bytes, bufferWords(list));
            writeB(bytes, n);
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11: {
            static constexpr int kTypeOfCommand[] = {kPunkte, kSpalten, kZeilen, kDoppelSpalten};
            const int type = kTypeOfCommand[(cmd.code - 4) / 2];
            const int n = std::max(countOf(list, type), 0);
            const long long needed = static_cast<long long>(kElementWords[type]) * n;
            if (cmd.code % 2 == 0) {
                writeA(bytes, needed);
                writeB(bytes, n);
                break;
            }
            if (a >= needed && cmd.p) {
                listElements(list, type, static_cast<uint8_t*>(cmd.p));
                writeB(bytes, n);
            }
            writeA(bytes, needed);
            break;
        }
        case 12:
        case 13: {
            const long long needed = clusterListingWords(list);
            writeB(bytes, std::max(list.AnzClusterDefekte, 0));
            writeA(bytes, needed);
            if (cmd.code == 13 && a >= needed && cmd.p)
                writeA(bytes, listClusters(list, static_cast<uint8_t*>(cmd.p)));
            break;
        }
        case 14: {
            if (!cmd.p) break;
            const uint8_t* r = static_cast<const uint8_t*>(cmd.p);
            DefektEintrag e{};
            std::memcpy(e.c, r, sizeof e.c);
            std::memcpy(&e.mask, r + sizeof e.c, sizeof e.mask);
            adddefekt(clampInt(cmd.a), &list, &e);
            break;
        }
        case 15: deldefekt(clampInt(cmd.a), &list, clampInt(cmd.b)); break;
        case 16: loesch_alledefekte(&list, static_cast<int>(cmd.a & 0x1f)); break;
        case 17: {
            if (!cmd.p) break;
            const uint8_t* r = static_cast<const uint8_t*>(cmd.p);
            for (int type = kPunkte; type <= kDoppelSpalten; ++type) {
                int32_t n = 0;
                const int32_t* indices = nullptr;
                std::memcpy(&n, r + 4 * type, sizeof n);
                std::memcpy(&indices, r + 20 + sizeof(void*) * type, sizeof indices);
                deldefektliste(type, &list, indices, std::max(n, 0));
            }
            break;
        }
        case 18: {
            const int width = static_cast<int>(std::min<long long>(a, INT_MAX));
            const int height = static_cast<int>(std::clamp<long long>(cmd.b, 0, INT_MAX));
            bool empty = true;
            for (int type = kPunkte; type <= kDoppelSpalten; ++type) empty = empty && countOf(list, type) <= 0;
            if (empty) {
                list.Spaltenanzahl = width;
                list.Zeilenanzahl = height;
            } else {
                list.Spaltenanzahl = std::max(list.Spaltenanzahl, width);
                list.Zeilenanzahl = std::max(list.Zeilenanzahl, height);
            }
            break;
        }
        default: break;
        }
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
