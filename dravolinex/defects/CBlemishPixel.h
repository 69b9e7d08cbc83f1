#pragma once

#include "dravolinex/defects/DefektVektoren.h"
#include "dravolinex/foundation/AblaufUeberwachung.h"
#include "dravolinex/foundation/Export.h"

#include <ctime>
#include <memory>
#include <string>

namespace dlx::defects {

// Owning list pointer of a defect list object: reads like the raw pointer callers pass on (implicit T*), frees its
// list on destruction.
template <class T> class OwnedList {
public:
    explicit OwnedList(int capacity) : p_(std::make_unique<T>(capacity)) {}
    operator T*() const noexcept { return p_.get(); }
    T* operator->() const noexcept { return p_.get(); }
    T& operator*() const noexcept { return *p_; }
    T* get() const noexcept { return p_.get(); }
    void swap(OwnedList& other) noexcept { p_.swap(other.p_); }

private:
    std::unique_ptr<T> p_;
};

} // namespace dlx::defects

// Defect list object: the image size it belongs to and one list per defect kind with a count field each.
// The count fields are what readers iterate over; every operation here that changes a list stores the list's
// new count into its field. One caller at a time; no operation locks.
class DLX_API CBlemishPixel {
public:
    explicit CBlemishPixel(int value);
    virtual ~CBlemishPixel();
    CBlemishPixel(const CBlemishPixel&) = delete; // Ueberwachung may point into this object
    CBlemishPixel& operator=(const CBlemishPixel&) = delete;

    int Zeilenanzahl = 0;  // image rows
    int Spaltenanzahl = 0; // image columns
    int AnzPunktDefekte = 0;
    int AnzSpaltenDefekte = 0;
    int AnzZeilenDefekte = 0;
    int Konstruktionswert;
    dlx::defects::OwnedList<PunktDefektVektor> PunktDefektListe{1000};
    dlx::defects::OwnedList<SpaltenDefektVektor> SpaltenDefektListe{100};
    dlx::defects::OwnedList<ZeilenDefektVektor> ZeilenDefektListe{100};
    std::string Dateiname;   // name given to the last Save or Load
    std::string Verzeichnis; // directory given to the last Save or Load
    AblaufUeberwachung EigeneUeberwachung{0};
    AblaufUeberwachung* Ueberwachung = &EigeneUeberwachung; // not owned
    int SendeEinheit = 10000;                               // pixels per progress unit of GetMaxSendCount_Add

    // Sorted unions with the given list (equal points become one, overlapping runs of one line join); the given
    // list is not changed. Each returns the new count.
    virtual int AddPunktDefektVektor(PunktDefektVektor* list);
    virtual int AddSpaltenDefektVektor(SpaltenDefektVektor* list);
    virtual int AddZeilenDefektVektor(ZeilenDefektVektor* list);
    // The three adds with the other's lists (image sizes not compared). 1.
    virtual int AddCBlemishPixel(CBlemishPixel* other);
    // Points row-major, column runs by column then first row, row runs by row then first column. 1.
    virtual int Sort();
    // Text file without clusters at directory/name (name must be a single path component). 0, or -1 when the
    // file cannot be created or written.
    virtual int Save(const std::string& name, const std::string& directory);
    // 0; -1 cannot open, not a regular file, or a value the buffer layout cannot hold (list unchanged); -2 ends
    // early; -3 the count line disagrees (the counts then hold the numbers read).
    virtual int Load(const std::string& name, const std::string& directory);
    // Layout 1.0 only. 0, or -1 (list unchanged) for another layout or a body that does not fit size words.
    virtual int ReadFromBuffer(int size, unsigned short* buffer);
    // Layout 1.0: the words written, minus the words needed (buffer untouched) when size is too small, or -1
    // when a count, coordinate or image size does not fit its 16-bit word.
    virtual int WriteToBuffer(int size, unsigned short* buffer);
    // Empties the lists and counts; image size, capacities, strings and monitor stay. 1.
    virtual int Reset();
    virtual int SetAblaufUeberwachung(AblaufUeberwachung* monitor);
    virtual int ResetAblaufUeberwachung();
    // (a x b) / SendeEinheit, truncated: the progress units of an add over an a x b image.
    virtual int GetMaxSendCount_Add(int a, int b);

protected:
    // Seconds since 1970 (UTC) stamped into buffers and text files; a test may fix it.
    virtual std::time_t currentTime() const;
};

class DLX_API CBlemishPixel1 : public CBlemishPixel {
public:
    explicit CBlemishPixel1(int value);
    ~CBlemishPixel1() override;

    int AnzClusterDefekte = 0;
    dlx::defects::OwnedList<ClusterDefektVektor> ClusterDefektListe{100};

    // Clusters by decreasing area, then the base sort. 1.
    int Sort() override;
    // Text file with clusters (older layout, no double columns).
    int Save(const std::string& name, const std::string& directory) override;
    int Load(const std::string& name, const std::string& directory) override;
    // Layouts 1.0 and 1.1.
    int ReadFromBuffer(int size, unsigned short* buffer) override;
    // Layout 1.1.
    int WriteToBuffer(int size, unsigned short* buffer) override;
    int Reset() override;
    // Overlapping clusters are merged into their union; new cluster count.
    virtual int AddClusterDefektVektor(ClusterDefektVektor* list);
    // Clusters, then points and runs of the other. 1.
    virtual int AddCBlemishPixel1(CBlemishPixel1* other);
};

// One mask word of a cluster: bit k from byte k (non-zero gives 1), n from 1 to 16. n, or -1 (word unchanged).
DLX_API int ConvertNcharTo1short(unsigned short& word, const unsigned char* bytes, int n);
// The reverse: byte k from bit k, n from 1 to 16. n, or -1 (nothing written).
DLX_API int Convert1shortToNchar(unsigned short word, unsigned char* bytes, int n);
