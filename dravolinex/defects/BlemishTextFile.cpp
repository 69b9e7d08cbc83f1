// Defect list text files: tab-separated lines with trailing spaces, "Log" lines between the sections, the count
// line, then PD, SD, ZD, the cluster blocks (CDB head, CDZ mask runs) and DS lines. The file lies at
// directory/name; name must be one path component, so a caller's name can never reach outside the directory.

#include "dravolinex/defects/BlemishTextFile.h"

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/defects/DefectListSizeRule.h"
#include "dravolinex/foundation/DirectoryFile.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using dlx::defects::DefectListSizeRule;

constexpr int kLineBuffer = 8192;

using File = dlx::UniqueFile;

File openIn(const std::string& name, const std::string& directory, const char* mode) {
    return dlx::OpenFileInDirectory(directory, name, mode);
}

File openForLoad(const std::string& name, const std::string& directory) {
    return dlx::OpenFileInDirectory(directory, name, "r");
}

// The loaders read into a fresh list and hand its content over only when the file keeps the size rule, so a
// refused file leaves the caller's list as it was.
void adopt(CBlemishPixel& to, CBlemishPixel& from) noexcept {
    // Counts and sizes are copied, while the lists change hands by swap, so no record is copied
    // and the loader's temporary list ends up holding the old ones. File name and directory are
    // not taken over, because Load has already set them on the target.
    to.Zeilenanzahl = from.Zeilenanzahl;
    to.Spaltenanzahl = from.Spaltenanzahl;
    to.AnzPunktDefekte = from.AnzPunktDefekte;
    to.AnzSpaltenDefekte = from.AnzSpaltenDefekte;
    to.AnzZeilenDefekte = from.AnzZeilenDefekte;
    to.PunktDefektListe.swap(from.PunktDefektListe);
    to.SpaltenDefektListe.swap(from.SpaltenDefektListe);
    to.ZeilenDefektListe.swap(from.ZeilenDefektListe);
}
void adopt(CBlemishPixel1& to, CBlemishPixel1& from) noexcept {
    // The cast selects the overload for the base part; without it this call would resolve to the
    // function itself and recurse without end.
    adopt(static_cast<CBlemishPixel&>(to), from);
    to.AnzClusterDefekte = from.AnzClusterDefekte;
    to.ClusterDefektListe.swap(from.ClusterDefektListe);
}
void adopt(CBlemishPixel2& to, CBlemishPixel2& from) noexcept {
    adopt(static_cast<CBlemishPixel1&>(to), from);
    to.AnzDoppelSpaltenDefekte = from.AnzDoppelSpaltenDefekte;
    to.DoppelSpaltenDefektListe.swap(from.DoppelSpaltenDefektListe);
}

// One more record of a list that already holds count: both the count and the record's values must fit.
bool recordFits(int count, std::initializer_list<int> values) {
    // The sum is formed in long long, so a count at the top of the int range cannot overflow
    // before it is tested.
    if (!DefectListSizeRule::fitsWord(static_cast<long long>(count) + 1))
        return false;
    for (int v : values)
        if (!DefectListSizeRule::fitsWord(v))
            return false;
    return true;
}

// Lines of at most 8191 characters; a longer line comes in pieces.
class LineReader {
public:
    explicit LineReader(std::FILE* f) : f_(f) {}
    bool next(std::string& line) {
        // fgets keeps the line break in the text and also delivers a last line that has none;
        // false means the end of the file or a read error.
        if (!std::fgets(buf_, sizeof buf_, f_))
            return false;
        line.assign(buf_);
        return true;
    }

private:
    std::FILE* f_;
    char buf_[kLineBuffer];
};

bool contains(const std::string& line, const char* word) {
    return line.find(word) != std::string::npos;
}
bool isLog(const std::string& line) {
    // The word may stand anywhere in the line, so the creation time line, which buildText starts
    // with the same word, is skipped together with the bare separators.
    return contains(line, "Log");
}

// "%d " at text[pos]: white space, an optional sign, digits; false (value unchanged) without digits.
bool parseInt(const std::string& text, size_t pos, int& value) {
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    // A sign is consumed even when no digit follows; the test below then returns false and the
    // caller's value stays.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
        return false;
    long long v = 0;
    // Capping v at INT_MAX + 1 after each digit keeps the long long from overflowing however many
    // digits follow. The one extra step above INT_MAX lets -2147483648 come out exactly, while
    // 99999999999 ends as 2147483647.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        v = std::min(v * 10 + (text[pos] - '0'), (long long)INT_MAX + 1);
    v = negative ? -v : v;
    value = static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
    return true;
}

// The next n tab-separated integers of a record line (fields without a number read as 0).
template <int N> std::array<int, N> fields(std::string line) {
    // Starts at 0 because GetNextInteger leaves its value alone when it finds no digits. The line
    // is taken by value since each call cuts off the part already read: "SD \t 12 \t 0 \t 479"
    // gives 12, then 0, then 479.
    std::array<int, N> v{};
    // Begins at the full length and shrinks by the same k as the line, so the length limit in
    // GetNextInteger drops no text here.
    int remaining = static_cast<int>(std::min<size_t>(line.size(), INT_MAX));
    for (int& x : v)
        GetNextInteger(line, remaining, "\t", x);
    return v;
}

std::string asctimeUtc(std::time_t t) {
    return dlx::AsctimeUtc(t);
}

std::string num(long long v) {
    return std::to_string(v);
}

// The whole file text; bp1 adds the cluster blocks, bp2 the double columns.
std::string buildText(const CBlemishPixel& bp, const CBlemishPixel1* bp1, const CBlemishPixel2* bp2, std::time_t now) {
    std::string out;
    auto line = [&](const std::string& t) { out += t + " \n"; };
    const std::string log = "Log ";
    line(log);
    // Appended without the line helper, so the line break after the time has to come from
    // asctimeUtc itself.
    out += log + "\t Erzeugungszeit (GM) : " + asctimeUtc(now);
    line(log);
    // The wording and order here are a contract with the loaders. CBlemishPixel and CBlemishPixel1
    // take the numbers by the order of the colons, CBlemishPixel2 searches for the keywords in
    // this order, so a new or moved field needs a matching change in their tables.
    std::string counts = "Anzahl \t Punktdefekte : " + num(bp.AnzPunktDefekte) +
                         "\t Spaltendefekte : " + num(bp.AnzSpaltenDefekte) +
                         "\t Zeilendefekte : " + num(bp.AnzZeilenDefekte);
    if (bp1)
        counts += "\t Clusterdefekte : " + num(bp1->AnzClusterDefekte);
    if (bp2)
        counts += "\t DoppelSpaltendefekte : " + num(bp2->AnzDoppelSpaltenDefekte);
    counts += "\t Zeilenanzahl : " + num(bp.Zeilenanzahl) + "\t Spaltenanzahl : " + num(bp.Spaltenanzahl);
    line(counts);
    line(log);
    // This loop and those of the other sections run to the count field, not to the list's own
    // count(), so the fields must agree with the lists before saving.
    for (int i = 0; i < bp.AnzPunktDefekte; ++i) {
        const PunktDefekt& p = (*bp.PunktDefektListe)[i];
        line("PD \t " + num(p.col) + " \t " + num(p.row));
    }
    line(log);
    for (int i = 0; i < bp.AnzSpaltenDefekte; ++i) {
        const SpaltenDefekt& s = (*bp.SpaltenDefektListe)[i];
        line("SD \t " + num(s.col) + " \t " + num(s.firstRow) + " \t " + num(s.lastRow) + " ");
    }
    line(log);
    for (int i = 0; i < bp.AnzZeilenDefekte; ++i) {
        const ZeilenDefekt& z = (*bp.ZeilenDefektListe)[i];
        line("ZD \t " + num(z.row) + " \t " + num(z.firstCol) + " \t " + num(z.lastCol) + " ");
    }
    line(log);
    if (!bp1)
        return out;
    for (int i = 0; i < bp1->AnzClusterDefekte; ++i) {
        const ClusterDefekt& c = (*bp1->ClusterDefektListe)[i];
        line("CDB \t " + num(c.col) + " \t " + num(c.row) + " \t " + num(c.width) + " \t " + num(c.height) + " ");
        // Each mask row becomes one line per run of non-zero bytes, in image coordinates with an
        // inclusive last column. For a box at column 10, row 5, width 6, whose mask row 1 is 0 1 1
        // 0 0 1, the lines are "6, 11, 12" and "6, 15, 15". The long long counters keep the
        // offsets and sums out of int overflow.
        if (c.mask)
            for (long long y = 0; y < c.height; ++y) {
                const unsigned char* m = c.mask + y * c.width;
                for (long long x = 0; x < c.width;) {
                    if (!m[x]) {
                        ++x;
                        continue;
                    }
                    const long long x1 = x;
                    while (x < c.width && m[x])
                        ++x;
                    line("CDZ \t " + num(c.row + y) + " \t " + num(c.col + x1) + " \t " + num(c.col + x - 1) + "  ");
                }
            }
        line(log);
    }
    line(log);
    if (!bp2)
        return out;
    for (int i = 0; i < bp2->AnzDoppelSpaltenDefekte; ++i) {
        const DoppelSpaltenDefekt* d = (*bp2->DoppelSpaltenDefektListe)[i];
        line("DS \t " + num(d->col) + " \t " + num(d->firstRow) + " \t " + num(d->lastRow) + " ");
    }
    line(log);
    return out;
}

int saveText(CBlemishPixel& bp, const std::string& name, const std::string& directory, const std::string& text) {
    // Name and directory are stored before the file is opened, so they change even when saving
    // fails.
    bp.Dateiname = name;
    bp.Verzeichnis = directory;
    File f = openIn(name, directory, "w");
    if (!f)
        return -1;
    // A short write, as on a full disk, shows up as a smaller count than the text size.
    const bool written = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // Buffered text may reach the disk only on closing, so a failed fclose counts as a failed
    // save. release() gives up ownership first; otherwise the handle would be closed a second time
    // at the end of the scope.
    const bool closed = std::fclose(f.release()) == 0;
    return written && closed ? 0 : -1;
}

// Body of the current loaders (CBlemishPixel1 and CBlemishPixel2): the sections PD, SD, ZD, clusters and, with
// bp2, DS; each begins after the log lines; the end of the file anywhere ends the body normally. Stops at the
// first record that breaks the size rule and returns false; no mask is allocated for a refused box.
bool readBody(LineReader& in, CBlemishPixel& bp, CBlemishPixel1& bp1, CBlemishPixel2* bp2) {
    // One line of look-ahead, shared by all sections: the line that ends one section stays in here
    // and is the first one the next section tests.
    std::string line;
    bool have = in.next(line);
    bool ok = true;
    auto skipLogs = [&] {
        while (have && isLog(line))
            have = in.next(line);
    };
    // A missing section is no error: its loop runs zero times and the same line is offered to the
    // next one. A line that no section knows is not skipped either, so the remaining sections stay
    // empty and the body can still succeed. Once a record is refused, later sections return
    // without reading.
    auto section = [&](const char* word, auto onEntry) {
        if (!ok)
            return;
        skipLogs();
        for (; ok && have && contains(line, word); have = in.next(line))
            ok = onEntry(line);
    };
    section("PD", [&](const std::string& l) {
        const auto v = fields<2>(l);
        if (!recordFits(bp.PunktDefektListe->count(), {v[0], v[1]}))
            return false;
        // The file has the column first, but the list is given the row first, hence the swapped
        // indices; the cluster calls further down swap both of their pairs in the same way.
        bp.PunktDefektListe->AddPunktDefekt(v[1], v[0]);
        return true;
    });
    section("SD", [&](const std::string& l) {
        const auto v = fields<3>(l);
        if (!recordFits(bp.SpaltenDefektListe->count(), {v[0], v[1], v[2]}))
            return false;
        bp.SpaltenDefektListe->AddSpaltenDefekt(v[0], v[1], v[2]);
        return true;
    });
    section("ZD", [&](const std::string& l) {
        const auto v = fields<3>(l);
        if (!recordFits(bp.ZeilenDefektListe->count(), {v[0], v[1], v[2]}))
            return false;
        bp.ZeilenDefektListe->AddZeilenDefekt(v[0], v[1], v[2]);
        return true;
    });
    if (!ok)
        return false;

    // Runs are clipped to their box.
    ClusterDefektVektor& clusters = *bp1.ClusterDefektListe;
    // The same object gets the image size first and then every box in file order, so it lives
    // outside the loop. This is also the only test of the image size on the way through
    // CBlemishPixel1::Load.
    DefectListSizeRule rule;
    if (!rule.image(bp.Zeilenanzahl, bp.Spaltenanzahl))
        return false;
    skipLogs();
    while (have && contains(line, "CDB")) {
        const auto v = fields<4>(line); // col, row, width, height
        // The empty value list makes recordFits test only the number of clusters; the box values
        // themselves go to the size rule, before the cluster is added.
        if (!recordFits(clusters.count(), {}) || !rule.cluster(v[1], v[0], v[3], v[2]))
            return false;
        // The returned number is used as the new cluster count, so the box just added sits at n -
        // 1. The pointer is used only until the next cluster is added, and the run loop below adds
        // none.
        const int n = clusters.AddClusterDefekt(v[1], v[0], v[3], v[2], nullptr, 0);
        ClusterDefekt* c = &clusters[n - 1];
        for (have = in.next(line); have && contains(line, "CDZ"); have = in.next(line)) {
            const auto r = fields<3>(line); // image row, first and last image column
            // Turns image coordinates into mask coordinates, in long long because the difference
            // of two file values may exceed an int. For a box at column 10, row 5, width 6, the
            // run "6, 8, 12" gives y = 1, x1 = -2 raised to 0 and x2 = 2, so three bytes are set
            // from mask offset 6.
            const long long y = (long long)r[0] - c->row;
            const long long x1 = std::max<long long>((long long)r[1] - c->col, 0);
            const long long x2 = std::min<long long>((long long)r[2] - c->col, c->width - 1);
            // A run that lies wholly outside the box, or whose last column is before its first, is
            // passed over without refusing the file.
            if (y < 0 || y >= c->height || x1 > x2)
                continue;
            std::memset(c->mask + y * c->width + x1, 1, static_cast<size_t>(x2 - x1 + 1));
        }
        // buildText puts a log line after each cluster; without this skip the loop would end after
        // the first block.
        skipLogs();
    }
    if (!bp2)
        return true;
    section("DS", [&](const std::string& l) {
        const auto v = fields<3>(l);
        if (!recordFits(bp2->DoppelSpaltenDefektListe->count(), {v[0], v[1], v[2]}))
            return false;
        bp2->DoppelSpaltenDefektListe->AddSpaltenDefekt(v[0], v[1], v[2]);
        return true;
    });
    return ok;
}

// The entries win over the count line: -3 when any count field disagreed.
int settleCounts(std::initializer_list<std::pair<int*, int>> fieldsAndCounts) {
    // Expects the final list sizes. With 5 in the count line and 4 point records read, the field
    // becomes 4 and the result -3, and the loaders still hand the list over.
    int result = 0;
    for (auto [field, count] : fieldsAndCounts)
        if (*field != count) {
            *field = count;
            result = -3;
        }
    return result;
}

} // namespace

int GetNextInteger(std::string& line, int& remaining, const std::string& separator, int& value) {
    // With "PD \t 12 \t 7" and remaining 11 the tab is at 3 and k is 4: the line becomes " 12 \t
    // 7", remaining 7 and value 12. The next call continues from there.
    const size_t tab = line.find(separator);
    const int k = tab == std::string::npos ? 0 : static_cast<int>(tab) + 1;
    // When remaining is smaller than k nothing is kept: the line becomes empty, value stays and
    // remaining turns negative. k never exceeds the line length, so substr cannot throw.
    const long long keep = std::max<long long>((long long)remaining - k, 0);
    std::string rest = line.substr(static_cast<size_t>(k), static_cast<size_t>(keep));
    parseInt(rest, 0, value);
    line = std::move(rest);
    remaining -= k;
    return 1;
}

// ---- CBlemishPixel: no clusters ----------------------------------------------------------------------------

int CBlemishPixel::Save(const std::string& name, const std::string& directory) {
    // The whole text exists before saveText opens the file for writing.
    return saveText(*this, name, directory, buildText(*this, nullptr, nullptr, currentTime()));
}

int CBlemishPixel::Load(const std::string& name, const std::string& directory) {
    // Set before anything can fail, so both hold the requested file even when the load returns an
    // error and the records stay as they were.
    Dateiname = name;
    Verzeichnis = directory;
    File f = openForLoad(name, directory);
    if (!f)
        return -1;
    LineReader in(f.get());
    std::string line;
    bool have;
    // Leaves the first line that is not a log line in the variable; it is taken as the count line.
    while ((have = in.next(line)) && isLog(line)) {
    }
    if (!have)
        return -2;
    CBlemishPixel read(Konstruktionswert);
    // The current size serves as the default, since parseInt leaves a field unchanged when the
    // count line has no number for it.
    read.Zeilenanzahl = Zeilenanzahl;
    read.Spaltenanzahl = Spaltenanzahl;
    // The n-th entry receives the number after the n-th colon, whatever the text before it says,
    // so this order has to follow the count line of buildText.
    int* header[] = {&read.AnzPunktDefekte, &read.AnzSpaltenDefekte, &read.AnzZeilenDefekte, &read.Zeilenanzahl,
                     &read.Spaltenanzahl};
    size_t from = 0;
    for (int* field : header) {
        const size_t colon = line.find(':', from);
        from = colon == std::string::npos ? from : colon + 1;
        parseInt(line, from, *field);
    }
    if (!DefectListSizeRule().image(read.Zeilenanzahl, read.Spaltenanzahl))
        return -1;

    // Sections are read in order; the end of the file while skipping the log lines before a section ends the
    // reading normally, right after a record line it is an early end (-2).
    bool early = false, refused = false;
    have = in.next(line);
    // The result drives the && chain below: true lets the next section start, also when this one
    // had no records; false stops the chain because the file ended or a record was refused.
    auto sectionLoop = [&](const char* word, auto onEntry) {
        while (have && isLog(line))
            have = in.next(line);
        if (!have)
            return false;
        for (; have && contains(line, word);) {
            if (!onEntry(line)) {
                refused = true;
                return false;
            }
            have = in.next(line);
            // buildText closes every section with a log line, so a complete file never ends
            // directly after a record. A file cut off there sets early, and the records read up to
            // that point are still used.
            if (!have)
                early = true;
        }
        return !early;
    };
    sectionLoop("PD", [&](const std::string& l) {
        const auto v = fields<2>(l);
        if (!recordFits(read.PunktDefektListe->count(), {v[0], v[1]}))
            return false;
        read.PunktDefektListe->AddPunktDefekt(v[1], v[0]);
        return true;
    }) && sectionLoop("SD", [&](const std::string& l) {
        const auto v = fields<3>(l);
        if (!recordFits(read.SpaltenDefektListe->count(), {v[0], v[1], v[2]}))
            return false;
        read.SpaltenDefektListe->AddSpaltenDefekt(v[0], v[1], v[2]);
        return true;
    }) && sectionLoop("ZD", [&](const std::string& l) {
        const auto v = fields<3>(l);
        if (!recordFits(read.ZeilenDefektListe->count(), {v[0], v[1], v[2]}))
            return false;
        read.ZeilenDefektListe->AddZeilenDefekt(v[0], v[1], v[2]);
        return true;
    });
    // Tested before adopt, so a refused record leaves the caller's lists and counts untouched,
    // including those read successfully before it.
    if (refused)
        return -1;
    // Sections never reached hold no records; the count fields always match their lists afterwards.
    const int result = settleCounts({{&read.AnzPunktDefekte, read.PunktDefektListe->count()},
                                     {&read.AnzSpaltenDefekte, read.SpaltenDefektListe->count()},
                                     {&read.AnzZeilenDefekte, read.ZeilenDefektListe->count()}});
    adopt(*this, read);
    // An early end outranks a count mismatch: both may hold, but only -2 is returned.
    return early ? -2 : result;
}

// ---- CBlemishPixel1: older layout with clusters ------------------------------------------------------------

int CBlemishPixel1::Save(const std::string& name, const std::string& directory) {
    return saveText(*this, name, directory, buildText(*this, this, nullptr, currentTime()));
}

int CBlemishPixel1::Load(const std::string& name, const std::string& directory) {
    Dateiname = name;
    Verzeichnis = directory;
    File f = openForLoad(name, directory);
    if (!f)
        return -1;
    CBlemishPixel1 read(Konstruktionswert);
    read.Zeilenanzahl = Zeilenanzahl;
    read.Spaltenanzahl = Spaltenanzahl;
    LineReader in(f.get());
    std::string line;
    bool have;
    while ((have = in.next(line)) && isLog(line)) {
    }
    if (!have) {
        // Acts on the caller's own list, unlike the -1 returns, which leave its records alone. An
        // empty file or one with nothing but log lines ends here.
        Reset();
        return -2;
    }
    // The integers after the first six colons; a missing colon reads at the start of the remaining text.
    int* header[] = {&read.AnzPunktDefekte,   &read.AnzSpaltenDefekte, &read.AnzZeilenDefekte,
                     &read.AnzClusterDefekte, &read.Zeilenanzahl,      &read.Spaltenanzahl};
    size_t from = 0;
    for (int* field : header) {
        const size_t colon = line.find(':', from);
        from = colon == std::string::npos ? from : colon + 1;
        parseInt(line, from, *field);
    }
    // One object is passed both as the base list and as the cluster list; the null pointer leaves
    // out the double columns.
    if (!readBody(in, read, read, nullptr))
        return -1;
    const int result = settleCounts({{&read.AnzPunktDefekte, read.PunktDefektListe->count()},
                                     {&read.AnzSpaltenDefekte, read.SpaltenDefektListe->count()},
                                     {&read.AnzZeilenDefekte, read.ZeilenDefektListe->count()},
                                     {&read.AnzClusterDefekte, read.ClusterDefektListe->count()}});
    adopt(*this, read);
    return result;
}

// ---- CBlemishPixel2 ----------------------------------------------------------------------------------------

int CBlemishPixel2::Save(const std::string& name, const std::string& directory) {
    return saveText(*this, name, directory, buildText(*this, this, this, currentTime()));
}

int CBlemishPixel2::Load(const std::string& name, const std::string& directory) {
    Dateiname = name;
    Verzeichnis = directory;
    File f = openForLoad(name, directory);
    if (!f)
        return -1;
    CBlemishPixel2 read(Konstruktionswert);
    read.Zeilenanzahl = Zeilenanzahl;
    read.Spaltenanzahl = Spaltenanzahl;
    LineReader in(f.get());
    std::string line;
    bool have;
    while ((have = in.next(line)) && isLog(line)) {
    }
    if (!have) {
        Reset();
        return -2;
    }
    // Each keyword is searched after the previous one found.
    const struct {
        const char* word;
        int* field;
    } keys[] = {{"Punktdefekte :", &read.AnzPunktDefekte},
                {"Spaltendefekte :", &read.AnzSpaltenDefekte},
                {"Zeilendefekte :", &read.AnzZeilenDefekte},
                {"Clusterdefekte :", &read.AnzClusterDefekte},
                {"DoppelSpaltendefekte :", &read.AnzDoppelSpaltenDefekte},
                {"Zeilenanzahl :", &read.Zeilenanzahl},
                {"Spaltenanzahl :", &read.Spaltenanzahl}};
    size_t from = 0;
    bool haveRows = false, haveColumns = false;
    for (const auto& k : keys) {
        // "Spaltendefekte :" is also the tail of "DoppelSpaltendefekte :", so the plain keyword
        // has to be searched first and from the front. A keyword that is not found leaves the
        // start position where it was, and the next one is searched from the same place.
        const size_t at = line.find(k.word, from);
        if (at == std::string::npos)
            continue;
        from = at + std::strlen(k.word);
        parseInt(line, from, *k.field);
        haveRows |= k.field == &read.Zeilenanzahl;
        haveColumns |= k.field == &read.Spaltenanzahl;
    }
    // Comes before the test for missing sizes, so a size that breaks the rule returns -1 without
    // resetting the caller's list.
    if (!DefectListSizeRule().image(read.Zeilenanzahl, read.Spaltenanzahl))
        return -1;
    // Without both size keywords no record is read. Reset() runs first so that the sizes assigned
    // after it remain; a size that was not in the line is still the one the list had before the
    // call, because read was filled with it.
    if (!haveRows || !haveColumns) {
        Reset();
        Zeilenanzahl = read.Zeilenanzahl;
        Spaltenanzahl = read.Spaltenanzahl;
        return -2;
    }
    // The last argument makes readBody go on to the DS lines after the clusters.
    if (!readBody(in, read, read, &read))
        return -1;
    const int result = settleCounts({{&read.AnzPunktDefekte, read.PunktDefektListe->count()},
                                     {&read.AnzSpaltenDefekte, read.SpaltenDefektListe->count()},
                                     {&read.AnzZeilenDefekte, read.ZeilenDefektListe->count()},
                                     {&read.AnzClusterDefekte, read.ClusterDefektListe->count()},
                                     {&read.AnzDoppelSpaltenDefekte, read.DoppelSpaltenDefektListe->count()}});
    adopt(*this, read);
    return result;
}
