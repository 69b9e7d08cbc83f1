/*
 * Deep copies and moves of an owned int array; a moved-from vector is left with n = 0 and null
 * data, so its destructor frees nothing.
 */
#include "dravolinex/foundation/IVektor.h"

#include <algorithm>
#include <utility>

IVektor::IVektor(int length) : n(length) {
    if (length >= 1)
        data = new int[static_cast<std::size_t>(length)]();
}

IVektor::IVektor(const IVektor& other) : IVektor(other.n) {
    if (data != nullptr && other.data != nullptr)
        std::copy_n(other.data, ElementCount(), data);
}

IVektor::IVektor(IVektor&& other) noexcept : n(std::exchange(other.n, 0)), data(std::exchange(other.data, nullptr)) {}

IVektor& IVektor::operator=(const IVektor& other) {
    if (this != &other) {
        // Only this copy can throw, and it does so before the old storage is touched.
        IVektor copy(other);
        *this = std::move(copy);
    }
    return *this;
}

IVektor& IVektor::operator=(IVektor&& other) noexcept {
    if (this != &other) {
        delete[] data;
        n = std::exchange(other.n, 0);
        data = std::exchange(other.data, nullptr);
    }
    return *this;
}

IVektor::~IVektor() {
    delete[] data;
}

int IVektor::Create(int length) {
    int* fresh = length >= 1 ? new int[static_cast<std::size_t>(length)]() : nullptr;
    delete[] data;
    data = fresh;
    // Stored as passed: Create(-3) leaves n = -3 with null data, and ElementCount() gives 0.
    n = length;
    return 1;
}
