/*
 * Implements a list that owns its elements and tells them apart by address, not by content.
 * Writing asks each element whether it wants to be stored and gives it a dictionary of its own;
 * reading hands each stored dictionary to the derived class's factory and takes over what comes
 * back. Removal empties the list's slots before any destructor runs, so element destructors see a
 * consistent list.
 */
#include "capture/framework/prefs/CObjectList.h"

#include <algorithm>
#include <stdexcept>

#include "capture/framework/prefs/CPrefsKey.h"

CListObject::CListObject(CFDictionaryRef dict) {
    if (!dict) {
        throw std::invalid_argument("CListObject::CListObject(CFDictionaryRef) null dictionary");
    }
}

void CListObject::PutToDict(CFMutableDictionaryRef) const {}
bool CListObject::GetFromDict(CFDictionaryRef) { return false; }
bool CListObject::StoreToDict() const { return false; }

CObjectList::~CObjectList() = default;

// With this default a read adds no elements; a derived list must override it to restore its own.
CListObject* CObjectList::CreateListObject(CFDictionaryRef) { return nullptr; }

bool CObjectList::AddObject(CListObject* object) {
    // Refusing an element already held matters for ownership: two owning pointers to one object
    // would destroy it twice.
    if (!object || HasObject(object)) {
        return false;
    }
    objects_.emplace_back(object);
    return true;
}

bool CObjectList::DeleteObject(CListObject* object) {
    auto it = std::find_if(objects_.begin(), objects_.end(), [&](const auto& p) { return p.get() == object; });
    if (!object || it == objects_.end()) {
        return false;
    }
    // Out of the list before it is destroyed, so a destructor that looks at the list does not find it.
    std::unique_ptr<CListObject> gone = std::move(*it);
    // The element itself dies when gone leaves scope at the return, after which the caller's
    // pointer is no longer valid.
    objects_.erase(it);
    return true;
}

bool CObjectList::HasObject(const CListObject* object) const {
    return object &&
           std::any_of(objects_.begin(), objects_.end(), [&](const auto& p) { return p.get() == object; });
}

CListObject* CObjectList::GetObjectByIndex(unsigned long index) const {
    return index < objects_.size() ? objects_[index].get() : nullptr;
}

CListObject* CObjectList::GetFirstObject() const { return objects_.empty() ? nullptr : objects_.front().get(); }

CListObject* CObjectList::GetNextObject(const CListObject* object) const {
    if (!object) {
        return nullptr;
    }
    // Written as i + 1 < size because size - 1 would wrap round on an empty list. The last element
    // is not visited, as it has no successor.
    for (size_t i = 0; i + 1 < objects_.size(); ++i) {
        if (objects_[i].get() == object) {
            return objects_[i + 1].get();
        }
    }
    return nullptr;
}

void CObjectList::DestroyObjects() {
    std::vector<std::unique_ptr<CListObject>> gone;
    // The list is already empty while the old elements are destroyed at the end of the function.
    gone.swap(objects_);
}

bool CObjectList::GetFromDict(CFDictionaryRef dict, CFStringRef key) {
    CFDictionaryRef nested = CkeckDict(dict, key);
    auto entries = static_cast<CFArrayRef>(CkeckDictForKey(nested, CFSTR("Objects"), CFArrayGetTypeID()));
    if (!entries) {
        return false;
    }
    bool any = false;
    const CFIndex n = CFArrayGetCount(entries);
    for (CFIndex i = 0; i < n; ++i) {
        CFTypeRef entry = CFArrayGetValueAtIndex(entries, i);
        if (!entry || CFGetTypeID(entry) != CFDictionaryGetTypeID()) {
            continue;
        }
        // Given a number, a complete entry and one whose factory call throws, the list gains one
        // element and the answer is true; if only the number and the throwing one were stored, it
        // would be false.
        try {
            AddObject(CreateListObject(static_cast<CFDictionaryRef>(entry)));  // null: nothing added
            any = true;
        } catch (...) {
            // An element that cannot be made is skipped; the rest of the list is still read.
        }
    }
    return any;
}

void CObjectList::PutToDict(CFMutableDictionaryRef dict, CFStringRef key) const {
    if (!dict || !key) {
        return;
    }
    // Removing the key keeps an earlier stored list from reappearing. A list whose elements all
    // decline to be stored is not empty, and writes an empty array instead.
    if (objects_.empty()) {
        if (CkeckDict(dict, key)) {
            CFDictionaryRemoveValue(dict, key);
        }
        return;
    }
    CFMutableDictionaryRef nested = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    CFMutableArrayRef entries = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    for (const auto& object : objects_) {
        if (!object->StoreToDict()) {
            continue;
        }
        CFMutableDictionaryRef entry = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
        object->PutToDict(entry);
        CFArrayAppendValue(entries, entry);
        // The array has retained the entry, so the reference from its creation is given up here.
        CFRelease(entry);
    }
    CFDictionarySetValue(nested, CFSTR("Objects"), entries);
    CFRelease(entries);
    CFDictionarySetValue(dict, key, nested);
    CFRelease(nested);
}
