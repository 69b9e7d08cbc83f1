#pragma once

#include "dravolinex/defects/BlemishClusterSuche3.h"

// The running-mean marking of BlemishClusterSuche3 with a classification by direction codes: every marked pixel
// learns in which of four directions it has marked neighbours (within the direction lengths), and the code
// decides whether it is part of a point, a row, a column, a double column or a cluster. The mark matrix has an
// empty border, so the column and double-column walks never leave it; the direction tests stop at the image edge,
// so direction lengths beyond the border read nothing outside the matrix.
class DLX_API BlemishClusterSuche4 : public BlemishClusterSuche3 {
public:
    explicit BlemishClusterSuche4(AblaufUeberwachung* monitor);

    int Suchen(CI2Matrix* image, CBlemishPixel2* list) override;
    int Erzeugen(CI2Matrix* marks, CBlemishPixel2* list) override;
    // N / marking + 2 (N / direction) + N / point-and-row + 2 (N / column) + N / cluster interval, N = a x b.
    int GetMaxSendCount(int a, int b) override;

    // 1 when a mark at +-k x step, k = 1 .. length - 1, is non-zero; plus and minus limit k on each side (the
    // steps that stay inside the image).
    static int RtgTest(const unsigned char* p, ptrdiff_t step, int length, int plus, int minus) noexcept;
    // One-sided: 2 when a mark at k x step, k = 2 .. length - 1 (k <= reach), is non-zero, else 1 when the mark at
    // step is (reach >= 1), else 0.
    static int RtgTest1(const unsigned char* p, ptrdiff_t step, int length, int reach) noexcept;

    // The direction tests of the passes as overridable steps: the same tests at mark pixel p of this search's
    // mark matrix, each side limited to the steps that stay inside the image.
    virtual int RtgTest(unsigned char* p, int step, int length);
    virtual int RtgTest1(unsigned char* p, int step, int length);

    int directionInterval = 10000;   // pixels per progress unit of the two direction passes
    int pointRowInterval = 10000;    // ... of the point and row pass
    int columnInterval = 10000;      // ... of the column and double-column passes
    int sortClusterInterval = 10000; // ... of the cluster pass

protected:
    int ParameterInitUndCheck() override;
    // Start of the row passes: passStart_ at the first image pixel of the mark matrix, passRows_ image rows. 1.
    virtual int InitPointerMM();
    // Start of the column passes: the same pixel; passColumns_ = columns - L, the columns they cover. 1.
    virtual int InitPointerMM1();
    // The six classification passes.
    virtual int Sortierung();
    virtual int BlemishMarkierungRtgAll();
    virtual int PunktZeilenSortierung();
    virtual int SpaltenSortierung();
    virtual int BlemishMarkierungRtgHalb();
    virtual int DoppelSpaltenSortierung();
    virtual int ClusterSortierung();

    int BlemishClusterung(int r) override;
    int ClusterungBereichAussortierung(int r) override;

    void milestone(const char* name);
    template <class Mark> int run(CI2Matrix* image, CBlemishPixel2* list, Mark mark);

    // True while the direction tests are this class's own (a subclass's passes call the virtual tests).
    virtual bool ownDirectionTests() const noexcept;
    // Steps from p to the image edge along +step and -step.
    void reachOf(const unsigned char* p, int step, int& forward, int& backward) const noexcept;

    int paddedRows_ = 0, paddedColumns_ = 0;
    unsigned char* passStart_ = nullptr;
    int passRows_ = 0, passColumns_ = 0;
    std::vector<unsigned char> columnFlags_; // columns holding a code a column pass starts at
};
