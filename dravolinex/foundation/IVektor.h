#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstddef>

// A vector of n ints that owns its storage; data is null whenever n is below 1. Callers index data directly;
// never reassign it.
class DLX_API IVektor {
public:
    int n = 0;
    int* data = nullptr;

    // Storage is allocated (and zeroed) when n is at least 1. Throws std::bad_alloc when memory runs out.
    explicit IVektor(int n = 0);
    IVektor(const IVektor& other);
    IVektor(IVektor&& other) noexcept;
    IVektor& operator=(const IVektor& other);
    IVektor& operator=(IVektor&& other) noexcept;
    virtual ~IVektor();

    // Releases the old storage and allocates as the constructor does; returns 1. On a failed allocation the
    // vector is unchanged.
    int Create(int n);

    std::size_t ElementCount() const noexcept { return n >= 1 ? static_cast<std::size_t>(n) : 0; }
};
