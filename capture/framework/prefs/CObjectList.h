#pragma once
// An ordered list that owns its elements and is stored under a key as {key: {"Objects": [...]}}, one
// dictionary per element that wants to be written. A derived list's factory decides which element a
// stored dictionary becomes. Main thread; no locks.

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/corefoundation/CoreFoundation.h"

class CAPTURE_EXPORT CListObject {
public:
    CListObject() = default;
    // For from-dictionary constructors: a null dictionary throws std::invalid_argument.
    explicit CListObject(CFDictionaryRef dict);
    virtual ~CListObject() = default;

    virtual void PutToDict(CFMutableDictionaryRef dict) const;  // writes nothing
    virtual bool GetFromDict(CFDictionaryRef dict);             // false
    virtual bool StoreToDict() const;                           // false: not written
};

class CAPTURE_EXPORT CObjectList {
public:
    CObjectList() = default;
    CObjectList(const CObjectList&) = delete;
    CObjectList& operator=(const CObjectList&) = delete;
    virtual ~CObjectList();

    // The element made from one stored dictionary (null: none); may throw, the entry is then skipped.
    virtual CListObject* CreateListObject(CFDictionaryRef dict);

    // Appends and takes ownership; false (the caller keeps it) for null or an element already held.
    bool AddObject(CListObject* object);
    // Removes and destroys; false, destroying nothing, when the element is not held.
    bool DeleteObject(CListObject* object);
    bool HasObject(const CListObject* object) const;
    uint32_t GetNumObjects() const { return static_cast<uint32_t>(objects_.size()); }
    CListObject* GetObjectByIndex(unsigned long index) const;  // null when index is not below the count
    CListObject* GetFirstObject() const;
    CListObject* GetNextObject(const CListObject* object) const;  // null for null, a stranger or the last
    void DestroyObjects();

    // Adds the stored elements after those held; true when at least one dictionary entry went through
    // the factory and AddObject without an exception (a factory answering null counts).
    bool GetFromDict(CFDictionaryRef dict, CFStringRef key);
    // Writes the elements whose StoreToDict is true; an empty list removes the key.
    void PutToDict(CFMutableDictionaryRef dict, CFStringRef key) const;

private:
    std::vector<std::unique_ptr<CListObject>> objects_;
};
