#pragma once

#include "dravolinex/defects/CBlemishPixel.h"
#include "dravolinex/defects/DoppelSpaltenDefektVektor.h"

// The defect list the searches fill, the corrections read, and the processing interface and the camera control
// library pass around and store (buffer layout 1.2 and the text file with double columns).
class DLX_API CBlemishPixel2 : public CBlemishPixel1 {
public:
    // Every caller passes 10000.
    explicit CBlemishPixel2(int value);
    ~CBlemishPixel2() override;

    int KorrelationsLaenge = 8; // gap length of the column correlation; margin of the re-classifying search
    int AnzDoppelSpaltenDefekte = 0;
    dlx::defects::OwnedList<DoppelSpaltenDefektVektor> DoppelSpaltenDefektListe{100};

    // Double columns by column then first row, then the other lists as CBlemishPixel1 sorts them. 1.
    int Sort() override;
    // Text file with clusters and double columns at directory/name. 0, or -1 when the file cannot be created or
    // written, or the name is not a single path component.
    int Save(const std::string& name, const std::string& directory) override;
    // Reads that file and the older layout. 0; -1 cannot open, not a regular file, or the content breaks the
    // defect list size rule (list unchanged); -2 no count line or no image size in it (list emptied); -3 a count
    // disagrees with the entries read (the entries win).
    int Load(const std::string& name, const std::string& directory) override;
    // Layouts 1.0, 1.1 and 1.2 in either byte order. 0, or -1 (list unchanged, buffer as on entry) for an unknown
    // version, a buffer under 16 words, a body that does not fit nWords words, or a list that breaks the size rule
    // (a cluster box empty or outside the image, more than 65535 mask words).
    int ReadFromBuffer(int nWords, unsigned short* buffer) override;
    // Layout 1.2: the words written; minus the words needed (buffer untouched) when nWords is too small; -1
    // (nothing written) when the list breaks the size rule its reader applies: a count, coordinate, image size or
    // the mask word total not fitting its 16-bit word, or a cluster box empty or outside the image.
    int WriteToBuffer(int nWords, unsigned short* buffer) override;
    // Empties all five lists and counts; the image size stays. 1.
    int Reset() override;
    // Union with the given double columns (keyed by image rows); the new double-column count.
    virtual int AddDoppelSpaltenDefektVektor(DoppelSpaltenDefektVektor* list);
    // Merge by repainting: both lists are painted into a mark image of the image size, which is classified again
    // into this list by a direction-code cluster search on the current monitor (margin: KorrelationsLaenge).
    // 1; -1 (nothing changes) when the image sizes differ or are negative. Throws 2 without memory (this list
    // unchanged) and the monitor's id on cancel (this list then holds what the search reached); other is not
    // changed.
    virtual int AddCBlemishPixel2(CBlemishPixel2* other);
    // The same, with vertical gaps shorter than KorrelationsLaenge closed in the mark image before the search.
    virtual int AddCBlemishPixel2mitSpaKrl(CBlemishPixel2* other);
    // Progress units of one merge over an a x b image (7 x (a x b / 10000) with the search's defaults).
    int GetMaxSendCount_Add(int a, int b) override;

private:
    int merge(CBlemishPixel2* other, bool correlateColumns);
};
