/*
 * Turns XML text into a tree of heap-allocated elements and searches it, tolerating missing end
 * tags and unquoted values. next cuts the text into tokens; parseContent reads what lies inside an
 * element, parseTag its attributes, and parseChild ties the two together one level deeper. They
 * share a Parser, which holds the position, the error that makes each level return, and names read
 * at one level that an outer level has to deal with. xml_parse_string starts this off and gives
 * back either a tree, to be freed with xml_delete_root, or null with an error and its position.
 */
#include "updater/xml/XmlReader.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

enum Token : int {
    kText = 0,
    kQuoted = 1,
    kTagStart = 2,
    kEndTagStart = 3,
    kClose = 4,
    kEquals = 5,
    kDeclStart = 6,
    kShortClose = 7,
    kClearStart = 8,
    kEnd = 9,
};

struct ClearPair {
    const char* open;
    const char* close;
};

// Marks are compared as a whole, ignoring case: a pre tag with attributes does not match and is
// read as a normal element. Stored XmlClearItems point at these strings and do not own them.
constexpr ClearPair kClearTags[] = {
    {"<![CDATA[", "]]>"}, {"<PRE>", "</PRE>"}, {"<Script>", "</Script>"}, {"<!--", "-->"}, {"<!DOCTYPE", ">"},
};

// Points into the source text and is not null-terminated. The length of a quoted token includes
// both quotes.
struct Tok {
    int kind = kEnd;
    const char* start = nullptr;
    size_t length = 0;
    const ClearPair* clear = nullptr;
};

struct Parser {
    const char* text;
    const char* pos;
    int error = kXmlOk;
    // Name in an end tag that did not match the element it was met in. Each enclosing level closes
    // and tests it until one matches; at the top it becomes kXmlUnmatchedEnd.
    const char* pendingEnd = nullptr;
    size_t pendingEndLength = 0;
    // Name in a start tag that closed the element it was met in. The first enclosing level that it
    // does not close as well takes it as a child.
    const char* pendingNew = nullptr;
    size_t pendingNewLength = 0;
    bool pendingNewDeclaration = false;
    bool sawElement = false;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char* copyText(const char* start, size_t length) {
    auto* p = static_cast<char*>(std::malloc(length + 1));
    if (p) {
        std::memcpy(p, start, length);
        p[length] = '\0';
    }
    return p;
}

// Whether `text` (length `length`) begins with `prefix`, ignoring case. A null prefix never matches.
bool beginsWith(const char* text, size_t length, const char* prefix) {
    if (!prefix || !text) {
        return false;
    }
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(text, prefix, n) == 0;
}

bool startsAtIgnoringCase(const char* p, const char* word) {
    for (; *word; ++p, ++word) {
        if (*p == '\0' ||
            std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*word))) {
            return false;
        }
    }
    return true;
}

void skipSpace(Parser& ps) {
    while (isSpace(*ps.pos)) {
        ++ps.pos;
    }
}

// Skips blanks, reads one token and moves pos behind it. A text token has at least one character,
// so a caller's loop moves on until kEnd. kEnd also comes back for a quote without a partner; only
// ps.error tells the two apart.
Tok next(Parser& ps) {
    Tok t;
    skipSpace(ps);
    t.start = ps.pos;
    const char c = *ps.pos;
    if (c == '\0') {
        return t;
    }
    // Has to come before the switch, which would take the first character of these marks for an
    // ordinary tag start.
    for (const ClearPair& pair : kClearTags) {
        if (startsAtIgnoringCase(ps.pos, pair.open)) {
            t.kind = kClearStart;
            t.clear = &pair;
            t.length = std::strlen(pair.open);
            ps.pos += t.length;
            return t;
        }
    }
    switch (c) {
        case '"':
        case '\'': {
            const char* close = std::strchr(ps.pos + 1, c);
            if (!close) {
                ps.error = kXmlUnmatchedQuote;
                t.kind = kEnd;
                return t;
            }
            t.kind = kQuoted;
            t.length = size_t(close - ps.pos) + 1;
            ps.pos = close + 1;
            skipSpace(ps);
            return t;
        }
        case '<':
            if (ps.pos[1] == '/') {
                t.kind = kEndTagStart;
                t.length = 2;
            } else if (ps.pos[1] == '?') {
                t.kind = kDeclStart;
                t.length = 2;
            } else {
                t.kind = kTagStart;
                t.length = 1;
            }
            ps.pos += t.length;
            return t;
        case '/':
            if (ps.pos[1] == '>') {
                t.kind = kShortClose;
                t.length = 2;
                ps.pos += 2;
                return t;
            }
            break;
        case '=':
            t.kind = kEquals;
            t.length = 1;
            ++ps.pos;
            return t;
        case '>':
            t.kind = kClose;
            t.length = 1;
            ++ps.pos;
            return t;
        default:
            break;
    }
    t.kind = kText;
    const char* p = ps.pos;
    for (;;) {
        const char d = *p;
        // A quote inside a word does not end it, so don't is one token; only a quote at the start
        // of a token opens a quoted one.
        if (d == '\0' || d == '<' || d == '=' || d == '>' || (d == '/' && p[1] == '>') || isSpace(d)) {
            break;
        }
        ++p;
    }
    t.length = size_t(p - ps.pos);
    ps.pos = p;
    if (isSpace(*ps.pos)) {
        ++ps.pos;
    }
    return t;
}

// Appends an entry; the array starts with room for 5 and doubles, so many siblings cost linear time. False
// (item not stored) when memory runs out or the count would pass what 32 bits hold.
bool addEntry(XmlElement* e, int32_t kind, void* item) {
    if (e->count == e->capacity) {
        // Above half the limit, doubling would overflow int32_t.
        if (e->capacity > INT32_MAX / 2) {
            return false;
        }
        const int32_t capacity = e->capacity < 5 ? 5 : e->capacity * 2;
        auto* grown = static_cast<XmlEntry*>(std::malloc(sizeof(XmlEntry) * size_t(capacity)));
        if (!grown) {
            return false;
        }
        if (e->count > 0) {
            std::memcpy(grown, e->entries, sizeof(XmlEntry) * size_t(e->count));
        }
        std::free(e->entries);
        e->entries = grown;
        e->capacity = capacity;
    }
    e->entries[e->count].kind = kind;
    e->entries[e->count].item = item;
    ++e->count;
    return true;
}

void freeEntry(XmlEntry& entry) {
    switch (entry.kind) {
        case kXmlAttribute: {
            auto* a = static_cast<XmlAttribute*>(entry.item);
            std::free(a->name);
            std::free(a->value);
            std::free(a);
            break;
        }
        case kXmlElementEntry:
            xml_delete_root(static_cast<XmlElement*>(entry.item));
            break;
        case kXmlText: {
            auto* t = static_cast<XmlTextItem*>(entry.item);
            std::free(t->text);
            std::free(t);
            break;
        }
        case kXmlClear: {
            auto* c = static_cast<XmlClearItem*>(entry.item);
            std::free(c->text);
            std::free(c);
            break;
        }
        default:
            break;
    }
    entry.item = nullptr;
}

// Cuts blanks off the end only; next has already skipped those in front of start. When memory runs
// out the text is dropped without an error, and addAttribute does the same.
void addText(XmlElement* e, const char* start, const char* end) {
    while (end > start && isSpace(end[-1])) {
        --end;
    }
    if (end <= start) {
        return;
    }
    auto* t = static_cast<XmlTextItem*>(std::malloc(sizeof(XmlTextItem)));
    if (!t) {
        return;
    }
    t->text = copyText(start, size_t(end - start));
    if (!addEntry(e, kXmlText, t)) {
        std::free(t->text);
        std::free(t);
    }
}

void addAttribute(XmlElement* e, const Tok& name, const Tok* value) {
    size_t nameLength = name.length;
    // In a declaration the closing question mark sticks to the last unquoted token or stands
    // alone. yes? becomes yes, and a lone ? gives no attribute.
    if (e->declaration && nameLength > 0 && name.start[nameLength - 1] == '?') {
        --nameLength;
        if (nameLength == 0) {
            return;
        }
    }
    auto* a = static_cast<XmlAttribute*>(std::malloc(sizeof(XmlAttribute)));
    if (!a) {
        return;
    }
    a->name = copyText(name.start, nameLength);
    a->value = nullptr;
    if (value) {
        size_t valueLength = value->length;
        if (e->declaration && valueLength > 0 && value->start[valueLength - 1] == '?') {
            --valueLength;
        }
        if (valueLength > 0) {
            a->value = copyText(value->start, valueLength);
        }
    }
    if (!addEntry(e, kXmlAttribute, a)) {
        std::free(a->name);
        std::free(a->value);
        std::free(a);
    }
}

// calloc leaves count, capacity and entries zero, the empty state addEntry grows from. The parent
// pointer is set here, but storing the child in the parent is the caller's task.
XmlElement* newElement(XmlElement* parent, const char* name, size_t length, bool declaration) {
    auto* e = static_cast<XmlElement*>(std::calloc(1, sizeof(XmlElement)));
    if (!e) {
        return nullptr;
    }
    e->name = copyText(name, length);
    e->declaration = declaration ? 1 : 0;
    e->parent = parent;
    return e;
}

// Content means the tag was closed and content follows. Ended covers a self-closed tag, the end of
// the text and an error, so the error has to be read from the Parser.
enum class TagEnd { Content, Ended };

// Reads the attributes after an element's name.
TagEnd parseTag(Parser& ps, XmlElement* e) {
    // A name is held back in kAfterName until the next token shows whether it has a value: for
    // id="b" flag, id is stored when "b" is read and flag when the tag closes.
    enum { kExpectName, kAfterName, kExpectValue } state = kExpectName;
    Tok name;
    for (;;) {
        const Tok t = next(ps);
        if (ps.error != kXmlOk || t.kind == kEnd) {
            if (state == kAfterName && ps.error == kXmlOk) {
                addAttribute(e, name, nullptr);
            }
            return TagEnd::Ended;
        }
        switch (state) {
            case kExpectName:
                if (t.kind == kText) {
                    name = t;
                    state = kAfterName;
                } else if (t.kind == kClose) {
                    return TagEnd::Content;
                } else if (t.kind == kShortClose) {
                    return TagEnd::Ended;
                } else {
                    ps.error = kXmlUnexpectedToken;
                    return TagEnd::Ended;
                }
                break;
            case kAfterName:
                if (t.kind == kText) {
                    addAttribute(e, name, nullptr);
                    name = t;
                } else if (t.kind == kClose || t.kind == kShortClose) {
                    addAttribute(e, name, nullptr);
                    return t.kind == kClose ? TagEnd::Content : TagEnd::Ended;
                } else if (t.kind == kEquals) {
                    state = kExpectValue;
                } else {
                    ps.error = kXmlUnexpectedToken;
                    return TagEnd::Ended;
                }
                break;
            case kExpectValue:
                if (t.kind == kText || t.kind == kQuoted) {
                    addAttribute(e, name, &t);
                    state = kExpectName;
                } else {
                    ps.error = kXmlUnexpectedToken;
                    return TagEnd::Ended;
                }
                break;
        }
    }
}

void parseContent(Parser& ps, XmlElement* e, int depth);

// Adds a child named by the token just read, and parses it.
void parseChild(Parser& ps, XmlElement* e, const char* name, size_t length, bool declaration, int depth) {
    // depth is the level of e, 0 for the nameless top element, so kXmlMaxDepth nested elements
    // pass and the next one fails. The check bounds the recursion here and later in
    // xml_delete_root.
    if (depth + 1 > kXmlMaxDepth) {
        ps.error = kXmlInvalidTag;
        return;
    }
    ps.sawElement = true;
    XmlElement* child = newElement(e, name, length, declaration);
    if (!child) {
        // Not stored: parse into a scratch element so the text is still consumed in order.
        XmlElement scratch{};
        scratch.parent = e;
        scratch.declaration = declaration ? 1 : 0;
        XmlElement* held = &scratch;
        if (parseTag(ps, held) == TagEnd::Content && ps.error == kXmlOk) {
            parseContent(ps, held, depth + 1);
        }
        // scratch lives on the stack, so its entries and array are freed by hand; xml_delete_root
        // would free the struct itself too.
        for (int32_t i = 0; i < scratch.count; ++i) {
            freeEntry(scratch.entries[i]);
        }
        std::free(scratch.entries);
        return;
    }
    // Stored before it is parsed, so that after an error the child is freed with the whole tree.
    // The entry holds a pointer, so later growth of the array does not move the child.
    const bool stored = addEntry(e, kXmlElementEntry, child);
    if (parseTag(ps, child) == TagEnd::Content && ps.error == kXmlOk) {
        parseContent(ps, child, depth + 1);
    }
    if (!stored) {
        xml_delete_root(child);
    }
}

// The tag's name only has to begin with the element's name, ignoring case: an open item is closed
// by items, but an open items is not closed by item. The top element has no parent and is never
// closed this way.
bool namesThis(const XmlElement* e, const char* name, size_t length) {
    return e->parent && e->name && beginsWith(name, length, e->name);
}

// Reads until e is closed by an end tag, by a start tag that names it, by the end of the text or
// by an error. On return pendingEnd or pendingNew may hold a name for the caller.
void parseContent(Parser& ps, XmlElement* e, int depth) {
    // First character of the current run of text. The run is stored once, at the next tag or
    // section, so blanks between its words are kept as written.
    const char* textStart = nullptr;
    const bool isRoot = e->parent == nullptr;
    for (;;) {
        const Tok t = next(ps);
        if (ps.error != kXmlOk || t.kind == kEnd) {
            if (textStart) {
                addText(e, textStart, ps.pos);
            }
            return;
        }
        switch (t.kind) {
            // Quotes and equals signs join the text here, though a quote at the start of a word
            // still needs its partner, or next reports an error.
            case kText:
            case kQuoted:
            case kEquals:
                if (!textStart) {
                    textStart = t.start;
                }
                break;
            case kTagStart:
            case kDeclStart: {
                if (textStart) {
                    addText(e, textStart, t.start);
                    textStart = nullptr;
                }
                const Tok name = next(ps);
                if (ps.error != kXmlOk) {
                    return;
                }
                if (name.kind != kText) {
                    ps.error = kXmlMissingStartName;
                    return;
                }
                if (namesThis(e, name.start, name.length)) {
                    // e closes here and the caller goes on with the new name, which is how two
                    // unclosed item tags in a row become siblings.
                    ps.pendingNew = name.start;
                    ps.pendingNewLength = name.length;
                    ps.pendingNewDeclaration = t.kind == kDeclStart;
                    return;
                }
                parseChild(ps, e, name.start, name.length, t.kind == kDeclStart, depth);
                // A child can end by a name meant for an outer level, and a child started from
                // that name can do the same, so this repeats until nothing is pending.
                for (;;) {
                    if (ps.error != kXmlOk) {
                        return;
                    }
                    if (ps.pendingEnd) {
                        if (isRoot) {
                            ps.error = kXmlUnmatchedEnd;
                            return;
                        }
                        // e closes in both cases; clearing the name only stops it from closing the
                        // levels above too. With b open inside a, the end tag of a closes b, then
                        // a, and stops there.
                        if (namesThis(e, ps.pendingEnd, ps.pendingEndLength)) {
                            ps.pendingEnd = nullptr;
                            ps.pendingEndLength = 0;
                        }
                        return;
                    }
                    if (!ps.pendingNew) {
                        break;
                    }
                    // The name can close several levels: with a open inside ab, a start tag abc
                    // closes a and then ab, and is added beside ab.
                    if (namesThis(e, ps.pendingNew, ps.pendingNewLength)) {
                        return;
                    }
                    const char* n = ps.pendingNew;
                    const size_t nl = ps.pendingNewLength;
                    const bool declaration = ps.pendingNewDeclaration;
                    // Cleared before the call, because the child may leave a pending name of its
                    // own.
                    ps.pendingNew = nullptr;
                    ps.pendingNewLength = 0;
                    ps.pendingNewDeclaration = false;
                    parseChild(ps, e, n, nl, declaration, depth);
                }
                break;
            }
            case kEndTagStart: {
                if (textStart) {
                    addText(e, textStart, t.start);
                    textStart = nullptr;
                }
                const Tok name = next(ps);
                if (ps.error != kXmlOk) {
                    return;
                }
                if (name.kind != kText) {
                    ps.error = kXmlMissingEndName;
                    return;
                }
                const Tok close = next(ps);
                if (ps.error != kXmlOk) {
                    return;
                }
                if (close.kind != kClose) {
                    ps.error = kXmlMissingEndName;
                    return;
                }
                if (isRoot) {
                    ps.error = kXmlUnmatchedEnd;
                    return;
                }
                if (!namesThis(e, name.start, name.length)) {
                    ps.pendingEnd = name.start;
                    ps.pendingEndLength = name.length;
                }
                return;
            }
            case kClearStart: {
                if (textStart) {
                    addText(e, textStart, t.start);
                    textStart = nullptr;
                }
                const char* close = nullptr;
                const size_t closeLength = std::strlen(t.clear->close);
                for (const char* p = ps.pos; *p; ++p) {
                    if (startsAtIgnoringCase(p, t.clear->close)) {
                        close = p;
                        break;
                    }
                }
                if (!close) {
                    // pos is still just behind the start mark, and that is the place reported.
                    ps.error = kXmlUnmatchedEnd;
                    return;
                }
                auto* c = static_cast<XmlClearItem*>(std::malloc(sizeof(XmlClearItem)));
                if (c) {
                    c->open = t.clear->open;
                    c->close = t.clear->close;
                    c->text = copyText(ps.pos, size_t(close - ps.pos));
                    if (!addEntry(e, kXmlClear, c)) {
                        std::free(c->text);
                        std::free(c);
                    }
                }
                ps.pos = close + closeLength;
                break;
            }
            default:
                ps.error = kXmlUnexpectedToken;
                return;
        }
    }
}

}  // namespace

// Returns the nameless top element, which the caller owns, or null on an error, when the part
// built so far has been freed. results may be null; on success its line and column are 0.
XmlElement* xml_parse_string(const char* text, XmlResults* results) {
    if (results) {
        *results = XmlResults{kXmlOk, 0, 0};
    }
    Parser ps{text, text};
    XmlElement* root = nullptr;
    if (!text) {
        ps.error = kXmlNoData;
    } else {
        skipSpace(ps);
        if (*ps.pos == '\0') {
            ps.error = kXmlNoData;
        } else {
            ps.pos = text;
            root = static_cast<XmlElement*>(std::calloc(1, sizeof(XmlElement)));
            if (!root) {
                ps.error = kXmlNoData;
            } else {
                parseContent(ps, root, 0);
                if (ps.error == kXmlOk && !ps.sawElement) {
                    ps.error = kXmlNoElements;
                }
            }
        }
    }
    if (ps.error != kXmlOk) {
        xml_delete_root(root);
        root = nullptr;
    }
    if (results) {
        results->error = ps.error;
        if (ps.error != kXmlOk) {
            int line = 1;
            int column = 1;
            // Recounts from the start, so the parser need not track lines. Both numbers begin at 1
            // and columns count bytes; a null text gives 1, 1.
            for (const char* p = text; p && p < ps.pos; ++p) {
                if (*p == '\n') {
                    ++line;
                    column = 1;
                } else {
                    ++column;
                }
            }
            results->line = line;
            results->column = column;
        }
    }
    return root;
}

// Follows a slash-separated path, taking at each level the first child element whose name starts
// with the part, ignoring case. It does not go back: if that child lacks the next part, the result
// is null even if a later sibling has it.
XmlElement* xml_find_element(XmlElement* element, const char* path) {
    if (!element || !path) {
        return nullptr;
    }
    const char* part = path;
    for (;;) {
        const char* slash = std::strchr(part, '/');
        const size_t length = slash ? size_t(slash - part) : std::strlen(part);
        if (length == 0) {
            return nullptr;
        }
        XmlElement* found = nullptr;
        for (int32_t i = 0; i < element->count; ++i) {
            if (element->entries[i].kind != kXmlElementEntry) {
                continue;
            }
            auto* child = static_cast<XmlElement*>(element->entries[i].item);
            if (child->name && std::strlen(child->name) >= length && strncasecmp(child->name, part, length) == 0) {
                found = child;
                break;
            }
        }
        if (!found) {
            return nullptr;
        }
        element = found;
        if (!slash || slash[1] == '\0') {
            return element;
        }
        part = slash + 1;
    }
}

// The index counts entries of all kinds, not elements. Start with 0; it then points behind the
// entry returned, and at count once there are no more, so repeated calls keep giving null.
XmlElement* xml_next_element(XmlElement* element, int* index) {
    if (!element || !index || *index < 0) {
        return nullptr;
    }
    for (int32_t i = *index; i < element->count; ++i) {
        if (element->entries[i].kind == kXmlElementEntry) {
            *index = i + 1;
            return static_cast<XmlElement*>(element->entries[i].item);
        }
    }
    *index = element->count;
    return nullptr;
}

// Takes the first name that starts with the given one, ignoring case, so id finds identity if that
// comes first, and an empty name finds the first attribute.
XmlAttribute* xml_find_attribute(XmlElement* element, const char* name) {
    if (!element || !name) {
        return nullptr;
    }
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < element->count; ++i) {
        if (element->entries[i].kind != kXmlAttribute) {
            continue;
        }
        auto* a = static_cast<XmlAttribute*>(element->entries[i].item);
        if (a->name && std::strlen(a->name) >= length && strncasecmp(a->name, name, length) == 0) {
            return a;
        }
    }
    return nullptr;
}

// Frees element and all below it but leaves the parent's entry as it is, so pass the top element
// or one that no parent stores.
void xml_delete_root(XmlElement* element) {
    if (!element) {
        return;
    }
    for (int32_t i = 0; i < element->count; ++i) {
        freeEntry(element->entries[i]);
    }
    std::free(element->entries);
    std::free(element->name);
    std::free(element);
}

// The order of the texts must match the kXml error codes. A new code needs a text here and a
// higher bound below; numbers outside 0 to 9 give an empty string.
const char* xml_error_text(int error) {
    static const char* const kTexts[] = {"No error",
                                         "No XML data",
                                         "First token not start tag",
                                         "Missing start tag name",
                                         "Missing end tag name",
                                         "Unmatched quote",
                                         "Unmatched end tag",
                                         "Unexpected token found",
                                         "Invalid tag found",
                                         "No elements found"};
    return (error >= 0 && error <= 9) ? kTexts[error] : "";
}
