// The image information page: the metadata written into saved images.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"

namespace {

// Ties a checkbox and a text field to the two preference members they edit. Pointers to members
// let one table serve whichever CImageInfoPrefs object is current.
struct Row {
    SInt32 check, edit;
    CPrefsVal_Bool CImageInfoPrefs::*use;
    CPrefsVal_String CImageInfoPrefs::*text;
};

// Both transfer methods loop over this table, so a further entry needs just one row here to be
// shown and read back.
constexpr Row kRows[] = {{101, 102, &CImageInfoPrefs::useAuthor, &CImageInfoPrefs::author},
                         {103, 104, &CImageInfoPrefs::useCopyright, &CImageInfoPrefs::copyright},
                         {107, 108, &CImageInfoPrefs::useCity, &CImageInfoPrefs::city},
                         {109, 110, &CImageInfoPrefs::useCountry, &CImageInfoPrefs::country},
                         {111, 112, &CImageInfoPrefs::useDescription, &CImageInfoPrefs::description}};

}  // namespace

void CPrefsWindow::ImageInfo_PrefsToWindow() {
    CImageInfoPrefs* info = prefs_ ? prefs_->GetImageInfoPrefs() : nullptr;
    if (!info || !window)
        return;
    for (const Row& r : kRows) {
        MySetControlValue(window, r.check, (info->*r.use).value ? 1 : 0);
        CFStringRef text = (info->*r.text).GetValue();
        // A null stored string is shown as empty text, which also clears what the field held
        // before.
        SetWindowItemText(window, r.edit, text ? text : CFSTR(""));
    }
}

void CPrefsWindow::ImageInfo_PrefsFromWindow() {
    CImageInfoPrefs* info = prefs_ ? prefs_->GetImageInfoPrefs() : nullptr;
    if (!info || !window)
        return;
    for (const Row& r : kRows) {
        (info->*r.use).value = MyGetControlValue(window, r.check) != 0;
        // A field whose text cannot be fetched keeps its stored value. The fetched string is owned
        // here and released after storing.
        if (CFStringRef text = GetWindowItemText(window, r.edit)) {
            (info->*r.text).SetValue(text);
            CFRelease(text);
        }
    }
}
