#pragma once
// Whole files held in memory, and the two test DNG files read at library load from
// "./Quillet_Testfiles/" (relative to the current directory at load; an absent file leaves its object
// empty).

#include "Toolkit_Orvanta/Common/TKMemory.h"

class TestFile : public TKMemory {
public:
    TestFile() = default;
    explicit TestFile(const char* path) { lesen(path); }

    // Reads the whole file: 0; 1 (and the object emptied) for an empty path, a file that does not open,
    // cannot be read or fails to close, or no memory for it.
    int lesen(const char* path);
};

// Alternately the bytes of the first and of the second test file, null for an absent one; the first
// call gives the first. Safe from several threads.
const void* gettestbild();
// Decodes the next two test files of that alternation and writes them as "./Quillet_Testfiles/aaa1.bia"
// and "./Quillet_Testfiles/aaa2.bia"; absent or undecodable files are skipped.
void schreibtestfile();

// The test object the alternation gives next (it moves on).
const TestFile& NextTestFile();
