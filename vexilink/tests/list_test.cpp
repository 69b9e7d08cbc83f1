// The generic list module.
#include "vexilink/list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each comparison yields 0 or 1, so the result is exactly -1, 0 or 1: for 5 and 3 it is 1 - 0 = 1.
// Returning x - y instead could overflow for values far apart.
int compareInts(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

// Sorted by key, the first member, which compareInts reads.
struct Item {
    // Must stay first: a pointer to an Item is also a pointer to its first member, which is what
    // makes the cast in compareInts valid.
    int key;
    int order;
};

int freed = 0;
// Deletes through int*, so it fits only lists whose data came from new int. The other tests store
// pointers to locals and must not pass it.
void countFree(void* data) {
    ++freed;
    delete static_cast<int*>(data);
}

std::vector<int> values(list_t* l) {
    std::vector<int> v;
    for (lnode_t* n = list_first(l); n; n = list_next(l, n))
        v.push_back(*static_cast<int*>(lnode_get(n)));
    return v;
}

TEST(List, AppendDeleteAndFreeEveryNode) {
    list_t* l = list_create(3);
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(list_isempty(l));
    lnode_t* nodes[4];
    for (int i = 0; i < 4; ++i)
        nodes[i] = lnode_create(new int(i));
    EXPECT_TRUE(list_ins_before(l, nodes[0], list_nil(l))); // append
    EXPECT_TRUE(list_append(l, nodes[1]));
    EXPECT_TRUE(list_prepend(l, nodes[2]));
    EXPECT_FALSE(list_append(l, nodes[3])); // the maximum holds
    EXPECT_FALSE(list_append(l, nodes[1])); // a node belongs to one list
    EXPECT_TRUE(list_isfull(l));
    // 0 and 1 were appended in turn and 2 was put in front, hence 2, 0, 1.
    EXPECT_EQ(values(l), (std::vector<int>{2, 0, 1}));
    EXPECT_TRUE(list_verify(l));

    // The node comes back unlinked but not freed, so the test still owns it and frees it at the
    // end.
    EXPECT_EQ(list_delete(l, nodes[0]), nodes[0]);
    EXPECT_FALSE(lnode_is_in_a_list(nodes[0]));
    EXPECT_EQ(values(l), (std::vector<int>{2, 1}));
    EXPECT_EQ(list_prev(l, list_first(l)), nullptr);
    EXPECT_EQ(list_next(l, list_last(l)), nullptr);
    EXPECT_TRUE(list_contains(l, nodes[1]));
    EXPECT_FALSE(list_contains(l, nodes[0]));

    // Two nodes are still linked, so two ints are freed here. Nodes 0 and 3, which are outside the
    // list, bring the count to the four that were allocated.
    freed = 0;
    list_delete_nodes(l, countFree);
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(list_count(l), 0);
    EXPECT_TRUE(list_verify(l));
    lnode_delete(nodes[0], countFree);
    lnode_delete(nodes[3], countFree);
    EXPECT_EQ(freed, 4);
    list_destroy(l);
}

TEST(List, SortIsStableAndFindSearches) {
    list_t* l = list_create(LISTCOUNT_T_MAX);
    // Equal keys keep their order.
    std::vector<Item> data = {{5, 0}, {1, 1}, {5, 2}, {3, 3}, {1, 4}, {9, 5}, {3, 6}};
    for (Item& d : data)
        list_append(l, lnode_create(&d));
    // Grouped by key, the orders are 1, 4 for key 1, then 3, 6 for key 3, 0, 2 for key 5 and 5 for
    // key 9.
    list_sort(l, compareInts);
    EXPECT_TRUE(list_is_sorted(l, compareInts));
    EXPECT_TRUE(list_verify(l));
    std::vector<int> order;
    for (lnode_t* n = list_first(l); n; n = list_next(l, n)) {
        order.push_back(static_cast<Item*>(lnode_get(n))->order);
    }
    EXPECT_EQ(order, (std::vector<int>{1, 4, 3, 6, 0, 2, 5}));

    const int key = 3;
    // A plain int serves as the key because compareInts reads nothing beyond it. Orders 3 and 6
    // both have key 3, and the first of them is expected.
    lnode_t* found = list_find(l, &key, compareInts);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<Item*>(lnode_get(found))->order, 3);
    const int absent = 4;
    EXPECT_EQ(list_find(l, &absent, compareInts), nullptr);
    list_destroy(l); // frees the nodes, not the data
}

TEST(List, TransferAndMerge) {
    int v[6] = {1, 4, 6, 2, 3, 7};
    // These lists live on the stack, so they are set up with list_init and emptied at the end,
    // without list_destroy.
    list_t a, b;
    list_init(&a, LISTCOUNT_T_MAX);
    list_init(&b, LISTCOUNT_T_MAX);
    for (int i = 0; i < 3; ++i)
        list_append(&a, lnode_create(&v[i]));
    for (int i = 3; i < 6; ++i)
        list_append(&b, lnode_create(&v[i]));
    // Both inputs are already in ascending order, 1, 4, 6 and 2, 3, 7, as a merge requires.
    list_merge(&a, &b, compareInts);
    EXPECT_EQ(values(&a), (std::vector<int>{1, 2, 3, 4, 6, 7}));
    EXPECT_TRUE(list_isempty(&b));
    // Two steps from the first node lead to value 3; that node and all after it move to b.
    list_transfer(&b, &a, list_next(&a, list_next(&a, list_first(&a))));
    EXPECT_EQ(values(&a), (std::vector<int>{1, 2}));
    EXPECT_EQ(values(&b), (std::vector<int>{3, 4, 6, 7}));
    EXPECT_TRUE(list_verify(&a));
    EXPECT_TRUE(list_verify(&b));
    // The ints belong to the local array v, so no free function is given.
    list_delete_nodes(&a, nullptr);
    list_delete_nodes(&b, nullptr);
}

TEST(List, NodePool) {
    lnodepool_t* pool = lnode_pool_create(2);
    ASSERT_NE(pool, nullptr);
    int x = 1;
    lnode_t* a = lnode_borrow(pool, &x);
    lnode_t* b = lnode_borrow(pool, &x);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(lnode_borrow(pool, &x), nullptr);
    EXPECT_TRUE(lnode_pool_isempty(pool));
    EXPECT_TRUE(lnode_pool_isfrom(pool, a));
    EXPECT_FALSE(lnode_is_in_a_list(a));
    lnode_return(pool, a);
    // The pool was empty until a came back, so a is the one node it can lend.
    EXPECT_EQ(lnode_borrow(pool, &x), a);
    lnode_pool_destroy(pool);
    EXPECT_EQ(lnode_pool_create(0), nullptr);
}

} // namespace
