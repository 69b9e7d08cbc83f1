#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Errors.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace dlx {

// Owner of an algorithm's work plane: a move-only RAII holder of the buffer that exposes a plain plane view, so
// a thrown integer (cancel, no memory) unwinds without a leak. Hand get() to every function taking a plane pointer;
// never call Create or Clear on the view.
template <class Plane> class OwnedPlane {
public:
    using value_type = typename Plane::value_type;

    OwnedPlane() noexcept = default;
    // Allocates rows x columns uninitialised pixels; throws kErrNoMemory when that fails or a size is negative.
    OwnedPlane(int rows, int columns) {
        if (Allocate(rows, columns) != 0)
            throw kErrNoMemory;
    }
    OwnedPlane(OwnedPlane&& o) noexcept : view_(o.view_), buf_(std::move(o.buf_)), capacity_(o.capacity_) {
        o.view_ = Plane();
        o.capacity_ = 0;
    }
    OwnedPlane& operator=(OwnedPlane&& o) noexcept {
        if (this != &o) {
            buf_ = std::move(o.buf_);
            view_ = o.view_;
            capacity_ = o.capacity_;
            o.view_ = Plane();
            o.capacity_ = 0;
        }
        return *this;
    }
    OwnedPlane(const OwnedPlane&) = delete;
    OwnedPlane& operator=(const OwnedPlane&) = delete;
    ~OwnedPlane() = default;

    // A plane of rows x columns zeros; throws kErrNoMemory on failure.
    static OwnedPlane Zeroed(int rows, int columns) {
        OwnedPlane p(rows, columns);
        p.Fill(0);
        return p;
    }

    // Replaces the buffer by one of rows x columns uninitialised pixels. Returns 0, or 1 on a negative or
    // overflowing size or a failed allocation (the owner is then empty). Does not throw.
    int Allocate(int rows, int columns) noexcept {
        Release();
        if (rows < 0 || columns < 0)
            return 1;
        if (rows > 0 && columns > 0) {
            const size_t bytes = PlaneBytes(rows, columns, sizeof(value_type));
            if (bytes == 0)
                return 1;
            buf_.reset(static_cast<value_type*>(AllocPlaneBuffer(bytes)));
            if (!buf_)
                return 1;
            capacity_ = size_t(rows) * size_t(columns);
        }
        view_.rows = rows;
        view_.columns = columns;
        view_.data = buf_.get();
        return 0;
    }

    // Keeps the buffer when the size is unchanged (steady-state processing allocates nothing), else allocates;
    // throws kErrNoMemory on failure.
    void Ensure(int rows, int columns) {
        if (buf_ && view_.rows == rows && view_.columns == columns)
            return;
        if (Allocate(rows, columns) != 0)
            throw kErrNoMemory;
    }

    // Keeps the buffer when rows x columns pixels fit in it (the view takes the new size, the old pixels stay
    // where they lie), else allocates as Allocate. Returns 0, or 1 as Allocate. An object whose calls alternate
    // between a frame and its border strips so keeps one buffer instead of allocating and first touching fresh
    // pages at every change of size.
    int Reshape(int rows, int columns) noexcept {
        if (buf_ && rows >= 0 && columns >= 0 && size_t(rows) * size_t(columns) <= capacity_) {
            view_.rows = rows;
            view_.columns = columns;
            return 0;
        }
        return Allocate(rows, columns);
    }

    void Release() noexcept {
        buf_.reset();
        view_ = Plane();
        capacity_ = 0;
    }

    void Fill(value_type v) noexcept {
        const size_t n = view_.pixelCount();
        value_type* p = view_.data;
        for (size_t i = 0; i < n; ++i)
            p[i] = v;
    }

    Plane* get() noexcept { return &view_; }
    const Plane* get() const noexcept { return &view_; }
    Plane& operator*() noexcept { return view_; }
    Plane* operator->() noexcept { return &view_; }
    const Plane* operator->() const noexcept { return &view_; }
    explicit operator bool() const noexcept { return buf_ != nullptr; }

private:
    struct FreeDeleter {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    Plane view_;
    std::unique_ptr<value_type, FreeDeleter> buf_;
    size_t capacity_ = 0; // pixels the buffer holds
};

using Plane16 = OwnedPlane<CI2Matrix>;
using Plane8 = OwnedPlane<CI1Matrix>;

} // namespace dlx
