// A small generic list: doubly linked and circular with a sentinel node, a node count and an optional
// maximum count. Each node carries one pointer of data, which the list never interprets. Not thread-safe:
// the owner of a list guards it with its own lock.
#pragma once

#include <cstddef>

using listcount_t = long;
inline constexpr listcount_t LISTCOUNT_T_MAX = -1; // as a maximum: no limit

struct lnode_t {
    lnode_t* next = nullptr;
    lnode_t* prev = nullptr;
    void* data = nullptr;
};

struct list_t {
    lnode_t nilnode; // the sentinel; next is the first node, prev the last
    listcount_t nodecount = 0;
    listcount_t maxcount = LISTCOUNT_T_MAX;
};

// Frees one node's data.
using list_free_fn = void (*)(void* data);
// Orders two data pointers: negative, zero or positive.
using list_compare_fn = int (*)(const void* a, const void* b);

// Lists. list_create returns null when out of memory; maxcount -1 means no maximum.
list_t* list_create(listcount_t maxcount);
list_t* list_init(list_t* list, listcount_t maxcount);
// Frees the list record and any nodes still in it (not their data).
void list_destroy(list_t* list);

listcount_t list_count(const list_t* list);
bool list_isempty(const list_t* list);
bool list_isfull(const list_t* list);
bool list_contains(const list_t* list, const lnode_t* node);

lnode_t* list_first(list_t* list);
lnode_t* list_last(list_t* list);
lnode_t* list_next(list_t* list, lnode_t* node); // null after the last
lnode_t* list_prev(list_t* list, lnode_t* node); // null before the first
lnode_t* list_nil(list_t* list);                 // the sentinel

// Inserts a node that is in no list before (after) `where`, which is a node of the list or its sentinel;
// list_ins_before(list, node, list_nil(list)) appends. False, and nothing changes, when the list is full
// or the node already belongs to a list.
bool list_ins_before(list_t* list, lnode_t* node, lnode_t* where);
bool list_ins_after(list_t* list, lnode_t* node, lnode_t* where);
bool list_append(list_t* list, lnode_t* node);
bool list_prepend(list_t* list, lnode_t* node);

// Unlinks one node of the list and returns it (still owned by the caller).
lnode_t* list_delete(list_t* list, lnode_t* node);
// Unlinks and frees every node and, through freeData (when not null), its data.
void list_delete_nodes(list_t* list, list_free_fn freeData);

// Moves the nodes from `first` to the end of source to the end of dest (first may be null: nothing moves).
void list_transfer(list_t* dest, list_t* source, lnode_t* first);
// Merges the sorted source into the sorted dest; source ends empty. Stable: of equal data, dest's first.
void list_merge(list_t* dest, list_t* source, list_compare_fn compare);
// Stable merge sort.
void list_sort(list_t* list, list_compare_fn compare);
bool list_is_sorted(list_t* list, list_compare_fn compare);
// The first node whose data compares equal to key, or null.
lnode_t* list_find(list_t* list, const void* key, list_compare_fn compare);
// Checks the links and the count (for tests and debugging).
bool list_verify(const list_t* list);

// Nodes.
lnode_t* lnode_create(void* data); // null when out of memory
lnode_t* lnode_init(lnode_t* node, void* data);
void lnode_destroy(lnode_t* node);                       // frees a node that is in no list; not its data
void lnode_delete(lnode_t* node, list_free_fn freeData); // frees the node and its data
void* lnode_get(const lnode_t* node);
void lnode_put(lnode_t* node, void* data);
bool lnode_is_in_a_list(const lnode_t* node);

// A pool of a fixed number of nodes, for lists that must not allocate.
struct lnodepool_t {
    lnode_t* nodes = nullptr;
    lnode_t* free = nullptr; // chain of free nodes, linked through their data pointers
    listcount_t size = 0;
};

lnodepool_t* lnode_pool_create(listcount_t size); // null when out of memory or size below 1
void lnode_pool_destroy(lnodepool_t* pool);
lnode_t* lnode_borrow(lnodepool_t* pool, void* data); // null when the pool is empty
void lnode_return(lnodepool_t* pool, lnode_t* node);  // a node of this pool that is in no list
bool lnode_pool_isempty(const lnodepool_t* pool);
bool lnode_pool_isfrom(const lnodepool_t* pool, const lnode_t* node);
