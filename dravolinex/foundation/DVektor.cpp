/*
 * Owns the array behind a vector of doubles and keeps it in step with the length through copy,
 * move and resizing.
 */
#include "dravolinex/foundation/DVektor.h"

#include <algorithm>
#include <utility>

// A length below 1 is kept in n as given, with null data.
DVektor::DVektor(int length) : n(length) {
    if (length >= 1)
        data = new double[static_cast<std::size_t>(length)]();
}

DVektor::DVektor(const DVektor& other) : DVektor(other.n) {
    if (data != nullptr && other.data != nullptr)
        std::copy_n(other.data, ElementCount(), data);
}

DVektor::DVektor(DVektor&& other) noexcept : n(std::exchange(other.n, 0)), data(std::exchange(other.data, nullptr)) {}

DVektor& DVektor::operator=(const DVektor& other) {
    if (this != &other) {
        DVektor copy(other);
        *this = std::move(copy);
    }
    return *this;
}

DVektor& DVektor::operator=(DVektor&& other) noexcept {
    // On a self-move, the delete would free the very array that is then taken over.
    if (this != &other) {
        delete[] data;
        n = std::exchange(other.n, 0);
        data = std::exchange(other.data, nullptr);
    }
    return *this;
}

DVektor::~DVektor() {
    delete[] data;
}

int DVektor::Create(int length) {
    // The new array comes first, so a throw leaves the old one in place.
    double* fresh = length >= 1 ? new double[static_cast<std::size_t>(length)]() : nullptr;
    delete[] data;
    data = fresh;
    n = length;
    return 1;
}
