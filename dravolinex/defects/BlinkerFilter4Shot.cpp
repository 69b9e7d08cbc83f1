/*
 * Finds blinking pixels in a four-shot plane, lists them, and separately repairs bright pixels
 * during a black subtraction. BlinkerFilter4Shot votes into an accumulator that can collect
 * several calls, and ExtractBlinkerPixel turns the pixels of such a map above a limit into defect
 * points. SchwarzabzugMitBlinkerkorrektur stands apart and needs neither of them. The functions
 * share no state beyond the planes and lists passed in, and they check these before writing.
 */
#include "dravolinex/defects/BlinkerFilter4Shot.h"

#include "dravolinex/defects/BlemishKorrektur007.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

// Per row pair:  s[c] = in(r, c) + in(r + 1, c),  d[c] = s[c] - s[c - 1]
//   mark m when |d[m]| > T, |d[m + 2]| > T and they have opposite signs,
//   T = ((s[m + 1] + s[m + 2]) >> shift) + factor max(|d[m + 1]|, 1)
int BlinkerFilter4Shot(int increment, int factor, int shift, CI2Matrix* in, CI2Matrix* acc) {
    if (!in || !acc || !in->data || !acc->data || !in->sameSize(*acc))
        return -1;
    const int rows = in->rows, cols = in->columns;
    if (rows < 2 || cols < 4)
        return 0;
    std::vector<long long> s(static_cast<size_t>(cols)), d(static_cast<size_t>(cols), 0);
    // Cutting to 16 bits lets a negative increment count down: -1 becomes 65535, and 5 + 65535
    // wraps to 4.
    const uint16_t inc = static_cast<uint16_t>(increment);
    for (int r = 0; r + 1 < rows; ++r) {
        const uint16_t* a = in->row(r);
        const uint16_t* b = in->row(r + 1);
        for (int c = 0; c < cols; ++c)
            s[size_t(c)] = (long long)a[c] + b[c];
        for (int c = 1; c < cols; ++c)
            d[size_t(c)] = s[size_t(c)] - s[size_t(c - 1)];
        uint16_t* out = acc->row(r);
        // m ends at cols - 3 because d[m + 2] is read. With shift 4 and factor 20, sums 100, 900,
        // 900, 100 from column m - 1 on give d = 800, 0, -800 and t = 62 + 20 = 82, so m is
        // marked. A step of 40 between the two middle columns would add 800 instead of 20 and
        // prevent the mark.
        for (int m = 1; m <= cols - 3; ++m) {
            const long long sum = s[size_t(m + 1)] + s[size_t(m + 2)];
            // Shifting a 64-bit value by 64 or more is undefined, so large shifts yield 0
            // directly, which a sum this small would reach anyway.
            const long long shifted = shift <= 0 ? sum : shift >= 63 ? 0 : sum >> shift;
            const long long t = shifted + (long long)factor * std::max<long long>(std::llabs(d[size_t(m + 1)]), 1);
            long long dm = d[size_t(m)];
            if (m >= 2 && dm == 0)
                dm = 1;
            const long long dm2 = d[size_t(m + 2)];
            if (std::llabs(dm) > t && std::llabs(dm2) > t && ((dm < 0) != (dm2 < 0)) && dm != 0 && dm2 != 0)
                out[m] = static_cast<uint16_t>(out[m] + inc);
        }
    }
    return 0;
}

int ExtractBlinkerPixel(int threshold, CI2Matrix* map, CBlemishPixel2* list, int columnOffset, int rowOffset) {
    if (!map || !list || (!map->data && map->pixelCount() != 0))
        return -1;
    list->PunktDefektListe->Reset();
    list->AnzPunktDefekte = 0;
    for (int r = 0; r < map->rows && map->data; ++r) {
        const uint16_t* px = map->row(r);
        for (int c = 0; c < map->columns; ++c) {
            // The limit is exclusive here, whereas the black subtraction below treats a value
            // equal to its threshold as bright.
            if (px[c] <= threshold)
                continue;
            const long long pr = (long long)r + rowOffset, pc = (long long)c + columnOffset;
            if (pr < INT_MIN || pr > INT_MAX || pc < INT_MIN || pc > INT_MAX)
                continue; // a point no list coordinate can hold
            list->PunktDefektListe->AddPunktDefekt(int(pr), int(pc));
        }
    }
    list->AnzPunktDefekte = list->PunktDefektListe->count();
    return 0;
}

int SchwarzabzugMitBlinkerkorrektur(int threshold, CI2Matrix* image, CI2Matrix* black, CI2Matrix* out) {
    if (!image || !black || !out || !image->data || !black->data || !out->data || !image->sameSize(*black) ||
        !image->sameSize(*out))
        return -1;
    const size_t n = image->pixelCount();
    // Brightness is judged on the input before the subtraction, which may overwrite it when out is image.
    std::vector<uint8_t> bright(n);
    for (size_t i = 0; i < n; ++i)
        bright[i] = image->data[i] >= threshold;
    for (size_t i = 0; i < n; ++i)
        out->data[i] = image->data[i] > black->data[i] ? uint16_t(image->data[i] - black->data[i]) : 0;
    BlemishKorrektur007 corrector;
    // The corrector works on the subtracted plane, so the subtraction must be complete before the
    // first correction.
    corrector.KorrekturBildInit(out);
    for (int r = 0; r < image->rows; ++r)
        for (int c = 0; c < image->columns; ++c)
            if (bright[size_t(r) * image->columns + c])
                corrector.PunktdefektKorrektur(r, c);
    return 0;
}
