/*
 * Searches a region of three colour planes for blinking pixels. Each plane is filtered along its
 * rows and, through a transposed copy, along its columns; the results of all three colours gather
 * in one horizontal and one vertical sum image. A pixel counts as blinking when both sums agree on
 * a single colour's increment, and the outcome goes to a defect list, a mark image or a raw sum
 * image. The working buffers and region sizes are members that last for one search, so an object
 * can run only one search at a time.
 */
#include "dravolinex/defects/Blemish4ShotBlinkerSuche000.h"

#include "dravolinex/defects/BlinkerFilter4Shot.h"
#include "dravolinex/defects/BlinkerParameterIndex.h"
#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <cstdio>
#include <new>

using namespace dlx::defects;

Blemish4ShotBlinkerSuche000::Blemish4ShotBlinkerSuche000() : timeTable_(std::make_unique<CTimeTable>()) {}

// Reads three entries at fixed positions, so the array must reach the highest of these indices. A
// null array keeps the current values and still returns 1; the double array is not used.
int Blemish4ShotBlinkerSuche000::SetParameter(int* ints, double*) {
    if (ints) {
        Faktor = ints[kBlkFourShotFactor];
        Shift = ints[kBlkFourShotShift];
        Gewicht = ints[kBlkFourShotWeight];
    }
    return 1;
}

// Writes to the same positions that SetParameter reads, so an array filled here can be passed back
// unchanged. Other entries are left alone.
int Blemish4ShotBlinkerSuche000::GetParameter(int* ints, double*) {
    if (ints) {
        ints[kBlkFourShotFactor] = Faktor;
        ints[kBlkFourShotShift] = Shift;
        ints[kBlkFourShotWeight] = Gewicht;
    }
    return 1;
}

int Blemish4ShotBlinkerSuche000::AddLogEintrag(const char* name, int id) {
    char text[CTimeTable::kTextLength];
    // snprintf cuts a long name to the buffer size and still terminates it; a null name is logged
    // as empty text.
    std::snprintf(text, sizeof text, "%s : %d %d %d %d ", name ? name : "", regionHeight_, regionWidth_, 0, 0);
    timeTable_->AddEintrag(id, text);
    return 0;
}

// Fills the buffer with zeros, because the sum images must start at zero before the first colour.
// The view points into the vector's storage, so it is set only after the assignment, which may
// move that storage.
void Blemish4ShotBlinkerSuche000::allocate(std::vector<uint16_t>& buffer, CI2Matrix& view, int rows, int cols) {
    try {
        // Widening before the multiplication keeps a large region from overflowing int.
        buffer.assign(size_t(rows) * size_t(cols), 0);
    } catch (const std::bad_alloc&) {
        // Releases what earlier calls for this search had already obtained before the error leaves
        // the class.
        ParameterExit();
        throw dlx::kErrNoMemory;
    }
    view.Init(rows, cols, buffer.data());
}

// Needs red_ and region_ to be set. Both region bounds are inclusive: rows 2 to 5 give 5 - 2 + 1 =
// 4. The vertical and transposed images swap height and width.
int Blemish4ShotBlinkerSuche000::ParameterInitUndCheck() {
    imageRows_ = red_->rows;
    imageColumns_ = red_->columns;
    regionHeight_ = region_->lastRow - region_->firstRow + 1;
    regionWidth_ = region_->lastColumn - region_->firstColumn + 1;
    allocate(horizontalBuf_, horizontal_, regionHeight_, regionWidth_);
    allocate(verticalBuf_, vertical_, regionWidth_, regionHeight_);
    allocate(transposedBuf_, transposed_, regionWidth_, regionHeight_);
    // search has already confirmed that the region lies inside the image, so equal sizes mean the
    // region is the whole image and no cut-out copy is needed.
    if (regionHeight_ != imageRows_ || regionWidth_ != imageColumns_)
        allocate(copyBuf_, copy_, regionHeight_, regionWidth_);
    return 0;
}

// Selects the input for one colour: the caller's plane itself, or the region cut out into copy_.
// The next colour overwrites that copy, so both filter passes must finish before this is called
// again.
int Blemish4ShotBlinkerSuche000::ParameterInitUndCheck(CI2Matrix* plane) {
    if (regionHeight_ == imageRows_ && regionWidth_ == imageColumns_) {
        current_ = plane;
    } else {
        BVA_CopyMatrix(region_, plane, &copy_);
        current_ = &copy_;
    }
    return 0;
}

// Swapping with an empty vector gives the memory back, which clear() would not. The views are
// reset as well, so none keeps pointing at freed storage.
int Blemish4ShotBlinkerSuche000::ParameterExit() {
    for (auto* b : {&horizontalBuf_, &verticalBuf_, &copyBuf_, &transposedBuf_})
        std::vector<uint16_t>().swap(*b);
    for (auto* v : {&horizontal_, &vertical_, &copy_, &transposed_})
        v->Init(0, 0, nullptr);
    current_ = nullptr;
    return 0;
}

namespace {

// Accepts (4, 4), green in both directions. It rejects (1, 4), where the directions disagree, and
// (5, 5), where red and green are mixed.
inline bool blinking(uint16_t h, uint16_t v) {
    return h != 0 && h == v && (h == 1 || h == 4 || h == 16);
}

} // namespace

// The vertical sums are transposed back into the transposed plane's buffer, which has the region's size.
int Blemish4ShotBlinkerSuche000::BlemishExtraktion(CBlemishPixel2* list) {
    // Reusing this buffer destroys the transposed input, so extraction must come after the last
    // vertical filter pass. Width times height is the same element count either way round.
    CI2Matrix back;
    back.Init(regionHeight_, regionWidth_, transposedBuf_.data());
    BildSpiegelung(&vertical_, &back);
    list->Zeilenanzahl = regionHeight_;
    list->Spaltenanzahl = regionWidth_;
    // Emptied first so that the list holds this search alone. The positions added below count from
    // the region's corner: image row 12 in a region starting at row 10 is stored as 2.
    list->PunktDefektListe->Reset();
    for (int r = 0; r < regionHeight_; ++r)
        for (int c = 0; c < regionWidth_; ++c)
            if (blinking(horizontal_.row(r)[c], back.row(r)[c]))
                list->PunktDefektListe->AddPunktDefekt(r, c);
    list->AnzPunktDefekte = list->PunktDefektListe->count();
    return 0;
}

// Adds Gewicht to the blinking pixels and leaves the others as they are, so marks from several
// searches can build up in one image.
int Blemish4ShotBlinkerSuche000::BlemishExtraktion(CI2Matrix* marks) {
    CI2Matrix back;
    back.Init(regionHeight_, regionWidth_, transposedBuf_.data());
    BildSpiegelung(&vertical_, &back);
    for (int r = 0; r < regionHeight_; ++r)
        for (int c = 0; c < regionWidth_; ++c)
            if (blinking(horizontal_.row(r)[c], back.row(r)[c])) {
                // The output is packed with the region's width as row length, whatever the
                // matrix's own column count: row 2, column 3 at width 10 is element 23. The sum
                // wraps at 65536.
                uint16_t& m = marks->data[size_t(r) * regionWidth_ + c];
                m = uint16_t(m + Gewicht);
            }
    return 0;
}

// Overwrites every region element with horizontal + 2 * vertical, without the blinking test. Green
// found in both directions gives 4 + 2 * 4 = 12.
int Blemish4ShotBlinkerSuche000::BlemishExtraktionE(CI2Matrix* sums) {
    CI2Matrix back;
    back.Init(regionHeight_, regionWidth_, transposedBuf_.data());
    BildSpiegelung(&vertical_, &back);
    for (int r = 0; r < regionHeight_; ++r)
        for (int c = 0; c < regionWidth_; ++c)
            sums->data[size_t(r) * regionWidth_ + c] =
                uint16_t(horizontal_.row(r)[c] + 2 * back.row(r)[c]);
    return 0;
}

// The type behind out must match kind, since the casts below cannot check it; the three public
// entry points supply the matching pairs. All argument checks come before any member or output is
// changed.
void Blemish4ShotBlinkerSuche000::search(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue,
                                         Output kind, void* out) {
    if (!region || !red || !green || !blue || !out || !red->data || !green->data || !blue->data ||
        !red->sameSize(*green) || !red->sameSize(*blue))
        throw dlx::kErrSizeMismatch;
    if (region->firstRow < 0 || region->firstColumn < 0 || region->lastRow < region->firstRow ||
        region->lastColumn < region->firstColumn || region->lastRow >= red->rows || region->lastColumn >= red->columns)
        throw dlx::kErrRefusedRadius;
    if (kind != Output::List) {
        const CI2Matrix* m = static_cast<CI2Matrix*>(out);
        // Only the element count is compared, not the shape: a 4 x 5 region needs at least 20
        // elements.
        const size_t need = size_t(region->lastRow - region->firstRow + 1) *
                            size_t(region->lastColumn - region->firstColumn + 1);
        if (!m->data || m->pixelCount() < need)
            throw dlx::kErrSizeMismatch;
    }
    timeTable_->Reset();
    if (kind == Output::List)
        AddLogEintrag("Start", 0);
    else
        AddLogEintrag("Start Suche", 0);
    red_ = red;
    green_ = green;
    blue_ = blue;
    region_ = region;
    ParameterInitUndCheck();
    struct Colour {
        CI2Matrix* plane;
        int increment;
        // Increments a factor of four apart keep up to three contributions per colour
        // distinguishable in one sum; one from each colour gives 1 + 4 + 16 = 21.
        const char* names[3];
    } colours[3] = {{red, 1, {"Rot-Waagerecht", "Rot-Spiegel", "Rot-Senkrecht"}},
                    {green, 4, {"Gruen-Waagerechtrecht", "Gruen-Spiegel", "Gruen-Senkrecht"}},
                    {blue, 16, {"Blau-Waagerecht", "Blau-Spiegel", "Blau-Senkrecht"}}};
    // Three steps for each of three colours use ids 1 to 9, between 0 for the start and 10 for the
    // extraction.
    int id = 1;
    for (const Colour& col : colours) {
        ParameterInitUndCheck(col.plane);
        BlinkerFilter4Shot(col.increment, Faktor, Shift, current_, &horizontal_);
        AddLogEintrag(col.names[0], id++);
        // Transposing turns columns into rows, so the same row filter also covers the vertical
        // direction.
        BildSpiegelung(current_, &transposed_);
        AddLogEintrag(col.names[1], id++);
        BlinkerFilter4Shot(col.increment, Faktor, Shift, &transposed_, &vertical_);
        AddLogEintrag(col.names[2], id++);
    }
    if (kind == Output::List)
        BlemishExtraktion(static_cast<CBlemishPixel2*>(out));
    else if (kind == Output::Marks)
        BlemishExtraktion(static_cast<CI2Matrix*>(out));
    else
        BlemishExtraktionE(static_cast<CI2Matrix*>(out));
    AddLogEintrag("Extraktion", 10);
    // Must follow the extraction, which still reads the sum images.
    ParameterExit();
}

// The return value is always 0; refused arguments and lack of memory reach the caller as thrown
// error codes.
int Blemish4ShotBlinkerSuche000::Suchen(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue,
                                        CBlemishPixel2* list) {
    search(region, red, green, blue, Output::List, list);
    return 0;
}

int Blemish4ShotBlinkerSuche000::Suchen(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue,
                                        CI2Matrix* marks) {
    search(region, red, green, blue, Output::Marks, marks);
    return 0;
}

int Blemish4ShotBlinkerSuche000::SuchenE(CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue,
                                         CI2Matrix* sums) {
    search(region, red, green, blue, Output::Sums, sums);
    return 0;
}
