/*
 * Checks a list that owns its elements and stores them in a property list dictionary as an array
 * of dictionaries. On writing, each Unit that agrees to be stored fills a dictionary; on reading,
 * each stored dictionary goes through Units::CreateListObject and the result is appended. Most
 * rules stand in a table of small cases run by one parameterised test, and the last test takes the
 * same path through an XML file. The fixture resets the destructor counter gDestroyed and notes
 * the number of live Core Foundation objects, which must be the same at the end, so every case has
 * to release what it creates.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "capture/framework/prefs/CObjectList.h"
#include "capture/framework/prefs/CPrefsValues.h"

namespace {

namespace fs = std::filesystem;

// Raised by every Unit destructor, for units on the stack as well as those a list deletes.
int gDestroyed = 0;

// The caller owns the result. The type callbacks make the dictionary retain its values, so a value
// just stored can be released at once.
CFMutableDictionaryRef newDict() {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// A length unit as the measurement preferences keep them: {"Unit": {"Name", "Millimeters", "BuiltIn"}}.
class Unit : public CPrefsKey, public CListObject {
public:
    Unit(CFStringRef name, float mm, bool builtIn)
        : CPrefsKey(CFSTR("Unit")), name_(CFSTR("Name")), mm_(CFSTR("Millimeters")), builtIn_(CFSTR("BuiltIn")) {
        name_.SetValue(name);
        mm_.value = mm;
        builtIn_.value = builtIn;
    }
    // Throws when a member is missing or lossy, so that the list skips the entry.
    explicit Unit(CFDictionaryRef dict) : Unit(nullptr, 0, false) {
        if (!GetFromDict(dict)) {
            throw std::runtime_error("incomplete unit");
        }
    }
    ~Unit() override { ++gDestroyed; }

    // Nests the three values in a dictionary of their own under the key "Unit", so that their
    // short names can't clash with other entries of dict.
    void PutToDict(CFMutableDictionaryRef dict) const override {
        CFMutableDictionaryRef own = newDict();
        name_.PutToDict(own);
        mm_.PutToDict(own);
        builtIn_.PutToDict(own);
        CFDictionarySetValue(dict, GetKey(), own);
        CFRelease(own);
    }
    // Stops at the first value that can't be read. Values read before it stay changed, which does
    // no harm in the constructor because the object is then thrown away.
    bool GetFromDict(CFDictionaryRef dict) override {
        CFDictionaryRef own = CkeckDict(dict, GetKey());
        return own && name_.GetFromDict(own) && mm_.GetFromDict(own) && builtIn_.GetFromDict(own);
    }
    // Keeps built-in units out of the stored list. The program adds them itself, and a stored copy
    // would come back as a second one.
    bool StoreToDict() const override { return !builtIn_.value; }

    float Millimeters() const { return mm_.value; }

private:
    CPrefsVal_String name_;
    CPrefsVal_Float mm_;
    CPrefsVal_Bool builtIn_;
};

// The list leaves the making of elements to this subclass. The switch lets a case choose how the
// factory behaves: a real unit, a null answer or an exception.
class Units : public CObjectList {
public:
    enum class Factory { Make, Null, Throw };
    Factory factory = Factory::Make;

    CListObject* CreateListObject(CFDictionaryRef dict) override {
        switch (factory) {
        case Factory::Null:
            return nullptr;
        case Factory::Throw:
            throw std::runtime_error("no element");
        default:
            // The list takes ownership of the new unit. The constructor may throw, in which case
            // nothing is added.
            return new Unit(dict);
        }
    }
};

class ObjectList : public ::testing::Test {
protected:
    void SetUp() override {
        gDestroyed = 0;
        cfStart_ = CFStandInLiveObjectCount();
    }
    // An equal count rules out a leak as well as a release too many. It runs after the test body,
    // when the body's lists are already destroyed.
    void TearDown() override { EXPECT_EQ(CFStandInLiveObjectCount(), cfStart_); }
    long cfStart_ = 0;
};

// Stores {key: {"Objects": entries}} in a new dictionary.
CFMutableDictionaryRef storedList(CFStringRef key, CFArrayRef entries) {
    // Returns a dictionary the caller must release. It retains entries, so the caller can give up
    // its own reference right after the call.
    CFMutableDictionaryRef d = newDict();
    CFMutableDictionaryRef nested = newDict();
    CFDictionarySetValue(nested, CFSTR("Objects"), entries);
    CFDictionarySetValue(d, key, nested);
    CFRelease(nested);
    return d;
}

struct ListCase {
    const char* name;
    std::function<void()> check;
};
// Makes the test framework print a case by its name.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

// Each entry runs as a test of its own under the fixture. The name becomes part of the test's
// name, so it must be unique and free of spaces and punctuation.
const ListCase kListCases[] = {
    {"IndexAtCountIsNull",
     [] {
         Units list;
         EXPECT_EQ(list.GetObjectByIndex(0), nullptr);
         EXPECT_EQ(list.GetFirstObject(), nullptr);
         Unit* a = new Unit(CFSTR("a"), 1, false);
         Unit* b = new Unit(CFSTR("b"), 2, false);
         EXPECT_TRUE(list.AddObject(a));
         EXPECT_TRUE(list.AddObject(b));
         // The count is one past the last valid index, so with two elements index 2 answers null
         // and index 1 the second.
         EXPECT_EQ(list.GetObjectByIndex(list.GetNumObjects()), nullptr);
         EXPECT_EQ(list.GetObjectByIndex(1), b);
         EXPECT_EQ(list.GetNextObject(a), b);
         EXPECT_EQ(list.GetNextObject(b), nullptr);
         EXPECT_EQ(list.GetNextObject(nullptr), nullptr);
     }},
    {"AddingTwiceKeepsTheCount",
     [] {
         Units list;
         Unit* a = new Unit(CFSTR("a"), 1, false);
         EXPECT_TRUE(list.AddObject(a));
         // A second entry for the same pointer would have the list delete it twice, so duplicates
         // are refused, as is null.
         EXPECT_FALSE(list.AddObject(a));
         EXPECT_FALSE(list.AddObject(nullptr));
         EXPECT_EQ(list.GetNumObjects(), 1u);
     }},
    {"DeletingAStrangerDestroysNothing",
     [] {
         Units list;
         // Lives on the stack, so a list that deleted whatever it was given would be deleting
         // memory it doesn't own.
         Unit stranger(CFSTR("s"), 1, false);
         Unit* a = new Unit(CFSTR("a"), 1, false);
         list.AddObject(a);
         EXPECT_FALSE(list.DeleteObject(&stranger));
         EXPECT_EQ(gDestroyed, 0);
         // Deleting an element destroys it at once rather than just taking it out of the list.
         EXPECT_TRUE(list.DeleteObject(a));
         EXPECT_EQ(gDestroyed, 1);
         EXPECT_EQ(list.GetNumObjects(), 0u);
     }},
    {"BadEntriesAreSkipped",
     [] {
         Unit good(CFSTR("inch"), 25.4f, false);
         CFMutableDictionaryRef first = newDict();
         good.PutToDict(first);
         CFMutableDictionaryRef lacking = newDict();
         CFMutableDictionaryRef lackingUnit = newDict();
         // Has a name but neither size nor built-in flag, so the Unit constructor throws and the
         // list must go on past it.
         CFDictionarySetValue(lackingUnit, CFSTR("Name"), CFSTR("no size"));
         CFDictionarySetValue(lacking, CFSTR("Unit"), lackingUnit);
         CFRelease(lackingUnit);
         const void* values[] = {first, CFSTR("a string"), lacking};
         CFArrayRef entries = CFArrayCreate(nullptr, values, 3, &kCFTypeArrayCallBacks);
         CFRelease(first);
         CFRelease(lacking);
         CFMutableDictionaryRef d = storedList(CFSTR("Units"), entries);
         CFRelease(entries);
         Units list;
         // One good entry among three is enough for a true result.
         EXPECT_TRUE(list.GetFromDict(d, CFSTR("Units")));
         EXPECT_EQ(list.GetNumObjects(), 1u);
         CFRelease(d);
     }},
    {"EmptyListRemovesItsKey",
     [] {
         CFMutableDictionaryRef d = newDict();
         Units list;
         list.AddObject(new Unit(CFSTR("user"), 3, false));
         list.PutToDict(d, CFSTR("Units"));
         EXPECT_NE(CkeckDict(d, CFSTR("Units")), nullptr);
         // The dictionary still holds the earlier entry. Writing the empty list must remove it, or
         // the deleted unit would return on the next read.
         list.DestroyObjects();
         list.PutToDict(d, CFSTR("Units"));
         EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("Units")));
         CFRelease(d);
     }},
    {"BuiltInsOnlyWriteAnEmptyArray",
     [] {
         CFMutableDictionaryRef d = newDict();
         Units list;
         list.AddObject(new Unit(CFSTR("mm"), 1, true));
         list.AddObject(new Unit(CFSTR("cm"), 10, true));
         // This list isn't empty, so its key stays, but no element agrees to be stored and the
         // array has no entries.
         list.PutToDict(d, CFSTR("Units"));
         auto objects =
             static_cast<CFArrayRef>(CkeckDictForKey(CkeckDict(d, CFSTR("Units")), CFSTR("Objects"), CFArrayGetTypeID()));
         ASSERT_NE(objects, nullptr);
         EXPECT_EQ(CFArrayGetCount(objects), 0);
         CFRelease(d);
     }},
    {"ReadingTwiceHoldsEveryElementTwice",
     [] {
         CFMutableDictionaryRef d = newDict();
         {
             Units list;
             list.AddObject(new Unit(CFSTR("a"), 1, false));
             list.AddObject(new Unit(CFSTR("b"), 2, false));
             list.PutToDict(d, CFSTR("Units"));
         }
         Units list;
         list.AddObject(new Unit(CFSTR("built in"), 1, true));
         EXPECT_TRUE(list.GetFromDict(d, CFSTR("Units")));
         EXPECT_TRUE(list.GetFromDict(d, CFSTR("Units")));
         // Reading appends and doesn't clear or compare: 1 built-in + 2 + 2 = 5. The order is
         // built in, a, b, a, b, so index 4 is the second b with 2 mm.
         EXPECT_EQ(list.GetNumObjects(), 5u);
         EXPECT_EQ(static_cast<Unit*>(list.GetObjectByIndex(4))->Millimeters(), 2.0f);
         CFRelease(d);
     }},
    {"ThrowingFactorySkipsItsEntry",
     [] {
         CFMutableDictionaryRef d = newDict();
         {
             Units list;
             list.AddObject(new Unit(CFSTR("a"), 1, false));
             list.PutToDict(d, CFSTR("Units"));
         }
         Units list;
         list.factory = Units::Factory::Throw;
         // The only entry threw, so nothing was read and the result is false.
         EXPECT_FALSE(list.GetFromDict(d, CFSTR("Units")));
         EXPECT_EQ(list.GetNumObjects(), 0u);
         list.factory = Units::Factory::Null;  // a factory answering null still counts
         // The result says that a factory call came back, not that an element was added: it is
         // true while the list stays empty.
         EXPECT_TRUE(list.GetFromDict(d, CFSTR("Units")));
         EXPECT_EQ(list.GetNumObjects(), 0u);
         CFRelease(d);
     }},
    {"MissingOrMistypedObjectsReadNothing",
     [] {
         CFMutableDictionaryRef d = newDict();
         Units list;
         list.AddObject(new Unit(CFSTR("kept"), 1, false));
         EXPECT_FALSE(list.GetFromDict(d, CFSTR("Units")));
         CFMutableDictionaryRef nested = newDict();
         CFDictionarySetValue(nested, CFSTR("Objects"), CFSTR("not an array"));
         CFDictionarySetValue(d, CFSTR("Units"), nested);
         CFRelease(nested);
         // Neither the absent key before nor the string in place of the array here clears the
         // element already in the list.
         EXPECT_FALSE(list.GetFromDict(d, CFSTR("Units")));
         EXPECT_EQ(list.GetNumObjects(), 1u);
         CFRelease(d);
     }},
};

class ObjectListRules : public ObjectList, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ObjectListRules, Holds) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Table, ObjectListRules, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectList, DestroyingTheListDestroysItsElements) {
    {
        Units list;
        list.AddObject(new Unit(CFSTR("a"), 1, false));
        list.AddObject(new Unit(CFSTR("b"), 1, false));
    }
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(ObjectList, NullDictionaryConstructorThrows) {
    // Calls the base constructor directly, since Unit default constructs its CListObject part and
    // doesn't reach this check.
    EXPECT_THROW(CListObject{static_cast<CFDictionaryRef>(nullptr)}, std::invalid_argument);
}

// A unit of 25.4 mm is written to a file and read back as the same float, so it is not dropped.
TEST_F(ObjectList, FloatInAnElementSurvivesAFile) {
    // The process number keeps test runs going on at the same time out of each other's file.
    const fs::path file = fs::temp_directory_path() / ("object_list_" + std::to_string(getpid()) + ".plist");
    {
        Units list;
        list.AddObject(new Unit(CFSTR("inch"), 25.4f, false));
        list.AddObject(new Unit(CFSTR("mil"), 0.0254f, false));
        CFMutableDictionaryRef d = newDict();
        list.PutToDict(d, CFSTR("Units"));
        CFDataRef xml = CFPropertyListCreateXMLData(nullptr, d);
        ASSERT_NE(xml, nullptr);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before it is opened for reading.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), CFDataGetLength(xml));
        CFRelease(xml);
        CFRelease(d);
    }
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFIndex error = -1;
    auto d = static_cast<CFDictionaryRef>(CFStandInPropertyListCreateFromBytes(
        reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()), CFDictionaryGetTypeID(), &error));
    ASSERT_NE(d, nullptr);
    Units list;
    EXPECT_TRUE(list.GetFromDict(d, CFSTR("Units")));
    ASSERT_EQ(list.GetNumObjects(), 2u);
    // Compared exactly, not within a tolerance: neither 25.4 nor 0.0254 has an exact binary form,
    // so the text must carry enough digits to give back the same float.
    EXPECT_EQ(static_cast<Unit*>(list.GetObjectByIndex(0))->Millimeters(), 25.4f);
    EXPECT_EQ(static_cast<Unit*>(list.GetObjectByIndex(1))->Millimeters(), 0.0254f);
    CFRelease(d);
    fs::remove(file);
}

}  // namespace
