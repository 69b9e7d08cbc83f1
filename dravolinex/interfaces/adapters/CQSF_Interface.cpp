/*
 * Passes column-defect queries and appends on the caller's list to free functions, adding only the
 * test for a null list and keeping no state.
 */
#include "dravolinex/interfaces/adapters/CQSF_Interface.h"

#include "dravolinex/defects/BlemishMatrixTools.h"

int CQSF_Interface::GetVersion(int& a, int& b, int& c) {
    a = b = c = 1;
    return 1;
}

int CQSF_Interface::GetLastError() {
    return 1;
}

int CQSF_Interface::GetColumnBlemishCount(int x, int y, int w, int h, CBlemishPixel2* list) {
    if (!list)
        return -1;
    return GetSpaBlemishAnz(x, y, w, h, list);
}

// Only the list is tested. The three arrays are parallel, one entry per defect, and need room for
// n entries; GetColumnBlemishCount on the same window gives a fitting n.
int CQSF_Interface::GetColumnBlemish(int x, int y, int w, int h, CBlemishPixel2* list, int n, unsigned short* columns,
                                     unsigned short* firstRows, unsigned short* lengths) {
    if (!list)
        return -1;
    return GetSpaBlemish(x, y, w, h, list, n, columns, firstRows, lengths);
}

int CQSF_Interface::SetColumnBlemish(int n, unsigned short* columns, unsigned short* firstRows, unsigned short* lengths,
                                     CBlemishPixel2* list) {
    if (!list)
        return -1;
    return SetSpaBlemish(n, columns, firstRows, lengths, list);
}
