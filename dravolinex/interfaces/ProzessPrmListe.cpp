// Parameter-set list: a doubly linked list of deep copies, sorted by keys 0, 1, ... for the corner lookups,
// stored as a text file or as a buffer of 64-bit words. Both readers check the whole input before the list
// changes, so a refused file or buffer leaves the list as it was.

#include "dravolinex/interfaces/ProzessPrmListe.h"

#include "dravolinex/foundation/DirectoryFile.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Words 0 to 63 are the header proper and word 64 is the entry count, so the first entry starts at
// word 65.
constexpr int kHeaderWords = 65;
constexpr int kEntryFixedWords = 36; // index, 32 name words, the three counts
// 32 words of 8 bytes are exactly the 256 bytes of a name.
constexpr int kNameWords = 32;

// Cuts a name at 255 bytes and zeroes the rest, so the result is terminated and carries no stray
// bytes into WriteToBuffer, which copies all 256. A null name becomes the empty one.
void copyName(char (&to)[256], const char* from) {
    std::memset(to, 0, sizeof to);
    if (from)
        std::strncpy(to, from, sizeof to - 1);
}

// Yields null for a count of 0 or less, which keeps "count 0" and "no array" together. With a
// positive count and no source the elements are zero, because make_unique value-initialises them.
template <typename T> std::unique_ptr<T[]> copyArray(int n, const T* from) {
    if (n <= 0)
        return nullptr;
    auto a = std::make_unique<T[]>(static_cast<size_t>(n));
    if (from)
        std::memcpy(a.get(), from, sizeof(T) * static_cast<size_t>(n));
    return a;
}

// A key an entry lacks reads as 0, so a set of fewer keys in the list cannot make a lookup read past its array.
int key(const ProzessPrmKnoten* n, int i) {
    return i < n->prm.nO ? n->prm.keys[i] : 0;
}
int a(const ProzessPrmKnoten* n) {
    return key(n, 0);
}
int b(const ProzessPrmKnoten* n) {
    return key(n, 1);
}

// Blends two sets: out = copy of base with ints trunc(wp*p + wq*q) and doubles wp*p + wq*q.
void blend(const ProzessPrm& p, const ProzessPrm& q, double wp, double wq, ProzessPrm& out) {
    // Keys, name and lengths come from p; q needs at least as many ints and doubles as p, which
    // the caller checks.
    out.Init(p);
    for (int i = 0; i < out.nI; ++i) {
        // Truncation goes towards zero: 3 and 4 at equal weights give 3.5 and become 3, while -3
        // and -4 give -3.5 and become -3.
        const double v = wp * p.ints[i] + wq * q.ints[i];
        out.ints[i] = static_cast<int>(std::trunc(v)); // between two ints, so in range
    }
    for (int i = 0; i < out.nD; ++i)
        out.doubles[i] = wp * p.doubles[i] + wq * q.doubles[i];
}

} // namespace

ProzessPrm& ProzessPrm::operator=(const ProzessPrm& other) {
    if (this != &other)
        Init(other);
    return *this;
}

ProzessPrm::~ProzessPrm() {
    Clear();
}

int ProzessPrm::Clear() {
    keys.reset();
    ints.reset();
    doubles.reset();
    std::memset(name, 0, sizeof name);
    nO = nI = nD = 0;
    return 0;
}

// All copies are made before Clear, so a failed allocation also leaves the set as it was. Counts
// below 0 are stored as 0, matching the null that copyArray returns for them.
int ProzessPrm::Init(int nO_, const int* keys_, int nI_, const int* ints_, int nD_, const double* doubles_,
                     const char* name_) {
    // Copy first: the source may be this set's own arrays.
    auto k = copyArray(nO_, keys_);
    auto i = copyArray(nI_, ints_);
    auto d = copyArray(nD_, doubles_);
    char n[256];
    copyName(n, name_);
    Clear();
    keys = std::move(k);
    ints = std::move(i);
    doubles = std::move(d);
    nO = nO_ > 0 ? nO_ : 0;
    nI = nI_ > 0 ? nI_ : 0;
    nD = nD_ > 0 ? nD_ : 0;
    std::memcpy(name, n, sizeof name);
    return 0;
}

int ProzessPrm::Init(const ProzessPrm& other) {
    return Init(other.nO, other.keys.get(), other.nI, other.ints.get(), other.nD, other.doubles.get(), other.name);
}

// Replaces the keys by n zeros; old key values are lost, while ints, doubles and name stay. With n
// at 0 or below the set has no keys.
int ProzessPrm::CreateOPrm(int n) {
    nO = n > 0 ? n : 0;
    keys = nO ? std::make_unique<int[]>(static_cast<size_t>(nO)) : nullptr;
    return 0;
}

int ProzessPrm::GetLen(int& o, int& i, int& d) const {
    o = nO;
    i = nI;
    d = nD;
    return 0;
}

// Each null destination is skipped, so a caller can fetch one part alone. The arrays need the
// lengths GetLen reports, and n needs 256 bytes because the whole name array is copied, not just
// the text.
int ProzessPrm::GetPrm(int* k, int* i, double* d, char* n) const {
    if (k && nO)
        std::memcpy(k, keys.get(), sizeof(int) * static_cast<size_t>(nO));
    if (i && nI)
        std::memcpy(i, ints.get(), sizeof(int) * static_cast<size_t>(nI));
    if (d && nD)
        std::memcpy(d, doubles.get(), sizeof(double) * static_cast<size_t>(nD));
    if (n)
        std::memcpy(n, name, sizeof name);
    return 0;
}

// Compares this set's keys with the other's first keys; keys the other set lacks count as equal.
bool ProzessPrm::GreaterThanO(const ProzessPrm& other) const {
    const int n = nO < other.nO ? nO : other.nO;
    for (int k = 0; k < n; ++k)
        if (keys[k] != other.keys[k])
            return keys[k] > other.keys[k];
    // Equality counts as "not greater"; SortO depends on this, since swapping equal neighbours
    // would keep it looping without end.
    return false;
}

ProzessPrmListe2::~ProzessPrmListe2() {
    Clear();
}

// The one time source for both the text file's creation line and the buffer's time word.
std::time_t ProzessPrmListe2::currentTime() const {
    return std::time(nullptr);
}

// Walks from the head, so the cost grows with i; null for an index outside 0 to count - 1.
ProzessPrmKnoten* ProzessPrmListe2::nodeAt(int i) const {
    if (i < 0 || i > count - 1)
        return nullptr;
    ProzessPrmKnoten* n = kopf;
    while (n && i-- > 0)
        n = n->next;
    return n;
}

// The node must belong to this list. The head is recognised by its null prev, and kopf then moves
// on to the successor. The node is deleted, so a caller must not touch it afterwards.
void ProzessPrmListe2::unlink(ProzessPrmKnoten* n) {
    if (n->prev)
        n->prev->next = n->next;
    else
        kopf = n->next;
    if (n->next)
        n->next->prev = n->prev;
    delete n;
    --count;
}

int ProzessPrmListe2::Clear() {
    // DeleteKopf returns 1 once the list is empty, which ends the loop.
    while (DeleteKopf() == 0) {
    }
    return 0;
}

int ProzessPrmListe2::DeleteKopf() {
    if (!kopf)
        return 1;
    unlink(kopf);
    return 0;
}

// The new entry becomes the head, so entries added in a row end up in reverse order.
int ProzessPrmListe2::Add(const ProzessPrm& p) {
    auto* n = new ProzessPrmKnoten(p);
    n->next = kopf;
    if (kopf)
        kopf->prev = n;
    kopf = n;
    ++count;
    return 0;
}

// Places the copy behind position pos, not at it. For a list A, B, C, position 0 gives A, X, B, C;
// a position past the end appends; a negative position or an empty list puts X in front through
// Add.
int ProzessPrmListe2::Insert(int pos, const ProzessPrm& p) {
    if (pos < 0 || !kopf)
        return Add(p);
    ProzessPrmKnoten* after = pos < count - 1 ? nodeAt(pos) : nodeAt(count - 1);
    auto* n = new ProzessPrmKnoten(p);
    n->prev = after;
    n->next = after->next;
    if (after->next)
        after->next->prev = n;
    after->next = n;
    ++count;
    return 0;
}

// Searches from the head, so among equal names the one nearest the head wins. A miss or a null
// name returns 1 and leaves out alone.
int ProzessPrmListe2::Get(const char* name, ProzessPrm& out) {
    for (ProzessPrmKnoten* n = kopf; n && name; n = n->next)
        if (std::strcmp(n->prm.name, name) == 0) {
            out.Init(n->prm);
            return 0;
        }
    return 1;
}

int ProzessPrmListe2::Get(int i, ProzessPrm& out) {
    ProzessPrmKnoten* n = nodeAt(i);
    if (!n)
        return 1;
    out.Init(n->prm);
    return 0;
}

// Removes just the first match and returns at once, since the loop could not step on from a
// deleted node; further entries of the same name stay.
int ProzessPrmListe2::Del(const char* name) {
    for (ProzessPrmKnoten* n = kopf; n && name; n = n->next)
        if (std::strcmp(n->prm.name, name) == 0) {
            unlink(n);
            return 0;
        }
    return 1;
}

int ProzessPrmListe2::Del(int i) {
    ProzessPrmKnoten* n = nodeAt(i);
    if (!n)
        return 1;
    unlink(n);
    return 0;
}

// Swaps n with its successor by relinking, turning p, n, s, after into p, s, n, after. The nodes
// themselves survive, so pointers to them stay valid. For null or the last node nothing happens.
int ProzessPrmListe2::KnotenTausch(ProzessPrmKnoten* n) {
    ProzessPrmKnoten* s = n ? n->next : nullptr;
    if (!s)
        return 0;
    ProzessPrmKnoten* p = n->prev;
    ProzessPrmKnoten* after = s->next;
    if (p)
        p->next = s;
    else
        kopf = s;
    s->prev = p;
    s->next = n;
    n->prev = s;
    n->next = after;
    if (after)
        after->prev = n;
    return 0;
}

// Bubble sort by GreaterThanO, repeated until a pass makes no swap; entries with equal keys keep
// their order. Returns 1 when there are fewer than two entries and so nothing to sort. First keys
// 3, 1, 2 become 1, 2, 3 in the first pass, and the second confirms it.
int ProzessPrmListe2::SortO() {
    if (count < 2)
        return 1;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        ProzessPrmKnoten* n = kopf;
        while (n && n->next) {
            if (n->prm.GreaterThanO(n->next->prm)) {
                // The swap already moved n one place back, so n is not advanced: the same entry is
                // compared with its new successor.
                KnotenTausch(n);
                swapped = true;
            } else {
                n = n->next;
            }
        }
    }
    return 0;
}

// The corner lookups read keys 0 and 1 of every entry they visit; the list holds entries of two keys or more.
int ProzessPrmListe2::GetProzessPrm_LE_LE(int o1, int o2, ProzessPrm& out) {
    if (!kopf)
        return 1;
    ProzessPrmKnoten* n = kopf;
    while (o1 > a(n) && n->next)
        n = n->next;
    // k keeps the key 0 where the first walk stopped, even if the next step goes back to a smaller
    // one. With entries (10,1), (10,5), (20,1), (20,5) and the query (15,3), the walk stops at
    // (20,1), so k is 20, and steps back to (10,5). The key 1 walk is then skipped because 10 is
    // not k, and the later step back gives (10,1).
    const int k = a(n);
    if (o1 < k && n != kopf)
        n = n->prev;
    if (o1 < a(n))
        return -1;
    if (a(n) == k && o2 > b(n)) {
        while (n->next) {
            n = n->next;
            if (!(a(n) == k && o2 > b(n)))
                break;
        }
    }
    if ((a(n) != k || b(n) > o2) && n != kopf)
        n = n->prev;
    // The steps back are heuristic, so the candidate is checked against both bounds before it is
    // copied; on -2 out is left alone.
    if (o1 < a(n) || o2 < b(n))
        return -2;
    out.Init(n->prm);
    return 0;
}

int ProzessPrmListe2::GetProzessPrm_LE_GE(int o1, int o2, ProzessPrm& out) {
    if (!kopf)
        return 1;
    ProzessPrmKnoten* n = kopf;
    while (o1 > a(n) && n->next)
        n = n->next;
    const int k = a(n);
    // For (15,3) on the same four entries this step goes from (20,1) to (10,5), which already has
    // a key 1 of at least 3 and is the result.
    if (o1 < k && n != kopf)
        n = n->prev;
    if (o1 < a(n))
        return -1;
    if (a(n) == k && o2 > b(n)) {
        while (n->next) {
            n = n->next;
            if (!(a(n) == k && o2 > b(n)))
                break;
        }
        // The key 1 walk can run over into the next key 0. The query (10,7) passes (10,5) and
        // stops at (20,1), whose key 0 lies above 10, so it is refused.
        if (o1 < a(n))
            return -2;
    }
    if (o2 > b(n))
        return -2;
    out.Init(n->prm);
    return 0;
}

int ProzessPrmListe2::GetProzessPrm_GE_LE(int o1, int o2, ProzessPrm& out) {
    if (!kopf)
        return 1;
    // Here the walk may run off the end, unlike in the two LE lookups: with no key 0 at or above
    // o1 the answer is -1.
    ProzessPrmKnoten* n = kopf;
    while (n && o1 > a(n))
        n = n->next;
    if (!n)
        return -1;
    const int k = a(n);
    if (o2 > b(n)) {
        while (n->next) {
            n = n->next;
            if (!(a(n) == k && o2 > b(n)))
                break;
        }
    }
    // Accepts an exact hit on key 1 or a walk that never left the head; otherwise the walk went
    // one entry too far and the predecessor is tried below.
    if ((a(n) == k && o2 >= b(n)) || n == kopf) {
        if (o1 > a(n) || o2 < b(n))
            return -2;
        out.Init(n->prm);
        return 0;
    }
    ProzessPrmKnoten* p = n->prev;
    // For (15,3) the walk stops at (20,5) and the predecessor (20,1) fits. For (15,0) the
    // predecessor is (10,5), whose key 0 is too small, hence the test of both keys.
    if (o1 <= a(p) && o2 >= b(p)) {
        out.Init(p->prm);
        return 0;
    }
    return -2;
}

int ProzessPrmListe2::GetProzessPrm_GE_GE(int o1, int o2, ProzessPrm& out) {
    if (!kopf)
        return 1;
    ProzessPrmKnoten* n = kopf;
    while (n && o1 > a(n))
        n = n->next;
    if (!n)
        return -1;
    const int k = a(n);
    if (o2 > b(n)) {
        while (n->next) {
            n = n->next;
            if (!(a(n) == k && o2 > b(n)))
                break;
        }
    }
    // While the walk stays within key 0 equal to k, the node it stopped at is the candidate:
    // (15,3) stops at (20,5).
    if (a(n) == k || n == kopf) {
        if (o1 > a(n) || o2 > b(n))
            return -2;
        out.Init(n->prm);
        return 0;
    }
    ProzessPrmKnoten* p = n->prev;
    // The walk crossed into the next key 0, so the last entry of the previous one is tried.
    if (o1 <= a(p) && o2 <= b(p)) {
        out.Init(p->prm);
        return 0;
    }
    return -2;
}

// Finds the nearest key 0 first and then the nearest key 1 among entries sharing it, so key 0
// takes precedence: for (10,50), the entry (10,0) beats (12,50). Ties go to the entry nearer the
// head, and the list need not be sorted. Returns -1 for an empty list and -3 when no entry has two
// keys.
int ProzessPrmListe2::GetNextProzessPrm(int o1, int o2, ProzessPrm& out) {
    if (count == 0)
        return -1;
    const ProzessPrmKnoten* best = nullptr;
    long long bestDist = 0;
    for (const ProzessPrmKnoten* n = kopf; n; n = n->next) {
        if (n->prm.nO < 2)
            continue;
        // Widened before subtracting, because the difference of two ints can exceed the int range.
        const long long d = std::llabs(static_cast<long long>(o1) - a(n));
        if (!best || d < bestDist) {
            best = n;
            bestDist = d;
        }
    }
    if (!best)
        return -3;
    const int v = a(best);
    best = nullptr;
    for (const ProzessPrmKnoten* n = kopf; n; n = n->next) {
        if (n->prm.nO < 2 || a(n) != v)
            continue;
        const long long d = std::llabs(static_cast<long long>(o2) - b(n));
        if (!best || d < bestDist) {
            best = n;
            bestDist = d;
        }
    }
    // best cannot be null here: the entry chosen in the first pass itself qualifies in the second.
    out.Init(best->prm);
    return 0;
}

// Interpolates along key k alone; the other keys and the name come from p, or from q when x lies
// beyond q's end. The sets must agree in all three lengths, else -1; a key index out of range
// gives -2. Neither refusal touches result.
int InterpolateProzessPrmOx(int x, int k, const ProzessPrm& p, const ProzessPrm& q, ProzessPrm& result) {
    ProzessPrm out; // out may be p or q
    if (p.nI != q.nI || p.nD != q.nD || p.nO != q.nO || p.nO < 1)
        return -1;
    if (k < 0 || k >= p.nO)
        return -2;
    const int u = p.keys[k];
    const int v = q.keys[k];
    if (u == v) {
        // Equal keys would make the division below 0 by 0, so the sets are averaged. Two identical
        // corners come out unchanged.
        blend(p, q, 0.5, 0.5, out);
    } else if (x < (u < v ? u : v) || x > (u < v ? v : u)) {
        // Outside the span the nearer set is taken instead of extrapolating. With u = 10 and v =
        // 20, x = 25 takes q; with u = 20 and v = 10 it takes p.
        const bool beyondU = u < v ? x < u : x > u;
        out.Init(beyondU ? p : q);
    } else {
        // Converted to double before subtracting, which avoids int overflow. t runs from 0 at p to
        // 1 at q: x = 15 between 10 and 20 gives 0.5.
        const double t = (static_cast<double>(x) - u) / (static_cast<double>(v) - u);
        blend(p, q, 1.0 - t, t, out);
    }
    out.keys[k] = x;
    result.Init(out);
    return 0;
}

int ProzessPrmListe2::InterpolateProzessPrm(int o1, int o2, ProzessPrm& out) {
    if (count == 0)
        return -1;
    // The four corner lookups walk the list in ascending key order, so it is sorted first; this
    // permanently changes the order that index-based access sees.
    SortO();
    ProzessPrm pa, pb, pc, pd;
    const int ra = GetProzessPrm_LE_LE(o1, o2, pa);
    const int rb = GetProzessPrm_LE_GE(o1, o2, pb);
    const int rc = GetProzessPrm_GE_LE(o1, o2, pc);
    const int rd = GetProzessPrm_GE_GE(o1, o2, pd);
    // Missing corners mean the point is outside the grid or on its edge, and a single corner set
    // is taken instead of blending. On a grid from (10,1) to (20,5), the query (5,0) takes the
    // upper corner (10,1) and (25,7) the lower corner (20,5).
    if (ra != 0) {
        out.Init(pd);
    } else if (rd != 0 || rb != 0) {
        out.Init(pa);
    } else if (rc != 0) {
        out.Init(pd);
    } else {
        ProzessPrm x, y;
        // Bilinear: key 1 is interpolated on both key 0 sides first, then key 0 between the
        // results. For (15,3) x has the keys (10,3), y has (20,3), and out ends with (15,3).
        InterpolateProzessPrmOx(o2, 1, pa, pb, x);
        InterpolateProzessPrmOx(o2, 1, pc, pd, y);
        InterpolateProzessPrmOx(o1, 0, x, y, out);
    }
    return 0;
}

// ---- text file ----

namespace {

// Six decimals are written, so 1e-7 is stored as 0.000000; the buffer format keeps exact bits
// instead.
std::string fmtDouble(double v) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%lf", v);
    if (n >= 0 && n < static_cast<int>(sizeof buf))
        return buf;
    // Large values outgrow the fixed array: 1e300 needs over 300 characters. The extra byte is for
    // snprintf's terminator and is trimmed off again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%lf", v);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string buildText(const ProzessPrmKnoten* kopf, int count, std::time_t now) {
    std::string out;
    auto line = [&](const std::string& t) { out += t + " \n"; };
    const std::string log = "Log ";
    line(log);
    out += log + "\t Erzeugungszeit (GM) : " + dlx::AsctimeUtc(now);
    line(log);
    line("Anzahl \t ProzessPrm : " + std::to_string(count));
    line(log);
    int index = 0;
    // The entry number is a label that rises by 2; parseFile looks for the word ProzessPrm in the
    // line and does not read the number.
    for (const ProzessPrmKnoten* n = kopf; n; n = n->next, index += 2) {
        const ProzessPrm& p = n->prm;
        line("ProzessPrm \t " + std::to_string(index) + " ");
        line("Name \t " + std::string(p.name) + " ");
        line("OPrmLen \t " + std::to_string(p.nO) + " ");
        std::string s = "OPrm \t ";
        // Every value is preceded by a tab, the first by the label's own, and valuesAfterTabs
        // relies on that.
        for (int i = 0; i < p.nO; ++i)
            s += std::to_string(p.keys[i]) + " \t ";
        line(s);
        line("IPrmLen \t " + std::to_string(p.nI) + " ");
        s = "IPrm \t ";
        for (int i = 0; i < p.nI; ++i)
            s += std::to_string(p.ints[i]) + " \t ";
        line(s);
        line("DPrmLen \t " + std::to_string(p.nD) + " ");
        s = "DPrm \t ";
        for (int i = 0; i < p.nD; ++i)
            s += fmtDouble(p.doubles[i]) + " \t ";
        line(s);
    }
    line(log);
    return out;
}

// Reads one whole line (without its line feed); false at end of file with nothing read.
bool readLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    // A last line without a line feed still counts as a line; an empty line ended by a line feed
    // returns true above.
    return !line.empty();
}

bool contains(const std::string& line, const char* what) {
    return line.find(what) != std::string::npos;
}

bool parseInt(const char* s, int& v) {
    errno = 0;
    char* end = nullptr;
    // Text after the digits is accepted, as it must be for values followed by a blank and a tab;
    // end == s catches a field without digits.
    const long long x = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE || x < INT_MIN || x > INT_MAX)
        return false;
    v = static_cast<int>(x);
    return true;
}

// The count after the line's first tab.
bool countAfterTab(const std::string& line, int& n) {
    const size_t tab = line.find('\t');
    return tab != std::string::npos && parseInt(line.c_str() + tab + 1, n) && n >= 0;
}

// n values from the text after each tab in turn, starting at the label; false when the line holds fewer.
template <typename T> bool valuesAfterTabs(const std::string& line, const char* label, int n, std::vector<T>& v) {
    size_t pos = line.find(label);
    if (pos == std::string::npos)
        return false;
    // The vector grows only as values are found, so an oversized count in the file fails at the
    // end of the line instead of allocating for it up front.
    v.clear();
    for (int i = 0; i < n; ++i) {
        pos = line.find('\t', pos);
        if (pos == std::string::npos)
            return false;
        ++pos;
        const char* s = line.c_str() + pos;
        if constexpr (std::is_same_v<T, int>) {
            int x;
            if (!parseInt(s, x))
                return false;
            v.push_back(x);
        } else {
            char* end = nullptr;
            const double x = std::strtod(s, &end);
            if (end == s)
                return false;
            v.push_back(x);
        }
    }
    return true;
}

// The first word after the line's first tab; false when it is longer than a name can be.
bool nameAfterTab(const std::string& line, std::string& name) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return false;
    // The carriage return is among the blanks, so lines ending in CR LF do not leave one in the
    // name.
    size_t s = line.find_first_not_of(" \t\r\v\f", tab + 1);
    if (s == std::string::npos) {
        name.clear();
        return true;
    }
    const size_t e = line.find_first_of(" \t\r\v\f", s);
    name = line.substr(s, e == std::string::npos ? std::string::npos : e - s);
    // An embedded null byte is refused because the name is passed on as a C string and would be
    // cut there.
    return name.size() <= 255 && name.find('\0') == std::string::npos;
}

// Parses the whole file; false for a file that ends early or holds a malformed entry.
bool parseFile(std::FILE* f, std::vector<ProzessPrm>& sets) {
    std::string line;
    do {
        if (!readLine(f, line))
            return false;
    } while (contains(line, "Log")); // the count line follows; its number is not needed
    // The count line also contains ProzessPrm, so it has to be passed before the entry loop below
    // tests for that word.
    do {
        if (!readLine(f, line))
            return false;
    } while (contains(line, "Log"));
    std::vector<int> keys, ints;
    std::vector<double> doubles;
    // On entry to each turn line holds an entry's heading; the six lines after it must come in
    // exactly the order buildText writes them.
    while (contains(line, "ProzessPrm")) {
        std::string name;
        int nO = 0, nI = 0, nD = 0;
        if (!readLine(f, line) || !nameAfterTab(line, name))
            return false;
        if (!readLine(f, line) || !countAfterTab(line, nO))
            return false;
        if (!readLine(f, line) || !valuesAfterTabs(line, "OPrm", nO, keys))
            return false;
        if (!readLine(f, line) || !countAfterTab(line, nI))
            return false;
        if (!readLine(f, line) || !valuesAfterTabs(line, "IPrm", nI, ints))
            return false;
        if (!readLine(f, line) || !countAfterTab(line, nD))
            return false;
        if (!readLine(f, line) || !valuesAfterTabs(line, "DPrm", nD, doubles))
            return false;
        sets.emplace_back();
        sets.back().Init(nO, keys.data(), nI, ints.data(), nD, doubles.data(), name.c_str());
        // Fetches the next heading or the closing Log line, which ends the loop. A file cut off
        // after the last values has neither and is refused.
        if (!readLine(f, line))
            return false;
    }
    return true;
}

} // namespace

// Returns 0; -1 when the name is not one path component or the file cannot be written whole.
int ProzessPrmListe2::Save(std::string directory, std::string fileName) {
    verzeichnis = directory;
    dateiname = fileName;
    // The text is complete before the file is opened, since mode "w" empties an existing file at
    // once.
    const std::string text = buildText(kopf, count, currentTime());
    dlx::UniqueFile f = dlx::OpenFileInDirectory(directory, fileName, "w");
    if (!f)
        return -1;
    const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // Buffered data may reach the disk only at fclose, so its result counts as well. release()
    // gives up ownership first, so the handle is not closed a second time.
    const bool closed = std::fclose(f.release()) == 0;
    return written && closed ? 0 : -1;
}

// Adds the file's entries in front of the list's (the file's last entry becomes the head). Returns 0; -1 for a
// bad name, a missing file, or a file that ends early or holds a malformed entry (the list then stays as it was).
int ProzessPrmListe2::Load(std::string directory, std::string fileName) {
    verzeichnis = directory;
    dateiname = fileName;
    dlx::UniqueFile f = dlx::OpenFileInDirectory(directory, fileName, "r");
    if (!f)
        return -1;
    std::vector<ProzessPrm> sets;
    if (!parseFile(f.get(), sets))
        return -1;
    // Extends the list, unlike ReadFromBuffer: file entries A, B loaded onto a list holding C give
    // B, A, C. Call Clear first to replace the content.
    for (const ProzessPrm& p : sets)
        Add(p);
    return 0;
}

// ---- buffer ----

namespace {

// Summed in long long, as the three counts together can exceed an int. One entry with 2 keys, 3
// ints and 1 double needs 65 + 36 + 2 + 3 + 1 = 107 words.
long long bufferWords(const ProzessPrmKnoten* kopf) {
    long long words = kHeaderWords;
    for (const ProzessPrmKnoten* n = kopf; n; n = n->next)
        words += kEntryFixedWords + static_cast<long long>(n->prm.nO) + n->prm.nI + n->prm.nD;
    return words;
}

} // namespace

// The word count WriteToBuffer needs (INT_MAX for a list too large for any buffer).
int ProzessPrmListe2::GetBufSizeLong() {
    const long long words = bufferWords(kopf);
    return words > INT_MAX ? INT_MAX : static_cast<int>(words);
}

// Returns the word count written; minus the needed count when n words do not suffice (nothing written).
int ProzessPrmListe2::WriteToBuffer(int n, int64_t* buffer) {
    const int need = GetBufSizeLong();
    // Compares with the unclamped sum, so a list beyond INT_MAX words is refused even for n =
    // INT_MAX. A null buffer is refused the same way and thus works as a size query.
    if (n < bufferWords(kopf) || !buffer)
        return -need;
    for (int i = 0; i < kHeaderWords; ++i)
        buffer[i] = 0;
    // Doubles as the byte order mark: read with the opposite byte order, 1 appears as 2 to the
    // power of 56, which ReadFromBuffer detects as above 255.
    buffer[0] = 1;
    buffer[1] = 0;
    buffer[2] = static_cast<int64_t>(currentTime());
    buffer[64] = count;
    int64_t* w = buffer + kHeaderWords;
    int64_t index = 0;
    for (const ProzessPrmKnoten* node = kopf; node; node = node->next) {
        const ProzessPrm& p = node->prm;
        *w++ = index++;
        std::memcpy(w, p.name, sizeof p.name);
        w += kNameWords;
        *w++ = p.nO;
        for (int i = 0; i < p.nO; ++i)
            *w++ = p.keys[i];
        *w++ = p.nI;
        for (int i = 0; i < p.nI; ++i)
            *w++ = p.ints[i];
        *w++ = p.nD;
        for (int i = 0; i < p.nD; ++i)
            *w++ = std::bit_cast<int64_t>(p.doubles[i]);
    }
    return static_cast<int>(w - buffer);
}

namespace {

// Cursor over the buffer that checks the end before each word and turns it into native byte order,
// so the parsing code handles plain values.
struct WordReader {
    const int64_t* words;
    long long n;
    long long pos;
    bool swap;

    bool word(int64_t& v) {
        if (pos >= n)
            return false;
        const int64_t raw = words[pos++];
        v = swap ? static_cast<int64_t>(__builtin_bswap64(static_cast<uint64_t>(raw))) : raw;
        return true;
    }
    bool integer(int& v) {
        int64_t w;
        if (!word(w) || w < INT_MIN || w > INT_MAX)
            return false;
        v = static_cast<int>(w);
        return true;
    }
    // A count may not exceed the words still left after it, which bounds the vectors sized from
    // it: in a 107-word buffer the first entry's key count sits at word 98 and can be at most 8.
    bool count(int& c) { return integer(c) && c >= 0 && c <= n - pos; }
};

} // namespace

// Empties the list and reads the buffer's entries (the list ends in the reverse of the buffer's order).
// Returns the number of words read; -1 for a buffer that is malformed or needs more than n words, which
// leaves the list as it was.
int ProzessPrmListe2::ReadFromBuffer(int n, const int64_t* buffer) {
    if (!buffer || n < kHeaderWords)
        return -1;
    // Starts at word 64, the entry count; of the header before it only the byte order mark is
    // looked at.
    WordReader r{buffer, n, 64, buffer[0] > 255};
    int entries = 0;
    // Each entry takes at least 36 words, so this limits the vector allocated next: 107 words
    // allow (107 - 65) / 36 = 1 entry.
    if (!r.count(entries) || entries > (n - kHeaderWords) / kEntryFixedWords)
        return -1;
    std::vector<ProzessPrm> sets(static_cast<size_t>(entries));
    std::vector<int> keys, ints;
    std::vector<double> doubles;
    for (ProzessPrm& p : sets) {
        int64_t ignored;
        // The entry's index is read past and not checked. The room for the name is tested here
        // because the memcpy below bypasses the reader's own end check.
        if (!r.word(ignored) || n - r.pos < kNameWords)
            return -1;
        // The name is bytes, not a number: a writer of either byte order stores them in the same order.
        char name[256];
        std::memcpy(name, buffer + r.pos, sizeof name);
        r.pos += kNameWords;
        // Init treats the name as a C string, so an unterminated one would be read past its end.
        if (!std::memchr(name, '\0', sizeof name))
            return -1;
        int nO, nI, nD;
        if (!r.count(nO))
            return -1;
        keys.resize(static_cast<size_t>(nO));
        for (int& k : keys)
            if (!r.integer(k))
                return -1;
        if (!r.count(nI))
            return -1;
        ints.resize(static_cast<size_t>(nI));
        for (int& v : ints)
            if (!r.integer(v))
                return -1;
        if (!r.count(nD))
            return -1;
        doubles.resize(static_cast<size_t>(nD));
        for (double& d : doubles) {
            int64_t w;
            if (!r.word(w))
                return -1;
            // word() has already put the bytes in native order, so the bits can be taken as a
            // double directly.
            d = std::bit_cast<double>(w);
        }
        p.Init(nO, keys.data(), nI, ints.data(), nD, doubles.data(), name);
    }
    Clear();
    for (const ProzessPrm& p : sets)
        Add(p);
    // Words beyond the last entry are ignored; the count tells the caller where they begin.
    return static_cast<int>(r.pos);
}

// The caller owns the new, empty list.
ProzessPrmListe* CreateProzessPrmListe() {
    return new ProzessPrmListe2();
}
