#pragma once
// A doubly linked list of values with a cursor (a current element and its index).
//
// Positions count from 0 at the first element; kNone (all ones) is "no cursor" as an index and "the
// current element" as a position argument. Every walk to a position starts from whichever of the
// first, the current and the last element is nearest. The list takes no lock of its own.

#include <cstdint>

template <class T>
class TKList;

template <class T>
class TKElement {
public:
    explicit TKElement(const T& value) : value_(value) {}
    virtual ~TKElement() {
        // Join the neighbours, then forget them.
        if (previous_) {
            previous_->next_ = next_;
        }
        if (next_) {
            next_->previous_ = previous_;
        }
        previous_ = nullptr;
        next_ = nullptr;
    }
    TKElement(const TKElement&) = delete;
    TKElement& operator=(const TKElement&) = delete;

    T& Value() { return value_; }
    const T& Value() const { return value_; }
    TKElement* Previous() const { return previous_; }
    TKElement* Next() const { return next_; }

private:
    friend class TKList<T>;
    T value_;
    TKElement* previous_ = nullptr;
    TKElement* next_ = nullptr;
};

template <class T>
class TKList {
public:
    typedef TKElement<T> Element;
    static constexpr uint64_t kNone = ~uint64_t(0);

    TKList() = default;
    TKList(const TKList&) = delete;
    TKList& operator=(const TKList&) = delete;
    virtual ~TKList() { Reset(); }

    Element* First() const { return first_; }
    Element* Last() const { return last_; }
    Element* Current() const { return current_; }
    uint64_t CurrentIndex() const { return currentIndex_; }
    uint64_t Count() const { return count_; }

    // n forward; from no cursor lands on element n - 1; past the last element: no cursor.
    virtual TKList& Increment(uint64_t n) {
        if (count_ == 0) {
            return *this;
        }
        const uint64_t target = current_ ? currentIndex_ + n : n - 1;
        // target < currentIndex_ catches the wrap of a huge n.
        if (target >= count_ || (current_ && target < currentIndex_)) {
            clearCursor();
        } else {
            setCursor(target);
        }
        return *this;
    }

    // n back; before the first element: no cursor; from no cursor it stays none.
    virtual TKList& Decrement(uint64_t n) {
        if (!current_) {
            return *this;
        }
        if (n > currentIndex_) {
            clearCursor();
        } else {
            setCursor(currentIndex_ - n);
        }
        return *this;
    }

    // Moves the block of n elements at `first` (n limited to the end) so that it starts at `to` of
    // the list without the block (at its end when `to` is beyond it). The cursor keeps its element.
    virtual TKList& Move(uint64_t first, uint64_t to, uint64_t n) {
        if (n == 0 || first >= count_) {
            return *this;
        }
        if (n > count_ - first) {
            n = count_ - first;
        }
        if (n == count_) {
            return *this;
        }
        Element* head = elementAt(first);
        Element* tail = head;
        for (uint64_t i = 1; i < n; ++i) {
            tail = tail->next_;
        }
        // Cut the block out.
        Element* before = head->previous_;
        Element* after = tail->next_;
        (before ? before->next_ : first_) = after;
        (after ? after->previous_ : last_) = before;
        head->previous_ = nullptr;
        tail->next_ = nullptr;
        const uint64_t rest = count_ - n;
        // Splice it in before the element at `to` of the rest.
        Element* at = nullptr;
        if (to < rest) {
            at = first_;
            for (uint64_t i = 0; i < to; ++i) {
                at = at->next_;
            }
        }
        Element* prev = at ? at->previous_ : last_;
        head->previous_ = prev;
        tail->next_ = at;
        (prev ? prev->next_ : first_) = head;
        (at ? at->previous_ : last_) = tail;
        reindexCursor();
        return *this;
    }

    // n copies before the element at `position` (kNone: the current element, which must exist); at
    // or beyond the count they are appended.
    virtual TKList& Insert(const T& value, uint64_t position, uint64_t n) {
        if (position == kNone) {
            if (!current_) {
                return *this;
            }
            position = currentIndex_;
        }
        if (position >= count_) {
            return Append(value, n);
        }
        Element* at = elementAt(position);
        for (uint64_t i = 0; i < n; ++i) {
            auto* e = new Element(value);
            e->next_ = at;
            e->previous_ = at->previous_;
            (at->previous_ ? at->previous_->next_ : first_) = e;
            at->previous_ = e;
            ++count_;
        }
        if (current_ && position <= currentIndex_) {
            currentIndex_ += n;
        }
        return *this;
    }

    // Removes n elements from `position` on (kNone: the current index); n is limited to the end.
    // Removing the current element puts the cursor on the first element (none when empty).
    virtual TKList& Delete(uint64_t position, uint64_t n) {
        if (position == kNone) {
            if (!current_) {
                return *this;
            }
            position = currentIndex_;
        }
        if (position >= count_ || n == 0) {
            return *this;
        }
        if (n > count_ - position) {
            n = count_ - position;
        }
        Element* e = elementAt(position);
        bool lostCursor = false;
        uint64_t removedBeforeCursor = 0;
        for (uint64_t i = 0; i < n; ++i) {
            Element* next = e->next_;
            if (e == current_) {
                lostCursor = true;
            } else if (current_ && position + i < currentIndex_) {
                ++removedBeforeCursor;
            }
            if (e == first_) {
                first_ = next;
            }
            if (e == last_) {
                last_ = e->previous_;
            }
            delete e;  // unlinks itself
            --count_;
            e = next;
        }
        if (lostCursor) {
            if (first_) {
                current_ = first_;
                currentIndex_ = 0;
            } else {
                clearCursor();
            }
        } else if (current_) {
            currentIndex_ -= removedBeforeCursor;
        }
        return *this;
    }

    // n copies at the end; on an empty list the first copy gets the cursor.
    virtual TKList& Append(const T& value, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            auto* e = new Element(value);
            e->previous_ = last_;
            (last_ ? last_->next_ : first_) = e;
            last_ = e;
            if (count_++ == 0) {
                current_ = e;
                currentIndex_ = 0;
            }
        }
        return *this;
    }

    // A copy of every element of `other`, in order; nothing when `other` is this list.
    virtual TKList& Append(const TKList& other) {
        if (&other == this) {
            return *this;
        }
        for (Element* e = other.first_; e; e = e->next_) {
            Append(e->value_, 1);
        }
        return *this;
    }

    // n copies at the front; the cursor stays on its element. On an empty list the first copy gets
    // the cursor.
    virtual TKList& Prepend(const T& value, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            auto* e = new Element(value);
            e->next_ = first_;
            (first_ ? first_->previous_ : last_) = e;
            first_ = e;
            if (count_++ == 0) {
                current_ = e;
                currentIndex_ = 0;
            } else if (current_) {
                ++currentIndex_;
            }
        }
        return *this;
    }

    virtual TKList& Reset() {
        while (first_) {
            Element* next = first_->next_;
            delete first_;
            first_ = next;
        }
        last_ = nullptr;
        count_ = 0;
        clearCursor();
        return *this;
    }

private:
    void clearCursor() {
        current_ = nullptr;
        currentIndex_ = kNone;
    }

    void setCursor(uint64_t index) {
        current_ = elementAt(index);
        currentIndex_ = index;
    }

    // The element at p (< count), walking from the nearest known element.
    Element* elementAt(uint64_t p) const {
        uint64_t best = p;  // from the first element
        Element* from = first_;
        uint64_t fromIndex = 0;
        if (current_) {
            const uint64_t d = p > currentIndex_ ? p - currentIndex_ : currentIndex_ - p;
            if (d < best) {
                best = d;
                from = current_;
                fromIndex = currentIndex_;
            }
        }
        if (count_ - 1 - p < best) {
            from = last_;
            fromIndex = count_ - 1;
        }
        while (fromIndex < p) {
            from = from->next_;
            ++fromIndex;
        }
        while (fromIndex > p) {
            from = from->previous_;
            --fromIndex;
        }
        return from;
    }

    void reindexCursor() {
        if (!current_) {
            return;
        }
        uint64_t i = 0;
        for (Element* e = first_; e != current_; e = e->next_) {
            ++i;
        }
        currentIndex_ = i;
    }

    Element* current_ = nullptr;
    Element* first_ = nullptr;
    Element* last_ = nullptr;
    uint64_t currentIndex_ = kNone;
    uint64_t count_ = 0;
};
