// The parameter store fed with caller arrays of any length and content: each step is (op, key, n, m)
// followed by the values it stores. A refused set must leave the store as it was.
#include "quillet/api/CPrmSpeich.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPrmSpeich store;
    size_t at = 0;
    // A set is never longer than the pool limit, so caller arrays of that length always suffice.
    static std::vector<int> ints(CPrmSpeich::kPoolLimit);
    static std::vector<double> doubles(CPrmSpeich::kPoolLimit);
    while (at + 7 <= size) {
        const uint8_t op = data[at];
        const int key = int8_t(data[at + 1]);
        const int n = int(data[at + 2] | (data[at + 3] << 8)) - 100;
        const int m = int(data[at + 4] | (data[at + 5] << 8)) - 100;
        const uint8_t fill = data[at + 6];
        at += 7;
        ints[size_t(fill) * 100] = fill;
        if (op % 3 == 0) {
            const int before = store.anzahl();
            const int r =
                store.prm_setz(key, (op & 4) ? nullptr : ints.data(), n, (op & 8) ? nullptr : doubles.data(), m);
            if (r == 2 && store.anzahl() != before)
                __builtin_trap();
        } else if (op % 3 == 1) {
            int rn = 0;
            int rm = 0;
            if (store.prm_groesse(key, &rn, &rm) == 0) {
                if (rn < 0 || rm < 0 || rn > CPrmSpeich::kPoolLimit || rm > CPrmSpeich::kPoolLimit)
                    __builtin_trap();
                std::vector<int> outI(size_t(rn) + 1);
                std::vector<double> outD(size_t(rm) + 1);
                store.prm_lese(key, outI.data(), &rn, outD.data(), &rm);
            }
        } else {
            store.prm_lese(key, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return 0;
}
