/*
 * Tests the tolerant XML reader through its public functions: the tree it builds, lookups, error
 * codes with line and column, the nesting limit and cut-off input. Tree parses a string and frees
 * the result when it goes out of scope, while child and countKind look into it. The fixtures come
 * from UpdateInfoBuilder plus one handwritten text and are used twice: cut at each length, to
 * check that a null tree and an error go together, and compared with the dump of xmllint.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "tools/fixtures/UpdateInfoBuilder.h"
#include "updater/xml/XmlReader.h"

namespace {

struct Tree {
    explicit Tree(const std::string& text) : root(xml_parse_string(text.c_str(), &results)) {}
    ~Tree() { xml_delete_root(root); }
    // Has to be declared before root: members are initialised in declaration order, and parsing
    // for root writes here. The other way round, the braces would wipe the error just reported.
    XmlResults results{};
    XmlElement* root;
};

// Returns child element n, counting from 0 and skipping attributes and texts, or null when there
// are fewer. Each round resumes at the index that xml_next_element left behind, so n = 1 takes two
// calls.
XmlElement* child(XmlElement* e, int n) {
    int index = 0;
    XmlElement* c = nullptr;
    for (int i = 0; i <= n; ++i) {
        c = xml_next_element(e, &index);
    }
    return c;
}

int countKind(const XmlElement* e, int kind) {
    int n = 0;
    for (int i = 0; i < e->count; ++i) {
        n += e->entries[i].kind == kind;
    }
    return n;
}

TEST(XmlReader, RootUpdateAndComponentMakeTheExpectedTree) {
    Tree t("<root><update camera=\"Orvanta T209\"><component id=\"0\" version=\"1.6\"/></update></root>");
    ASSERT_NE(t.root, nullptr);
    // The reader returns a nameless element that holds the whole text, so the root tag is its
    // child rather than the top of the tree.
    EXPECT_EQ(t.root->name, nullptr);
    XmlElement* root = child(t.root, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "root");
    XmlElement* update = child(root, 0);
    ASSERT_NE(update, nullptr);
    EXPECT_STREQ(update->name, "update");
    XmlAttribute* camera = xml_find_attribute(update, "camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->value, "\"Orvanta T209\"");
    XmlElement* component = child(update, 0);
    ASSERT_NE(component, nullptr);
    EXPECT_STREQ(component->name, "component");
    EXPECT_EQ(countKind(component, kXmlAttribute), 2);
    EXPECT_EQ(countKind(component, kXmlElementEntry), 0);
    EXPECT_EQ(component->parent, update);
}

TEST(XmlReader, LookupsMatchByCaseInsensitivePrefix) {
    Tree t("<doc><rootelement/><root/><c identity=\"a\" id=\"b\" v='x' flag/></doc>");
    ASSERT_NE(t.root, nullptr);
    // The wanted part only has to be the start of a name, so ROOT finds rootelement, which comes
    // before root.
    XmlElement* first = xml_find_element(t.root, "doc/ROOT");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "rootelement");
    // One slash at the end is accepted; an empty part elsewhere, as in the next two paths, finds
    // nothing.
    EXPECT_EQ(xml_find_element(t.root, "doc/root/"), first);
    EXPECT_EQ(xml_find_element(t.root, "doc//root"), nullptr);
    EXPECT_EQ(xml_find_element(t.root, "/doc"), nullptr);
    EXPECT_EQ(xml_find_element(t.root, "doc/nothing"), nullptr);
    XmlElement* c = xml_find_element(t.root, "doc/c");
    ASSERT_NE(c, nullptr);
    XmlAttribute* id = xml_find_attribute(c, "iD");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id->name, "identity");
    XmlAttribute* v = xml_find_attribute(c, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->value, "'x'");
    XmlAttribute* flag = xml_find_attribute(c, "flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->value, nullptr);
    EXPECT_EQ(xml_find_attribute(c, "zz"), nullptr);
}

// The end tag of a does not match b, so b closes and hands the name up to a, which closes too. c
// therefore lands beside a, not in it.
TEST(XmlReader, AnOuterEndTagClosesBothElements) {
    Tree t("<a><b></a><c/>");
    ASSERT_NE(t.root, nullptr);
    XmlElement* a = child(t.root, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "a");
    ASSERT_NE(child(a, 0), nullptr);
    EXPECT_STREQ(child(a, 0)->name, "b");
    XmlElement* c = child(t.root, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "c");
}

// Neither item has an end tag. The second start tag closes the first, so the two become siblings,
// and reaching the end of the text closes the second without an error.
TEST(XmlReader, AnElementOfTheSameNameClosesTheOpenOne) {
    Tree t("<item>one<item>two");
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(countKind(t.root, kXmlElementEntry), 2);
    EXPECT_EQ(countKind(child(t.root, 0), kXmlElementEntry), 0);
}

TEST(XmlReader, CommentsAndTextsAreKept) {
    Tree t("<a>  some text  <!-- note --><![CDATA[<raw>]]></a>");
    ASSERT_NE(t.root, nullptr);
    XmlElement* a = child(t.root, 0);
    ASSERT_EQ(a->count, 3);
    ASSERT_EQ(a->entries[0].kind, kXmlText);
    EXPECT_STREQ(static_cast<XmlTextItem*>(a->entries[0].item)->text, "some text");
    ASSERT_EQ(a->entries[1].kind, kXmlClear);
    auto* comment = static_cast<XmlClearItem*>(a->entries[1].item);
    EXPECT_STREQ(comment->open, "<!--");
    EXPECT_STREQ(comment->text, " note ");
    ASSERT_EQ(a->entries[2].kind, kXmlClear);
    EXPECT_STREQ(static_cast<XmlClearItem*>(a->entries[2].item)->text, "<raw>");
}

TEST(XmlReader, DeclarationAttributesLoseTheirQuestionMark) {
    Tree t("<?xml version=\"1.0\" standalone=yes?><r/>");
    ASSERT_NE(t.root, nullptr);
    XmlElement* decl = child(t.root, 0);
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->declaration, 1);
    EXPECT_EQ(countKind(decl, kXmlAttribute), 2);
    XmlAttribute* standalone = xml_find_attribute(decl, "standalone");
    ASSERT_NE(standalone, nullptr);
    EXPECT_STREQ(standalone->value, "yes");
}

// Line and column start at 1 and tell where reading stopped, mostly just behind the last token
// read: after the nine characters of "just text" the column is 10. With an unmatched quote the
// position stays on the quote itself, here column 6.
TEST(XmlReader, ErrorsWithLineAndColumn) {
    const struct {
        const char* text;
        int error;
        int line;
        int column;
    } cases[] = {
        {"", kXmlNoData, 1, 1},
        {" \n\t", kXmlNoData, 2, 2},
        {"just text", kXmlNoElements, 1, 10},
        {"<>", kXmlMissingStartName, 1, 3},
        {"<a></>", kXmlMissingEndName, 1, 7},
        {"<a></a x>", kXmlMissingEndName, 1, 9},
        {"<a x=\"1>", kXmlUnmatchedQuote, 1, 6},
        {"</a>", kXmlUnmatchedEnd, 1, 5},
        {"<a/></b>", kXmlUnmatchedEnd, 1, 9},
        {"<a>\n<!-- open", kXmlUnmatchedEnd, 2, 5},
        {"<a>\n  <b x=>", kXmlUnexpectedToken, 2, 9},
        {"<a>>", kXmlUnexpectedToken, 1, 5},
        {"<a\n=>", kXmlUnexpectedToken, 2, 2},
    };
    for (const auto& c : cases) {
        // Filled with -1 so that a field the parser left unset would fail the checks.
        XmlResults r{-1, -1, -1};
        XmlElement* tree = xml_parse_string(c.text, &r);
        EXPECT_EQ(tree, nullptr) << c.text;
        xml_delete_root(tree);
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text;
        EXPECT_EQ(r.column, c.column) << c.text;
        EXPECT_STRNE(xml_error_text(r.error), "");
    }
    XmlResults r{-1, -1, -1};
    EXPECT_EQ(xml_parse_string(nullptr, &r), nullptr);
    EXPECT_EQ(r.error, kXmlNoData);
    EXPECT_STREQ(xml_error_text(kXmlOk), "No error");
    EXPECT_STREQ(xml_error_text(kXmlInvalidTag), "Invalid tag found");
}

// The names alternate because a start tag inside an element of the same name closes it; a row of a
// tags alone would give siblings at depth 1.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) {
        s += (i % 2) ? "<b>" : "<a>";
    }
    return s;
}

// Unclosed tags are accepted, so the depth alone decides: kXmlMaxDepth levels parse and one more
// fails. Far deeper input ends in the same error.
TEST(XmlReader, NestingIsLimited) {
    {
        Tree ok(nested(kXmlMaxDepth));
        EXPECT_NE(ok.root, nullptr);
        EXPECT_EQ(ok.results.error, kXmlOk);
    }
    for (int depth : {kXmlMaxDepth + 1, 10000}) {
        Tree deep(nested(depth));
        EXPECT_EQ(deep.root, nullptr) << depth;
        EXPECT_EQ(deep.results.error, kXmlInvalidTag) << depth;
    }
}

std::vector<std::string> fixtures() {
    UpdateInfoUpdate a;
    a.camera = "Orvanta T209";
    a.components.push_back({});
    UpdateInfoUpdate b = a;
    b.camera = "Orvanta T410";
    b.components[0].id = "1";
    return {
        UpdateInfoBuilder().add(a).add(b).comment(" two groups ").build(),
        UpdateInfoBuilder().quote(UpdateInfoQuote::Bare).add(a).cdata("x<y").build(),
        UpdateInfoBuilder().quote(UpdateInfoQuote::Single).add(b).build(),
        UpdateInfoBuilder().prolog("junk \"<\n").add(a).build(),
        "<?xml version=\"1.0\"?><a k=\"v\"><b/>text<c d='e' f=\"g\"></c></a>",
    };
}

TEST(XmlReader, EveryTruncationParsesOrFailsCleanly) {
    for (const std::string& text : fixtures()) {
        // n runs up to and including the full size, so the uncut text is tested as well; n = 0
        // gives the empty text, which is an error.
        for (size_t n = 0; n <= text.size(); ++n) {
            const std::string cut = text.substr(0, n);
            XmlResults r{};
            XmlElement* tree = xml_parse_string(cut.c_str(), &r);
            EXPECT_EQ(tree == nullptr, r.error != kXmlOk) << cut;
            xml_delete_root(tree);
        }
    }
}

// Element and attribute names with unquoted values in document order, declarations left out.
void walk(const XmlElement* e, std::vector<std::string>* out) {
    for (int i = 0; i < e->count; ++i) {
        const XmlEntry& entry = e->entries[i];
        if (entry.kind == kXmlAttribute && !e->declaration) {
            auto* a = static_cast<const XmlAttribute*>(entry.item);
            std::string v = a->value ? a->value : "";
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'')) {
                v = v.substr(1, v.size() - 2);
            }
            out->push_back(std::string("ATTRIBUTE ") + a->name + "=" + v);
        } else if (entry.kind == kXmlElementEntry) {
            auto* child = static_cast<const XmlElement*>(entry.item);
            if (!child->declaration) {
                out->push_back(std::string("ELEMENT ") + child->name);
            }
            // Declarations are entered although their own name and attributes are left out: the
            // reader takes what follows a declaration for its content, so the document's elements
            // hang below it.
            walk(child, out);
        }
    }
}

using XmlReaderAgainstXmllint = InTempFolder;

TEST_F(XmlReaderAgainstXmllint, WellFormedFixturesGiveTheSameElementsAndAttributes) {
    int compared = 0;
    for (const std::string& text : fixtures()) {
        writeText("fixture.xml", text);
        FILE* p = popen("xmllint --debug fixture.xml 2>/dev/null", "r");
        ASSERT_NE(p, nullptr);
        std::string dump;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
            dump.append(buf, n);
        }
        // The status is also nonzero when xmllint cannot be run, which the count at the end
        // catches.
        if (pclose(p) != 0) {
            continue;  // not well-formed (the reader is more tolerant)
        }
        std::vector<std::string> expected;
        std::istringstream lines(dump);
        std::string pendingAttribute;
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos) {
                continue;
            }
            const std::string l = line.substr(at);
            if (l.rfind("ELEMENT ", 0) == 0) {
                expected.push_back(l);
            } else if (l.rfind("ATTRIBUTE ", 0) == 0) {
                pendingAttribute = l;
                expected.push_back(l + "=");
            } else if (!pendingAttribute.empty() && l.rfind("content=", 0) == 0) {
                expected.back() = pendingAttribute + "=" + l.substr(8);
                pendingAttribute.clear();
            } else if (l.rfind("TEXT", 0) != 0) {
                // A TEXT line stands between an attribute and its content and so keeps it pending;
                // the other lines that get here drop it, so that a later content line is not taken
                // for its value.
                pendingAttribute.clear();
            }
        }
        Tree t(text);
        ASSERT_NE(t.root, nullptr) << text;
        std::vector<std::string> ours;
        walk(t.root, &ours);
        EXPECT_EQ(ours, expected) << text;
        ++compared;
    }
    // Without this the test would pass with nothing compared, for instance where xmllint is
    // absent.
    EXPECT_GE(compared, 3);
}

}  // namespace
