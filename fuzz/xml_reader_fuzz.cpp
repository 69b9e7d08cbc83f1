// Any text through the updater's XML reader, then every lookup over the tree it gives.
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/xml/XmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XmlResults results{};
    XmlElement* root = xml_parse_string(text.c_str(), &results);
    if (root) {
        xml_find_attribute(xml_find_element(root, "root/update/component"), "id");
        int index = 0;
        while (xml_next_element(root, &index)) {
        }
    }
    xml_delete_root(root);
    return 0;
}
