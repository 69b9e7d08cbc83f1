#pragma once
// A small, tolerant XML reader: a tokenizer and a recursive element parser that build a tree on the C heap,
// lookup by a slash-separated path, iteration over child elements and attribute lookup. No validation, no
// entities, no DTD, no namespaces; names are compared case-insensitively by prefix. Names and values are
// kept exactly as written (a quoted value keeps its quotes).
//
// Any text copy may fail and leave its pointer null: every user checks. Nesting deeper than
// kXmlMaxDepth elements stops the parse with error 8, so hostile input cannot exhaust the stack.

#include <cstdint>

enum : int32_t { kXmlNone = 0, kXmlAttribute = 1, kXmlElementEntry = 2, kXmlText = 3, kXmlClear = 4 };

enum : int {
    kXmlOk = 0,
    kXmlNoData = 1,
    kXmlFirstNotStartTag = 2,
    kXmlMissingStartName = 3,
    kXmlMissingEndName = 4,
    kXmlUnmatchedQuote = 5,
    kXmlUnmatchedEnd = 6,
    kXmlUnexpectedToken = 7,
    kXmlInvalidTag = 8,
    kXmlNoElements = 9,
};

constexpr int kXmlMaxDepth = 256;

struct XmlAttribute {
    char* name;
    char* value;  // null for an attribute written without a value
};

struct XmlTextItem {
    char* text;
};

struct XmlClearItem {
    const char* open;
    char* text;
    const char* close;
};

struct XmlEntry {
    int32_t kind;
    void* item;
};

struct XmlElement {
    char* name;  // null for the tree's root
    int32_t count;
    int32_t capacity;
    int32_t declaration;  // 1 for an element opened with "<?"
    XmlEntry* entries;
    XmlElement* parent;
};

struct XmlResults {
    int32_t error;
    int32_t line;
    int32_t column;
};

// Parses a NUL-terminated text. Returns the nameless root whose entries are the top-level items, or null on
// an error; `results` (may be null) gets the error code and, for an error, the line and column where the parse
// stopped (both from 1).
XmlElement* xml_parse_string(const char* text, XmlResults* results);

// The element reached by following `path` ("a/b/c"; each part picks the first child whose name begins with
// it); null for an empty part or a missing child. A trailing slash ends the path.
XmlElement* xml_find_element(XmlElement* element, const char* path);

// The first child element at or after entry *index; *index moves past it. Null when there is none.
XmlElement* xml_next_element(XmlElement* element, int* index);

// The first attribute whose name begins with `name`; null when none.
XmlAttribute* xml_find_attribute(XmlElement* element, const char* name);

// Frees an element with everything below it.
void xml_delete_root(XmlElement* element);

// The text of an error code.
const char* xml_error_text(int error);
