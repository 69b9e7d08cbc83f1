/*
 * Drives an integer list through a table of edit and cursor operations and compares its whole
 * visible state afterwards. Each case builds 0, 1, ..., n-1, applies one callable, and then the
 * shared test body reads the values in both directions, the count, the cursor index and the cursor
 * element. Reading both ways matters because an edit can repair one direction of links and leave
 * the other broken. A separate test counts live objects to check that removed elements are
 * destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Toolkit_Orvanta/Common/TKList.h"

namespace {

using List = TKList<int>;
// Serves in two roles: CurrentIndex() returns it when there is no cursor, and Delete and Insert
// take it as an index meaning "at the cursor".
constexpr uint64_t kNone = List::kNone;

struct ListCase {
    std::string name;
    int initial;  // the list starts as 0, 1, ..., initial - 1 with the cursor on 0
    std::function<void(List&)> op;
    std::vector<int> values;
    // Expected cursor index after op; kNone also demands that Current() is null.
    uint64_t index;
};

std::vector<int> forward(const List& l) {
    std::vector<int> v;
    for (auto* e = l.First(); e; e = e->Next()) {
        v.push_back(e->Value());
    }
    return v;
}

std::vector<int> backward(const List& l) {
    std::vector<int> v;
    for (auto* e = l.Last(); e; e = e->Previous()) {
        // Inserting at the front turns the last-to-first walk back into list order, so the result
        // can be compared with the same expected vector as forward().
        v.insert(v.begin(), e->Value());
    }
    return v;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListCase.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListCursor : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListCursor, GivesValuesAndCursor) {
    const ListCase& c = GetParam();
    List list;
    for (int i = 0; i < c.initial; ++i) {
        // The first append to the empty list also puts the cursor on element 0, where the cases
        // expect it to start.
        list.Append(i, 1);
    }
    c.op(list);
    EXPECT_EQ(forward(list), c.values);
    EXPECT_EQ(backward(list), c.values) << "previous links disagree with next links";
    EXPECT_EQ(list.Count(), c.values.size());
    EXPECT_EQ(list.CurrentIndex(), c.index);
    if (c.index == kNone) {
        EXPECT_EQ(list.Current(), nullptr);
    } else {
        auto* e = list.First();
        // The null check ends the walk if the list is shorter than the expected index.
        for (uint64_t i = 0; i < c.index && e; ++i) {
            e = e->Next();
        }
        EXPECT_EQ(list.Current(), e) << "cursor element is not at its index";
    }
}

// The cursor follows its element, not its position: Move(0, 10, 2) on 0..4 takes out 0 and 1,
// clips the target to the end and gives 2, 3, 4, 0, 1, so a cursor on 0 now has index 3. With no
// cursor, the first step of Increment lands on element 0, so Increment(3) ends at index 2, while
// Decrement stays at none.
const ListCase kCases[] = {
    {"AppendThreeOnEmpty", 0, [](List& l) { l.Append(7, 3); }, {7, 7, 7}, 0},
    // The cursor stays on the first copy made, which ends up last.
    {"PrependThreeOnEmpty", 0, [](List& l) { l.Prepend(7, 3); }, {7, 7, 7}, 2},
    {"PrependKeepsCursorElement", 3, [](List& l) { l.Increment(1).Prepend(9, 2); }, {9, 9, 0, 1, 2}, 3},
    {"DeleteOnlyElement", 1, [](List& l) { l.Delete(0, 1); }, {}, kNone},
    {"DeleteCurrentGoesToFirst", 5, [](List& l) { l.Increment(3).Delete(kNone, 1); }, {0, 1, 2, 4}, 0},
    {"DeleteBeforeCursorShiftsIndex", 5, [](List& l) { l.Increment(3).Delete(0, 2); }, {2, 3, 4}, 1},
    {"DeleteRangeClippedAtEnd", 5, [](List& l) { l.Delete(2, 10); }, {0, 1}, 0},
    {"DeleteBeyondCountDoesNothing", 3, [](List& l) { l.Delete(3, 1); }, {0, 1, 2}, 0},
    {"IncrementFromNoCursor", 5, [](List& l) { l.Increment(10).Increment(1); }, {0, 1, 2, 3, 4}, 0},
    {"IncrementFromNoCursorByN", 5, [](List& l) { l.Increment(10).Increment(3); }, {0, 1, 2, 3, 4}, 2},
    {"IncrementPastLastLeavesNone", 5, [](List& l) { l.Increment(4).Increment(1); }, {0, 1, 2, 3, 4}, kNone},
    {"IncrementHugeLeavesNone", 5, [](List& l) { l.Increment(1).Increment(~uint64_t(0)); }, {0, 1, 2, 3, 4}, kNone},
    {"DecrementBeforeFirstLeavesNone", 5, [](List& l) { l.Increment(2).Decrement(3); }, {0, 1, 2, 3, 4}, kNone},
    {"DecrementWalksBack", 5, [](List& l) { l.Increment(4).Decrement(3); }, {0, 1, 2, 3, 4}, 1},
    {"DecrementFromNoneStaysNone", 5, [](List& l) { l.Increment(9).Decrement(1); }, {0, 1, 2, 3, 4}, kNone},
    {"InsertBeforeCurrent", 5, [](List& l) { l.Increment(3).Insert(9, kNone, 1); }, {0, 1, 2, 9, 3, 4}, 4},
    {"InsertAfterCursorKeepsIndex", 5, [](List& l) { l.Insert(9, 2, 2); }, {0, 1, 9, 9, 2, 3, 4}, 0},
    {"InsertBeyondCountAppends", 3, [](List& l) { l.Insert(9, 99, 2); }, {0, 1, 2, 9, 9}, 0},
    {"InsertOnEmpty", 0, [](List& l) { l.Insert(9, 0, 1); }, {9}, 0},
    {"InsertAtCursorWithoutCursorDoesNothing", 2, [](List& l) { l.Increment(5).Insert(9, kNone, 1); }, {0, 1},
     kNone},
    {"MoveFirstTwoToEnd", 5, [](List& l) { l.Move(0, 10, 2); }, {2, 3, 4, 0, 1}, 3},
    {"MoveTailBlockForward", 5, [](List& l) { l.Increment(4).Move(3, 1, 2); }, {0, 3, 4, 1, 2}, 2},
    {"MoveClipsBlockAtEnd", 5, [](List& l) { l.Move(3, 0, 9); }, {3, 4, 0, 1, 2}, 2},
    {"MoveWholeListDoesNothing", 5, [](List& l) { l.Move(0, 2, 5); }, {0, 1, 2, 3, 4}, 0},
    {"MoveNothing", 5, [](List& l) { l.Move(1, 3, 0).Move(5, 0, 1); }, {0, 1, 2, 3, 4}, 0},
    {"AppendListCopies", 2,
     [](List& l) {
         List other;
         other.Append(5, 1).Append(6, 1);
         l.Append(other);
     },
     {0, 1, 5, 6}, 0},
    {"AppendSelfDoesNothing", 2, [](List& l) { l.Append(l); }, {0, 1}, 0},
    {"Reset", 4, [](List& l) { l.Increment(2).Reset(); }, {}, kNone},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListCursor, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// Deleting an element destroys its value exactly once.
TEST(TKList, DestroysEachValueOnce) {
    static int live = 0;
    struct Counted {
        Counted() { ++live; }
        Counted(const Counted&) { ++live; }
        ~Counted() { --live; }
    };
    {
        TKList<Counted> list;
        // The temporary dies at the end of this statement, so the count of 4 covers only the
        // copies held by the list.
        list.Append(Counted(), 4);
        EXPECT_EQ(live, 4);
        list.Delete(1, 2);
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
