#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>
#include <vector>

// The growable element lists of the colour calibration (term lists, weight lists). Kapazitaet and AnzElemente
// are public as in the colour vectors; whatever a caller stores there, no lookup or append reaches outside the
// storage. An append to a full list grows it by 250 elements. Lookups outside 0 .. AnzElemente - 1 answer
// element 0, which always exists (a default element on a list without storage).
template <typename T> class ColourList {
public:
    int Kapazitaet = 0;
    int AnzElemente = 0;

    // Kapazitaet n (0 for a negative n) with n default elements; AnzElemente 0.
    explicit ColourList(int n) : Kapazitaet(std::max(n, 0)), Elemente(StorageSize(Kapazitaet)) {}
    virtual ~ColourList() = default;
    ColourList(const ColourList&) = default;
    ColourList& operator=(const ColourList&) = default;

    // Resizes the storage to n elements (surplus dropped, default ones appended) and sets Kapazitaet to n;
    // returns n. AnzElemente is lowered to n when it was larger, so the next append stays inside the storage.
    // A negative n sets Kapazitaet to 0, keeps the storage and returns 0.
    int Create(int n) {
        if (n < 0) {
            Kapazitaet = 0;
            return 0;
        }
        Elemente.resize(StorageSize(n));
        if (n == 0)
            Elemente[0] = T();
        Kapazitaet = n;
        AnzElemente = std::min(AnzElemente, n);
        return n;
    }

    T* GetElement(int i) {
        const bool inside = i >= 0 && i < AnzElemente && static_cast<std::size_t>(i) < Elemente.size();
        return &Elemente[inside ? static_cast<std::size_t>(i) : 0];
    }
    const T* GetElement(int i) const {
        const bool inside = i >= 0 && i < AnzElemente && static_cast<std::size_t>(i) < Elemente.size();
        return &Elemente[inside ? static_cast<std::size_t>(i) : 0];
    }

protected:
    // The slot for the next append, after growing a full list; the caller fills it and then counts it.
    T& AppendSlot() {
        if (AnzElemente < 0)
            AnzElemente = 0;
        if (AnzElemente >= Kapazitaet || static_cast<std::size_t>(AnzElemente) >= Elemente.size()) {
            const int base = std::max(Kapazitaet, AnzElemente);
            if (base > INT_MAX - kGrowth)
                throw std::bad_alloc();
            Kapazitaet = base + kGrowth;
            Elemente.resize(StorageSize(Kapazitaet));
        }
        return Elemente[static_cast<std::size_t>(AnzElemente)];
    }

    std::vector<T> Elemente;

private:
    static constexpr int kGrowth = 250;
    static std::size_t StorageSize(int n) { return static_cast<std::size_t>(std::max(n, 1)); }
};
