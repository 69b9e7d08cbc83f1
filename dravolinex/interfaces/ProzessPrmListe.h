/*
 * Declares a parameter set and a doubly linked list that stores such sets by value. Each set owns
 * its three arrays, while each node holds one full set and two plain pointers to its neighbours.
 * The list is split into an abstract interface, which also carries the head pointer and the count,
 * and one concrete class; callers get it through a factory as a pointer to the interface.
 */
#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// A named parameter set: ordering keys, integer and double parameters. The lookups use keys 0 and 1.
class DLX_API ProzessPrm {
public:
    ProzessPrm() = default;
    ProzessPrm(const ProzessPrm& other) { Init(other); }
    // With the copy operations declared here the compiler adds no move operations, so std::move on
    // a set still copies its arrays.
    ProzessPrm& operator=(const ProzessPrm& other);
    virtual ~ProzessPrm();

    int Clear();
    int Init(int nO, const int* keys, int nI, const int* ints, int nD, const double* doubles, const char* name);
    int Init(const ProzessPrm& other);
    int CreateOPrm(int n);
    int GetLen(int& nO, int& nI, int& nD) const;
    int GetPrm(int* keys, int* ints, double* doubles, char* name) const;
    bool GreaterThanO(const ProzessPrm& other) const;

    char name[256] = {};
    int nO = 0;
    int nI = 0;
    int nD = 0;
    // The arrays do not know their lengths: nO, nI and nD must change together with keys, ints and
    // doubles.
    std::unique_ptr<int[]> keys;
    std::unique_ptr<int[]> ints;
    std::unique_ptr<double[]> doubles;
};

class DLX_API ProzessPrmKnoten {
public:
    // The node keeps its own copy of p, so later changes to the caller's set do not reach the
    // list.
    explicit ProzessPrmKnoten(const ProzessPrm& p) : prm(p) {}
    virtual ~ProzessPrmKnoten() = default;

    ProzessPrm prm;
    // The links own nothing: deleting a node leaves its neighbours alive and still pointing at it,
    // so relink them first.
    ProzessPrmKnoten* next = nullptr;
    ProzessPrmKnoten* prev = nullptr;
};

class DLX_API ProzessPrmListe {
public:
    // Frees no nodes; that is left to the derived class, which this virtual destructor reaches on
    // delete through a base pointer.
    virtual ~ProzessPrmListe() = default;

    virtual int Clear() = 0;
    virtual int DeleteKopf() = 0;
    virtual int Add(const ProzessPrm& p) = 0;
    virtual int Insert(int pos, const ProzessPrm& p) = 0;
    virtual int Get(const char* name, ProzessPrm& out) = 0;
    virtual int Get(int i, ProzessPrm& out) = 0;
    virtual int Del(const char* name) = 0;
    // A literal 0 picks this overload, being an exact int match, while nullptr picks the name
    // form.
    virtual int Del(int i) = 0;
    virtual int SortO() = 0;
    virtual int GetNextProzessPrm(int o1, int o2, ProzessPrm& out) = 0;
    virtual int InterpolateProzessPrm(int o1, int o2, ProzessPrm& out) = 0;
    virtual int Save(std::string directory, std::string fileName) = 0;
    virtual int Load(std::string directory, std::string fileName) = 0;
    virtual int ReadFromBuffer(int n, const int64_t* buffer) = 0;
    virtual int WriteToBuffer(int n, int64_t* buffer) = 0;
    virtual int GetBufSizeLong() = 0;

    int count = 0;
    ProzessPrmKnoten* kopf = nullptr;
    ProzessPrmKnoten* ende = nullptr; // stays null: the list ends where next is null
    std::string dateiname;
    std::string verzeichnis;
};

class DLX_API ProzessPrmListe2 : public ProzessPrmListe {
public:
    ProzessPrmListe2() = default;
    // A memberwise copy would leave two lists sharing the same nodes through kopf.
    ProzessPrmListe2(const ProzessPrmListe2&) = delete;
    ProzessPrmListe2& operator=(const ProzessPrmListe2&) = delete;
    ~ProzessPrmListe2() override;

    int Clear() override;
    int DeleteKopf() override;
    int Add(const ProzessPrm& p) override;
    int Insert(int pos, const ProzessPrm& p) override;
    int Get(const char* name, ProzessPrm& out) override;
    int Get(int i, ProzessPrm& out) override;
    int Del(const char* name) override;
    int Del(int i) override;
    int SortO() override;
    int GetNextProzessPrm(int o1, int o2, ProzessPrm& out) override;
    int InterpolateProzessPrm(int o1, int o2, ProzessPrm& out) override;
    int Save(std::string directory, std::string fileName) override;
    int Load(std::string directory, std::string fileName) override;
    int ReadFromBuffer(int n, const int64_t* buffer) override;
    int WriteToBuffer(int n, int64_t* buffer) override;
    int GetBufSizeLong() override;

    int KnotenTausch(ProzessPrmKnoten* n);
    int GetProzessPrm_LE_LE(int o1, int o2, ProzessPrm& out);
    int GetProzessPrm_LE_GE(int o1, int o2, ProzessPrm& out);
    int GetProzessPrm_GE_LE(int o1, int o2, ProzessPrm& out);
    int GetProzessPrm_GE_GE(int o1, int o2, ProzessPrm& out);

protected:
    // Creation time written into the file and the buffer; tests fix it.
    virtual std::time_t currentTime() const;

private:
    ProzessPrmKnoten* nodeAt(int i) const;
    void unlink(ProzessPrmKnoten* n);
};

DLX_API ProzessPrmListe* CreateProzessPrmListe();
DLX_API int InterpolateProzessPrmOx(int x, int k, const ProzessPrm& p, const ProzessPrm& q, ProzessPrm& out);
