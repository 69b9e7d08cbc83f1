#pragma once

#include "dravolinex/foundation/Export.h"

#include <cstddef>

// A vector of n doubles that owns its storage; data is null whenever n is below 1. Callers index data directly;
// never reassign it.
class DLX_API DVektor {
public:
    int n = 0;
    double* data = nullptr;

    // Storage is allocated (and zeroed) when n is at least 1. Throws std::bad_alloc when memory runs out.
    explicit DVektor(int n = 0);
    DVektor(const DVektor& other);
    DVektor(DVektor&& other) noexcept;
    DVektor& operator=(const DVektor& other);
    DVektor& operator=(DVektor&& other) noexcept;
    virtual ~DVektor();

    // Releases the old storage and allocates as the constructor does; returns 1. On a failed allocation the
    // vector is unchanged.
    int Create(int n);

    std::size_t ElementCount() const noexcept { return n >= 1 ? static_cast<std::size_t>(n) : 0; }
};
