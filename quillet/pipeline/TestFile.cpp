/*
 * Loads whole files into memory and hands two of them out in turn. Every consumer goes through
 * NextTestFile, so gettestbild and schreibtestfile advance one shared counter and each affects
 * what the other gets next.
 */
#include "quillet/pipeline/TestFile.h"

#include <atomic>
#include <cstdio>

#include "quillet/pipeline/Bild.h"
#include "quillet/pipeline/CReadDng.h"

namespace {

// Constructed in this order at library load, released at unload.
TestFile g_testfile1("./Quillet_Testfiles/Bild001.dng");
TestFile g_testfile2("./Quillet_Testfiles/VQZH0027.dng");

std::atomic<unsigned> g_nextTestFile{0};

}  // namespace

int TestFile::lesen(const char* path) {
    Free();
    if (!path || path[0] == '\0') {
        return 1;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        return 1;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        size = std::ftell(f);
    }
    bool ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok && size > 0) {
        // A zero-length file skips both Alloc and fread and still returns 0, with the object as
        // Free left it.
        ok = Alloc(static_cast<unsigned long>(size)) == 0 &&
             std::fread(Buffer(), 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
    }
    if (std::fclose(f) != 0 || !ok) {
        Free();
        return 1;
    }
    return 0;
}

const TestFile& NextTestFile() {
    // Wrap-around keeps the alternation, since the number of unsigned values is even.
    return g_nextTestFile.fetch_add(1, std::memory_order_relaxed) % 2 == 0 ? g_testfile1 : g_testfile2;
}

const void* gettestbild() { return NextTestFile().Buffer(); }

void schreibtestfile() {
    const char* const names[2] = {"./Quillet_Testfiles/aaa1.bia", "./Quillet_Testfiles/aaa2.bia"};
    for (const char* name : names) {
        // The turn is taken before the null check, so an absent file still uses up its output
        // name.
        const TestFile& file = NextTestFile();
        if (!file.Buffer()) {
            continue;
        }
        CReadDng reader;
        CBild image;
        if (reader.ReadMemImage(file.Buffer(), file.Size(), &image) == 0) {
            image.testfile(name);
        }
    }
}
