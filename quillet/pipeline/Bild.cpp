/*
 * Gives the image record QLET_IMAGE buffers of its own: speicher allocates them and then fills the
 * inherited record with their addresses, and speichfrei frees them and clears those addresses. A
 * copy of the record's pointers is therefore good only until the next speicher or speichfrei, or
 * the end of the object.
 */
#include "quillet/pipeline/Bild.h"

#include <cstring>

#include "quillet/pipeline/bia_file.h"
#include "quillet/pipeline/imagestruct.h"

CBildbw g_testbildbw;
CBild g_testbild;

namespace {

// Bytes of width x height samples; 0 for sizes that are not positive.
unsigned long planeBytes(int width, int height, int bits) {
    if (width <= 0 || height <= 0 || bits <= 0) {
        return 0;
    }
    // Depths are rounded up to whole bytes: 640 x 480 at 12 bits needs 614400 bytes.
    return static_cast<unsigned long>(width) * static_cast<unsigned long>(height) *
           static_cast<unsigned long>((bits + 7) / 8);
}

// Covers the inherited record only; the TKMemory members lie outside it and keep their constructed
// state.
void clearRecord(QLET_IMAGE* image) { std::memset(image, 0, sizeof(QLET_IMAGE)); }

}  // namespace

CBildbw::CBildbw() { clearRecord(this); }

void CBildbw::speicher(int width, int height, int bits) {
    plane_.Alloc(planeBytes(width, height, bits));
    fill_imagestruct_gray(plane_.Buffer(), width, height, bits, this);
}

void CBildbw::speichfrei() {
    plane_.Free();
    pData = nullptr;  // no dangling plane for a later testfile or processing step
}

// The leading :: selects the free function; the plain name would find this member.
int CBildbw::testfile(const char* path) const { return ::testfile(path, this); }

CBild::CBild() { clearRecord(this); }

void CBild::speicher(int width, int height, int bits, int kind) {
    if (kind == QLET_IMAGE_DIB) {
        unsigned long bytes = 0;
        if (width > 0 && height > 0) {
            // Width 4 gives 14 bytes and width 5 gives 18; rowBytes in CDibLuts.cpp gives 12 and
            // 16, so this row is never the smaller one.
            const unsigned long row = (3UL * static_cast<unsigned long>(width) + 3UL) & ~1UL;
            bytes = row * static_cast<unsigned long>(height);
        }
        first_.Alloc(bytes);
        second_.Free();
        third_.Free();
        fill_imagestruct_gray(first_.Buffer(), width, height, bits, this);
        // Set after the fill, which makes the record a grey image.
        Type = QLET_IMAGE_DIB;
        return;
    }
    const unsigned long bytes = planeBytes(width, height, bits);
    if (kind == QLET_IMAGE_GRAY) {
        first_.Alloc(bytes);
        second_.Free();
        third_.Free();
        fill_imagestruct_gray(first_.Buffer(), width, height, bits, this);
        return;
    }
    first_.Alloc(bytes);
    second_.Alloc(bytes);
    third_.Alloc(bytes);
    fill_imagestruct_color(first_.Buffer(), second_.Buffer(), third_.Buffer(), width, height, bits, this);
}

void CBild::speichfrei() {
    first_.Free();
    second_.Free();
    third_.Free();
    pData = pRed = pGreen = pBlue = nullptr;
}

int CBild::testfile(const char* path) const { return ::testfile(path, this); }
