// The acquisition page: file prefix and format, the exporter's options, the automatic save folder and
// the application that opens captured images.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/AppleEvents.h"
#include "capture/framework/util/Choosers.h"
#include "capture/framework/util/Exporters.h"
#include "capture/framework/util/FilesAliases.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/MacMemory.h"
#include "platform/quicktime/Components.h"
#include "platform/quicktime/ImageCompression.h"

namespace {

enum : SInt32 {
    kPrefix = 201, kExporter = 202, kOptions = 203, kAutoSave = 210, kSavePath = 211,
    kAutoOpen = 220, kOpenPath = 221, kMinimizeGain = 228, kOptimizeGain = 229
};

// Null outside a running Show, when prefs_ is null; the page's methods rely on this to do nothing
// then.
CAcquirePrefs* acquireOf(CPrefsIF* prefs) { return prefs ? prefs->GetAcquirePrefs() : nullptr; }

// The selected entry's exporter, open; null when it cannot be opened.
GraphicsExportComponent openExporter(WindowRef window, Boolean* is16Bit) {
    // The type stays 0 when the menu reports no entry, and then no component is opened. A non-null
    // result is an open instance that the caller must close.
    OSType type = 0;
    *is16Bit = false;
    GetWindowItemMenu(window, kExporter, &type, is16Bit);
    return type ? OpenDefaultComponent(GraphicsExporterComponentType, type) : nullptr;
}

// The folder an alias names, or else the default folder; false when there is neither.
bool folderOf(Handle alias, FSRef* folder) {
    // The default folder is asked for only when the alias does not resolve.
    return ValidAlias(reinterpret_cast<AliasHandle>(alias), folder) || GetDefaultFolder(folder) == noErr;
}

// When no path can be made, the item keeps the text it had. The path string is owned here and
// released after use.
void showPath(WindowRef window, SInt32 number, const FSRef& item) {
    if (CFStringRef path = GetPathName(&item)) {
        SetWindowItemText(window, number, path);
        CFRelease(path);
    }
}

}  // namespace

// ---- shared with the time lapse page's series folder

void ShowFolderTarget(WindowRef window, SInt32 number, Handle alias) {
    FSRef folder{};
    if (folderOf(alias, &folder))
        showPath(window, number, folder);
}

// A cancelled or failed choice leaves the target as it was. The alias handle is owned here and
// disposed after SetValue, so the target must hold a copy of its own rather than this handle.
void ChooseFolderTarget(CPrefsVal_Handle& target) {
    AliasHandle alias = nullptr;
    if (GetFolder(&alias) != noErr || !alias)
        return;
    target.SetValue(reinterpret_cast<Handle>(alias));
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

// Opening the folder does not by itself bring the Finder forward, hence the separate activation.
// With neither a resolvable alias nor a default folder nothing happens.
void OpenFolderTarget(Handle alias) {
    FSRef folder{};
    if (!folderOf(alias, &folder))
        return;
    FinderOpenDocument(&folder);
    FinderActivate();
}

// ----

Boolean CPrefsWindow::MyImageExportersCallback(SInt16, ConstStr255Param name, OSType fileType, Boolean is16Bit,
                                               void* userData) {
    auto* self = static_cast<CPrefsWindow*>(userData);
    // The file type and the 16-bit flag are stored with the entry. Together they identify it, both
    // when Acquire_PrefsToWindow selects an entry and when the selection is read back.
    AppendMenuItem(self->window, kExporter, name, fileType, is16Bit);
    return true;
}

// Empties the menu first, as the page is filled again on Reset and the entries would otherwise
// appear twice. The callback then appends one entry per reported exporter.
void CPrefsWindow::Acquire_InitExporterMenue() {
    DeleteAllMenuItems(window, kExporter);
    GetImageExporters(MyImageExportersCallback, this);
}

// Copies the acquisition group into the controls. The order matters: the menu needs its entries
// before one can be selected, and the options button is judged by the selected entry.
void CPrefsWindow::Acquire_PrefsToWindow() {
    CAcquirePrefs* acquire = acquireOf(prefs_);
    if (!acquire || !window)
        return;
    Acquire_InitExporterMenue();
    SetWindowItemMenu(window, kExporter, OSType(acquire->exporterType.value), acquire->is16Bit.value != 0);
    CFStringRef prefix = acquire->prefix.GetValue();
    SetWindowItemText(window, kPrefix, prefix ? prefix : CFSTR(""));
    MySetControlValue(window, kAutoSave, acquire->autoSave.value ? 1 : 0);
    MySetControlValue(window, kAutoOpen, acquire->autoOpen.value ? 1 : 0);
    MySetControlValue(window, kMinimizeGain, acquire->minimizeGain.value ? 1 : 0);
    // This control counts from 1: 1 stands for off and 2 for on, unlike the checkboxes above with
    // 0 and 1. Acquire_PrefsFromWindow compares with 2 accordingly.
    MySetControlValue(window, kOptimizeGain, acquire->optimzeGain.value ? 2 : 1);
    Acquire_EnableSetupButton();
    Acquire_SetAutoSaveTargetString();
    Acquire_SetAutoOpenTargetString();
}

// Reads back just the prefix, format and switches. Exporter settings and both targets are missing
// here because their buttons write them to the group at once.
void CPrefsWindow::Acquire_PrefsFromWindow() {
    CAcquirePrefs* acquire = acquireOf(prefs_);
    if (!acquire || !window)
        return;
    if (CFStringRef prefix = GetWindowItemText(window, kPrefix)) {
        acquire->prefix.SetValue(prefix);
        CFRelease(prefix);
    }
    // Starting from the stored pair keeps the old format should the menu call write nothing.
    OSType type = OSType(acquire->exporterType.value);
    Boolean is16Bit = acquire->is16Bit.value != 0;
    GetWindowItemMenu(window, kExporter, &type, &is16Bit);
    // The group holds the code as a signed number. A code with its top bit set turns negative
    // here, and the cast to OSType in Acquire_PrefsToWindow restores the same 32 bits.
    acquire->exporterType.value = int32_t(type);
    acquire->is16Bit.value = is16Bit ? 1 : 0;
    acquire->autoSave.value = MyGetControlValue(window, kAutoSave) != 0;
    acquire->autoOpen.value = MyGetControlValue(window, kAutoOpen) != 0;
    acquire->minimizeGain.value = MyGetControlValue(window, kMinimizeGain) != 0;
    acquire->optimzeGain.value = MyGetControlValue(window, kOptimizeGain) == 2;
}

// Opens the exporter briefly, just to ask whether it implements a settings dialog. With no
// exporter the button is disabled.
void CPrefsWindow::Acquire_EnableSetupButton() {
    Boolean is16Bit = false;
    GraphicsExportComponent exporter = openExporter(window, &is16Bit);
    const bool settings = exporter && ComponentFunctionImplemented(exporter, kGraphicsExportRequestSettingsSelect);
    if (exporter)
        CloseComponent(exporter);
    // Entries marked 16-bit get no options, even if their exporter has a dialog.
    if (settings && !is16Bit)
        EnableWindowItem(window, kOptions, true);
    else
        DisableWindowItem(window, kOptions, true);
}

// Runs the exporter's own settings dialog: stored settings go in, the dialog edits them, and the
// result is stored as the new settings.
void CPrefsWindow::Acquire_DealExporterSetup() {
    CAcquirePrefs* acquire = acquireOf(prefs_);
    Boolean is16Bit = false;
    // A missing group also yields a null exporter, so the single test below covers both and the
    // group can be used freely after it.
    GraphicsExportComponent exporter = acquire ? openExporter(window, &is16Bit) : nullptr;
    if (!exporter)
        return;
    // Loaded before the dialog opens, so it starts from the earlier choices instead of the
    // exporter's defaults.
    if (acquire->exporterSettings.value)
        GraphicsExportSetSettingsFromAtomContainer(exporter, acquire->exporterSettings.value);
    // Cancelling returns an error, which skips the block and keeps the stored settings.
    if (GraphicsExportRequestSettings(exporter, nullptr, nullptr) == noErr) {
        QTAtomContainer settings = nullptr;
        if (GraphicsExportGetSettingsAsAtomContainer(exporter, &settings) == noErr && settings) {
            acquire->exporterSettings.SetValue(settings);
            // The container returned by the exporter belongs to the caller, so it is disposed once
            // SetValue has taken the contents.
            DisposeHandle(settings);
        }
    }
    CloseComponent(exporter);
}

void CPrefsWindow::Acquire_SetAutoSaveTargetString() {
    if (CAcquirePrefs* acquire = acquireOf(prefs_))
        ShowFolderTarget(window, kSavePath, acquire->autoSaveTarget.value);
}

void CPrefsWindow::Acquire_GetAutoSaveTarget() {
    if (CAcquirePrefs* acquire = acquireOf(prefs_)) {
        ChooseFolderTarget(acquire->autoSaveTarget);
        Acquire_SetAutoSaveTargetString();
    }
}

void CPrefsWindow::Acquire_DefaultAutoSaveTarget() {
    if (CAcquirePrefs* acquire = acquireOf(prefs_)) {
        acquire->autoSaveTarget.SetValue(nullptr);
        Acquire_SetAutoSaveTargetString();
    }
}

void CPrefsWindow::Acquire_ShowAutoSaveTarget() {
    if (CAcquirePrefs* acquire = acquireOf(prefs_))
        OpenFolderTarget(acquire->autoSaveTarget.value);
}

// Unlike the save folder, the application has no default to fall back on: when the alias does not
// resolve, the localized not-applicable text is shown, or its bare key if the lookup fails.
void CPrefsWindow::Acquire_SetAutoOpenTargetString() {
    CAcquirePrefs* acquire = acquireOf(prefs_);
    if (!acquire || !window)
        return;
    FSRef application{};
    if (ValidAlias(reinterpret_cast<AliasHandle>(acquire->autoOpenTarget.value), &application)) {
        showPath(window, kOpenPath, application);
        return;
    }
    CFStringRef text = MyCFCopyLocalizedString(CFSTR("k_NotApplicable_Key"));
    SetWindowItemText(window, kOpenPath, text ? text : CFSTR("k_NotApplicable_Key"));
    if (text)
        CFRelease(text);
}

// Follows the same ownership rule as ChooseFolderTarget, and the path text is refreshed only after
// a successful choice.
void CPrefsWindow::Acquire_GetAutoOpenTarget() {
    CAcquirePrefs* acquire = acquireOf(prefs_);
    if (!acquire)
        return;
    AliasHandle alias = nullptr;
    if (GetApplication(&alias) == noErr && alias) {
        acquire->autoOpenTarget.SetValue(reinterpret_cast<Handle>(alias));
        DisposeHandle(reinterpret_cast<Handle>(alias));
        Acquire_SetAutoOpenTargetString();
    }
}

void CPrefsWindow::Acquire_ClearAutoOpenTarget() {
    if (CAcquirePrefs* acquire = acquireOf(prefs_)) {
        acquire->autoOpenTarget.SetValue(nullptr);
        Acquire_SetAutoOpenTargetString();
    }
}

namespace {
// Resolves the alias anew on every click, so the buttons below notice when the chosen application
// can no longer be found. False also when there is no group.
bool applicationOf(CPrefsIF* prefs, FSRef* application) {
    CAcquirePrefs* acquire = acquireOf(prefs);
    return acquire && ValidAlias(reinterpret_cast<AliasHandle>(acquire->autoOpenTarget.value), application);
}
}  // namespace

void CPrefsWindow::Acquire_ShowAutoOpenTargetFolder() {
    FSRef application{};
    // One beep covers both failures: no resolvable application, or a Finder that could not reveal
    // it.
    if (!applicationOf(prefs_, &application) || FinderReveal(&application) != noErr) {
        SysBeep(1);
        return;
    }
    FinderActivate();
}

void CPrefsWindow::Acquire_LaunchAutoOpenTarget() {
    FSRef application{};
    ProcessSerialNumber process{};
    if (!applicationOf(prefs_, &application)) {
        SysBeep(1);
        return;
    }
    LaunchApp(&application, true, &process);
}

void CPrefsWindow::Acquire_ToFrontAutoOpenTarget() {
    FSRef application{};
    ProcessSerialNumber process{};
    // A resolvable application is not enough here; it must also be running, otherwise there is no
    // process to bring forward and the user hears a beep.
    if (!applicationOf(prefs_, &application) || !FindProcessApp(&application, &process)) {
        SysBeep(1);
        return;
    }
    ToFrontApp(&process);
}

void CPrefsWindow::Acquire_QuitAutoOpenTarget() {
    FSRef application{};
    ProcessSerialNumber process{};
    if (!applicationOf(prefs_, &application) || !FindProcessApp(&application, &process)) {
        SysBeep(1);
        return;
    }
    // Brought forward before it is told to quit, so any question it asks, such as about unsaved
    // documents, appears in front.
    ToFrontApp(&process);
    QuitApp(&process);
}
