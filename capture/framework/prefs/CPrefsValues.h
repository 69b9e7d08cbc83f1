#pragma once
// Typed preference values: each knows its key and reads itself from, or writes itself into, a
// property-list dictionary. Simple values are one entry; composite values are a nested dictionary
// of simple values with fixed component keys, merged into one already there. Main thread.
//
// Reading (GetFromDict) never fails loudly: a missing key, a null entry, another kind or a missing
// nested dictionary leaves the value as it was and answers false. A number that does not convert
// without loss is stored converted and answers false (a real read into a float is loss-free when it is
// finite and in the float's range). Writing (PutToDict) replaces the entry; an absent string, blob or
// handle writes nothing.

#include <cstdint>

#include "capture/framework/CaptureFrameworkExport.h"
#include "capture/framework/prefs/CPrefsKey.h"
#include "platform/carbon/Controls.h"  // RGBColor
#include "platform/carbon/MacTypes.h"  // Rect, Handle
#include "platform/quartz/CGGeometry.h"

// Colour fractions 0..1.
struct Color {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

struct Time {
    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;
};

// ---------------------------------------------------------------------------------------- simple values

class CAPTURE_EXPORT CPrefsVal_String : public CPrefsKey {
public:
    explicit CPrefsVal_String(CFStringRef key);
    CPrefsVal_String(const CPrefsVal_String&) = delete;
    // Takes the key; takes a copy of the source's string when it holds one, else keeps its own.
    CPrefsVal_String& operator=(const CPrefsVal_String& other);
    ~CPrefsVal_String() override;

    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    // Null releases the held string (absent); otherwise its text is copied.
    void SetValue(CFStringRef s);
    // The held string (not retained; null when absent).
    CFStringRef GetValue() const { return value; }

    CFMutableStringRef value = nullptr;  // owned
};

class CAPTURE_EXPORT CPrefsVal_Bool : public CPrefsKey {
public:
    explicit CPrefsVal_Bool(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_Bool& operator=(const CPrefsVal_Bool&) = default;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    unsigned char value = 0;
};

class CAPTURE_EXPORT CPrefsVal_Long : public CPrefsKey {
public:
    explicit CPrefsVal_Long(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_Long& operator=(const CPrefsVal_Long&) = default;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    int32_t value = 0;
};

class CAPTURE_EXPORT CPrefsVal_LongLong : public CPrefsKey {
public:
    explicit CPrefsVal_LongLong(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_LongLong& operator=(const CPrefsVal_LongLong&) = delete;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    int64_t value = 0;
};

class CAPTURE_EXPORT CPrefsVal_Float : public CPrefsKey {
public:
    explicit CPrefsVal_Float(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_Float& operator=(const CPrefsVal_Float&) = default;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    float value = 0.0f;
};

class CAPTURE_EXPORT CPrefsVal_Double : public CPrefsKey {
public:
    explicit CPrefsVal_Double(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_Double& operator=(const CPrefsVal_Double&) = delete;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    double value = 0.0;
};

class CAPTURE_EXPORT CPrefsVal_Data : public CPrefsKey {
public:
    explicit CPrefsVal_Data(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_Data(const CPrefsVal_Data&) = delete;
    CPrefsVal_Data& operator=(const CPrefsVal_Data&) = delete;
    ~CPrefsVal_Data() override;

    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    // Keeps a new blob of the bytes (null bytes or a negative length: an empty blob).
    void SetValue(const void* bytes, long length);
    // A malloc'ed copy of a non-empty blob in *data (the caller frees it) and its length; null and 0
    // otherwise.
    void GetValue(void** data, long* length) const;
    // Copies at most length bytes from the blob's start into buffer; length becomes the number copied
    // (0 without a blob).
    void GetValue(void* buffer, long& length) const;

    CFDataRef value = nullptr;  // owned
};

class CAPTURE_EXPORT CPrefsVal_Handle : public CPrefsKey {
public:
    explicit CPrefsVal_Handle(CFStringRef key) : CPrefsKey(key) {}
    CPrefsVal_Handle(const CPrefsVal_Handle&) = delete;
    // Keeps a locked duplicate of the source's handle (or none) in place of its own.
    CPrefsVal_Handle& operator=(const CPrefsVal_Handle& other);
    ~CPrefsVal_Handle() override;

    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    // Keeps a locked duplicate of h (the caller keeps h); null leaves the value absent.
    void SetValue(Handle h);

    Handle value = nullptr;  // owned, locked
};

// ---------------------------------------------------------------------------------------- composites

class CAPTURE_EXPORT CPrefsVal_Color : public CPrefsKey {
public:
    explicit CPrefsVal_Color(CFStringRef key);
    CPrefsVal_Color& operator=(const CPrefsVal_Color&) = delete;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    void SetValue(const Color& c);
    Color GetValue() const;

    CPrefsVal_Double red, green, blue;
};

class CAPTURE_EXPORT CPrefsVal_RGBColor : public CPrefsKey {
public:
    explicit CPrefsVal_RGBColor(CFStringRef key);
    CPrefsVal_RGBColor& operator=(const CPrefsVal_RGBColor&) = default;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    void SetValue(const RGBColor& c);
    RGBColor GetValue() const;  // each component cut to its low 16 bits

    CPrefsVal_Long red, green, blue;  // zero-extended
};

class CAPTURE_EXPORT CPrefsVal_Time : public CPrefsKey {
public:
    explicit CPrefsVal_Time(CFStringRef key);
    CPrefsVal_Time& operator=(const CPrefsVal_Time&) = default;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    void SetValue(const Time& t);
    Time GetValue() const;

    CPrefsVal_Long hours, minutes, seconds, milliSeconds;
};

class CAPTURE_EXPORT CPrefsVal_Rect : public CPrefsKey {
public:
    explicit CPrefsVal_Rect(CFStringRef key);
    CPrefsVal_Rect& operator=(const CPrefsVal_Rect&) = delete;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    void SetValue(const Rect& r);
    Rect GetValue() const;  // each side cut to its low 16 bits

    CPrefsVal_Long top, left, bottom, right;  // sign-extended
};

class CAPTURE_EXPORT CPrefsVal_CGRect : public CPrefsKey {
public:
    explicit CPrefsVal_CGRect(CFStringRef key);
    CPrefsVal_CGRect& operator=(const CPrefsVal_CGRect&) = default;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    // Standardised first: a negative width or height becomes positive by moving the origin.
    void SetValue(const CGRect& r);
    CGRect GetValue() const;

    CPrefsVal_Float x, y, width, height;
};

class CAPTURE_EXPORT CPrefsVal_CGPoint : public CPrefsKey {
public:
    explicit CPrefsVal_CGPoint(CFStringRef key);
    CPrefsVal_CGPoint& operator=(const CPrefsVal_CGPoint&) = delete;
    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;
    void SetValue(const CGPoint& p);
    CGPoint GetValue() const;

    CPrefsVal_Float x, y;
};
