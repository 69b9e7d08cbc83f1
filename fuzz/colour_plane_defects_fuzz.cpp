// Caller planes of any size and content with defect lists, offsets, phase and settings of any value through the
// colour-plane corrections, the blinker removal, the offset marking and the four-shot search: no size or
// coordinate may lead a read or write outside the exactly sized buffers.
#include "dravolinex/defects/Blemish4ShotBlinkerSuche000.h"
#include "dravolinex/defects/BlemishOffsetKorrektur001.h"
#include "dravolinex/defects/CSinBlinkerPixel.h"
#include "dravolinex/defects/RGBBlemishClusterKorrektur000.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur003.h"
#include "dravolinex/defects/RGBBlemishKorrektur001.h"
#include "dravolinex/defects/RGBBlemishKorrektur002.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Takes the input front to back, and once it runs out every read gives 0, so no caller checks the
// length. The order of the reads is the input layout: adding one in the middle changes what saved
// inputs mean.
struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    int Word() { return Byte() | (Byte() << 8); }
    // Goes through int16_t so that 0xFFFF becomes -1: coordinates can be negative or far beyond a
    // 40 x 40 plane.
    int Signed() { return int(int16_t(Word())); }
};

struct Plane {
    std::vector<uint16_t> px;
    CI2Matrix m;
    Plane(int rows, int cols, Reader& in) : px(size_t(rows) * cols) {
        for (auto& v : px)
            v = uint16_t(in.Word());
        m.Init(rows, cols, px.data());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    // Sizes run from 1 to 40 (byte 79 gives 40, byte 80 gives 1). Zero is kept out because rows is
    // a divisor further down.
    const int rows = 1 + in.Byte() % 40, cols = 1 + in.Byte() % 40;
    Plane r(rows, cols, in), g(rows, cols, in), b(rows, cols, in);
    CBlemishPixel2 list(10000);
    // Up to five rounds, each adding one defect of every kind and storing the returned value as
    // that kind's count.
    for (int k = in.Byte() % 6; k > 0; --k) {
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(in.Signed(), in.Signed());
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(in.Signed(), in.Signed(), in.Signed());
        list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(in.Signed(), in.Signed(), in.Signed());
        list.AnzDoppelSpaltenDefekte =
            list.DoppelSpaltenDefektListe->AddSpaltenDefekt(in.Signed(), in.Signed(), in.Signed());
        const int h = 1 + in.Byte() % 6, w = 1 + in.Byte() % 6;
        std::vector<unsigned char> mask(size_t(h) * w);
        for (auto& m : mask)
            m = uint8_t(in.Byte() & 1);
        list.AnzClusterDefekte =
            list.ClusterDefektListe->AddClusterDefekt(in.Signed(), in.Signed(), h, w, mask.data(), w);
    }
    // Only the first two entries come from the input here; the other 19 are zero until the search
    // fills the last three.
    int settings[21] = {in.Signed(), in.Signed()};
    const int phase = in.Byte();
    // The four corrections share planes and list, so each sees what the earlier ones left. A
    // thrown int skips the rest of this block only; any other exception type escapes and ends the
    // run.
    try {
        RGBBlemishKorrektur001 k1;
        k1.SetParameter(settings, nullptr);
        k1.Korrektur(&r.m, &g.m, &b.m, &list);
        RGBBlemishKorrektur002 k2;
        k2.SetParameter(settings, nullptr);
        k2.Phase = phase;
        k2.Korrektur(&r.m, &g.m, &b.m, &list);
        RGBBlemishDSKorrektur003 ds;
        ds.SetParameter(settings, nullptr);
        ds.Korrektur(&r.m, &g.m, &b.m, &list);
        RGBBlemishClusterKorrektur000 cl;
        cl.SetParameter(settings, nullptr);
        cl.Phase = phase;
        cl.Korrektur(&r.m, &g.m, &b.m, &list);
    } catch (int) {
    }
    CSinBlinkerPixel<unsigned short> blinker(uint16_t(in.Byte() % 17));
    blinker.RemoveBlinkerPixelOnBayerImage(uint16_t(cols), uint16_t(rows), r.px.data(), blinkertype(in.Byte() % 4),
                                           float(in.Byte()) / 64.0f);
    blinker.RemoveBlinkerPixelOnBayerImage(uint16_t(cols), uint16_t(rows), g.px.data(), b.px.data(),
                                           uint16_t(in.Byte() % 10), float(in.Byte()) / 64.0f,
                                           uint16_t(in.Byte() % 10), float(in.Byte()) / 64.0f);
    // Each mask row has one 64-bit word per 32 columns plus one, and sometimes a spare: 40 columns
    // give 2 or 3. The mask's column count is therefore in words, not pixels.
    std::vector<uint64_t> words(size_t(rows) * (cols / 32 + 1 + in.Byte() % 2));
    CI4Matrix mask;
    mask.rows = rows;
    mask.columns = int(words.size() / size_t(rows));
    mask.data = words.data();
    try {
        BlemishOffsetKorrektur001 off(in.Word(), in.Signed());
        off.Markierung2(&r.m, &g.m, &mask);
        off.Korrektur(&b.m, &mask);
    } catch (int) {
    }
    mask.data = nullptr;
    // The remainder keeps its sign (-50 gives -2), so bounds lie in -47 to 47 and may be reversed
    // or outside the planes.
    CBereich region{in.Signed() % 48, in.Signed() % 48, in.Signed() % 48, in.Signed() % 48};
    try {
        Blemish4ShotBlinkerSuche000 search;
        settings[18] = in.Signed();
        settings[19] = in.Signed();
        settings[20] = in.Signed();
        search.SetParameter(settings, nullptr);
        search.Suchen(&region, &r.m, &g.m, &b.m, &list);
        // The green plane is both an input and the last argument here.
        search.Suchen(&region, &r.m, &g.m, &b.m, &g.m);
    } catch (int) {
    }
    return 0;
}
