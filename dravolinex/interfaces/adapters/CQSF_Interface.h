#pragma once

#include "dravolinex/defects/CBlemishPixel2.h"
#include "dravolinex/foundation/Export.h"

// Column defects of a defect list over plain arrays: counted and copied for a window, or appended.
class DLX_API CQSF_Interface {
public:
    CQSF_Interface() = default;
    virtual ~CQSF_Interface() = default;
    CQSF_Interface(const CQSF_Interface&) = delete;
    CQSF_Interface& operator=(const CQSF_Interface&) = delete;

    // The adapter's version 1.1.1. Returns 1.
    virtual int GetVersion(int& a, int& b, int& c);
    virtual int GetLastError(); // 1

    // Each returns -1 without a list.
    // Column defects in the window of column x, row y, width w, height h.
    int GetColumnBlemishCount(int x, int y, int w, int h, CBlemishPixel2* list);
    // Up to n of them: column, first row clipped to the window, length inside it. The number copied.
    int GetColumnBlemish(int x, int y, int w, int h, CBlemishPixel2* list, int n, unsigned short* columns,
                         unsigned short* firstRows, unsigned short* lengths);
    // Appends n column defects. The new column count.
    int SetColumnBlemish(int n, unsigned short* columns, unsigned short* firstRows, unsigned short* lengths,
                         CBlemishPixel2* list);
};
