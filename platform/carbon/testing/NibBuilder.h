#pragma once

// Writes fixture nibs (the stand-in's nib format) from code, and bundles to hold them.

#include "platform/carbon/IBCarbonRuntime.h"

#include <optional>
#include <string>
#include <vector>

namespace carbon::testing {

// A data browser's column: property a four-character code, type text, checkbox, custom or slider.
struct NibColumn {
    std::string property, type = "text", title;
    SInt32 width = 0;
    bool editable = false;
};

struct NibControl {
    std::string kind; // "push", "check", "radio-group", ... (README)
    SInt32 id = 0;
    std::string signature; // empty: 'ZQAM'
    HIRect frame{{0, 0}, {0, 0}};
    std::string title, text, command, menu, cls;
    std::optional<SInt32> value, minimum, maximum, increment;
    std::optional<SInt32> picture, icon; // bevel content: a 'PICT' or an 'icns' resource id
    std::optional<bool> enabled, visible, toggles;
    std::vector<NibControl> subviews;
    std::vector<NibColumn> columns;
};

struct NibMenuItem {
    std::string title;
    std::string command = {};
    bool enabled = true;
    bool separator = false;
    bool checked = false;
    std::string submenu = {}; // a menu of the same nib
};

struct NibMenu {
    SInt32 id = 0;
    std::string title;
    std::vector<NibMenuItem> items;
};

struct NibWindow {
    std::string cls = "document";
    std::string title;
    HIRect bounds{{100, 100}, {400, 300}};
    std::vector<std::string> attributes;
    std::vector<NibControl> controls;
};

class CARBON_EXPORT NibBuilder {
public:
    NibBuilder& window(const std::string& name, NibWindow w);
    NibBuilder& menu(const std::string& name, NibMenu m);
    // The nib's XML (the caller releases it).
    CFDataRef copyData() const;
    // <root>/Info.plist with the identifier and <root>/Resources/<nibName>.nib; registers the root for
    // the identifier. False when a file could not be written.
    bool writeBundle(const std::string& root, const std::string& bundleID, const std::string& nibName) const;

private:
    std::vector<std::pair<std::string, NibWindow>> windows_;
    std::vector<std::pair<std::string, NibMenu>> menus_;
};

} // namespace carbon::testing
