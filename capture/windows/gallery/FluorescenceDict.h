#pragma once

// A fluorescence set: its channel records in order and its display kind (1 grey, 2 coloured by the
// wavelength, 3 merged; in memory only, 1 after every Read and Default). Read from and written to the
// set's information file in its gallery folder ({"FilterInfo": {"Objects": [record, ...]}}, no
// "FilterInfo" without records) through the preferences' file layer, which refuses DTDs, entities and
// files past its size and depth limits (such a file reads as missing). Main thread.

#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/prefs/CPrefsValues.h"
#include "capture/windows/gallery/FluorescenceInfo.h"
#include "platform/carbon/Files.h"

class CFluorescenceDict : public CPrefsKey, public CObjectList {
public:
    CFluorescenceDict();
    ~CFluorescenceDict() override;
    CFluorescenceDict(const CFluorescenceDict&) = delete;
    CFluorescenceDict& operator=(const CFluorescenceDict&) = delete;

    void Default();
    // Destroys every record.
    void Clear();
    // A new record from the element, or null when it lacks one of its values (the element is skipped).
    CListObject* CreateListObject(CFDictionaryRef dict) override;
    // Appends and takes ownership; false (nothing added) for null or a record already held.
    bool AddInfo(CFluorescenceInfo* info);
    CFluorescenceInfo* GetInfoByIndex(unsigned long index) const;

    bool GetFromDict(CFDictionaryRef dict);
    void PutToDict(CFMutableDictionaryRef dict) const;

    // The file's result (0, fnfErr, ...); on 0 the folder is remembered. The records are read anew.
    OSStatus Read(const FSRef* folder);
    // Writes the records as the folder's file; on 0 the folder is remembered.
    OSStatus Write(const FSRef* folder);
    // Write into the remembered folder (fnfErr when there is none).
    OSStatus ReWrite();

    // The file's name: "kFluorescenceFileName" of the "Orvanta" strings (a new string).
    static CFStringRef CopyFileName();

    CPrefsVal_Long FluorescenceKind;

private:
    FSRef folder_{};
    bool hasFolder_ = false;
};
