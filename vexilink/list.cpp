/*
 * Implements a doubly linked list, closed into a ring through a sentinel node inside the list
 * itself, so linking and unlinking need no special case at the ends. Nodes carry a caller's data
 * pointer and come from the heap or from a fixed pool that threads its free nodes into a chain.
 * Null links mark a node as being in no list; insertion checks this and removal restores it.
 * Sorting splits a list and merges the halves by relinking nodes, without allocating.
 */
#include "vexilink/list.h"

#include <new>

// An empty list is a sentinel that points to itself. Nodes already linked are not released, so
// this is for new or emptied lists.
list_t* list_init(list_t* list, listcount_t maxcount) {
    list->nilnode.next = &list->nilnode;
    list->nilnode.prev = &list->nilnode;
    list->nilnode.data = nullptr;
    list->nodecount = 0;
    list->maxcount = maxcount;
    return list;
}

list_t* list_create(listcount_t maxcount) {
    list_t* list = new (std::nothrow) list_t;
    return list ? list_init(list, maxcount) : nullptr;
}

// Deletes the nodes but not their data. Pool nodes must be taken out first, because the nodes are
// released with delete.
void list_destroy(list_t* list) {
    if (!list)
        return;
    list_delete_nodes(list, nullptr);
    delete list;
}

listcount_t list_count(const list_t* list) {
    return list->nodecount;
}
bool list_isempty(const list_t* list) {
    return list->nodecount == 0;
}
// A negative maxcount means no limit; with 0 the list is full from the start.
bool list_isfull(const list_t* list) {
    return list->maxcount >= 0 && list->nodecount >= list->maxcount;
}

bool list_contains(const list_t* list, const lnode_t* node) {
    for (const lnode_t* n = list->nilnode.next; n != &list->nilnode; n = n->next) {
        if (n == node)
            return true;
    }
    return false;
}

lnode_t* list_first(list_t* list) {
    return list->nodecount ? list->nilnode.next : nullptr;
}
lnode_t* list_last(list_t* list) {
    return list->nodecount ? list->nilnode.prev : nullptr;
}
lnode_t* list_nil(list_t* list) {
    return &list->nilnode;
}

lnode_t* list_next(list_t* list, lnode_t* node) {
    return node->next == &list->nilnode ? nullptr : node->next;
}

lnode_t* list_prev(list_t* list, lnode_t* node) {
    return node->prev == &list->nilnode ? nullptr : node->prev;
}

// The two neighbours must be adjacent. In an empty list both are the sentinel, and the same four
// assignments close the ring.
static void linkBetween(lnode_t* node, lnode_t* before, lnode_t* after) {
    node->prev = before;
    node->next = after;
    before->next = node;
    after->prev = node;
}

// Refuses a full list or a linked node and changes nothing then. The position must belong to this
// list, or the wrong count is raised.
bool list_ins_before(list_t* list, lnode_t* node, lnode_t* where) {
    if (list_isfull(list) || lnode_is_in_a_list(node))
        return false;
    linkBetween(node, where->prev, where);
    ++list->nodecount;
    return true;
}

bool list_ins_after(list_t* list, lnode_t* node, lnode_t* where) {
    if (list_isfull(list) || lnode_is_in_a_list(node))
        return false;
    linkBetween(node, where, where->next);
    ++list->nodecount;
    return true;
}

bool list_append(list_t* list, lnode_t* node) {
    return list_ins_before(list, node, &list->nilnode);
}
bool list_prepend(list_t* list, lnode_t* node) {
    return list_ins_after(list, node, &list->nilnode);
}

// The node must be in this list, which is not checked. Clearing its links lets it be inserted
// again.
lnode_t* list_delete(list_t* list, lnode_t* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    --list->nodecount;
    return node;
}

void list_delete_nodes(list_t* list, list_free_fn freeData) {
    lnode_t* n = list->nilnode.next;
    while (n != &list->nilnode) {
        // Read before the node is deleted, as its link is gone afterwards.
        lnode_t* next = n->next;
        n->next = nullptr;
        n->prev = nullptr;
        lnode_delete(n, freeData);
        n = next;
    }
    list_init(list, list->maxcount);
}

// Moves first and everything after it to the end of dest. The nodes are counted by walking them,
// and first must belong to source.
void list_transfer(list_t* dest, list_t* source, lnode_t* first) {
    if (!first)
        return;
    listcount_t moved = 0;
    for (lnode_t* n = first; n != &source->nilnode; n = n->next)
        ++moved;
    lnode_t* last = source->nilnode.prev;
    // Cut [first, last] out of source.
    first->prev->next = &source->nilnode;
    source->nilnode.prev = first->prev;
    source->nodecount -= moved;
    // Splice it onto the end of dest.
    lnode_t* tail = dest->nilnode.prev;
    tail->next = first;
    first->prev = tail;
    last->next = &dest->nilnode;
    dest->nilnode.prev = last;
    dest->nodecount += moved;
}

// Both lists must already be sorted. On a tie the node of dest stays in front. Merging 2, 3, 9
// into 1, 3, 5 puts 2 before the 3, the second 3 before the 5, and moves 9 over at the end.
void list_merge(list_t* dest, list_t* source, list_compare_fn compare) {
    lnode_t* d = dest->nilnode.next;
    while (source->nodecount) {
        lnode_t* s = source->nilnode.next;
        while (d != &dest->nilnode && compare(d->data, s->data) <= 0)
            d = d->next;
        if (d == &dest->nilnode) {
            list_transfer(dest, source, s);
            break;
        }
        list_delete(source, s);
        linkBetween(s, d->prev, d);
        ++dest->nodecount;
    }
}

// Merge sort: of 5 nodes, 2 stay and 3 go to rest. The front half stays in list and wins ties, so
// equal elements keep their order.
void list_sort(list_t* list, list_compare_fn compare) {
    if (list->nodecount < 2)
        return;
    list_t rest;
    list_init(&rest, LISTCOUNT_T_MAX);
    lnode_t* middle = list->nilnode.next;
    for (listcount_t i = 0; i < list->nodecount / 2; ++i)
        middle = middle->next;
    list_transfer(&rest, list, middle);
    list_sort(list, compare);
    list_sort(&rest, compare);
    list_merge(list, &rest, compare);
}

bool list_is_sorted(list_t* list, list_compare_fn compare) {
    // Stops at the last node, so the sentinel's null data never reaches compare.
    for (lnode_t* n = list->nilnode.next; n != &list->nilnode && n->next != &list->nilnode; n = n->next) {
        if (compare(n->data, n->next->data) > 0)
            return false;
    }
    return true;
}

lnode_t* list_find(list_t* list, const void* key, list_compare_fn compare) {
    for (lnode_t* n = list->nilnode.next; n != &list->nilnode; n = n->next) {
        if (compare(n->data, key) == 0)
            return n;
    }
    return nullptr;
}

bool list_verify(const list_t* list) {
    const lnode_t* nil = &list->nilnode;
    listcount_t count = 0;
    const lnode_t* prev = nil;
    for (const lnode_t* n = nil->next; n != nil; n = n->next) {
        if (!n || n->prev != prev)
            return false;
        // Also ends the walk if damaged links form a loop that misses the sentinel.
        if (++count > list->nodecount)
            return false;
        prev = n;
    }
    if (nil->prev != prev || count != list->nodecount)
        return false;
    return list->maxcount < 0 || count <= list->maxcount;
}

lnode_t* lnode_init(lnode_t* node, void* data) {
    node->next = nullptr;
    node->prev = nullptr;
    node->data = data;
    return node;
}

lnode_t* lnode_create(void* data) {
    lnode_t* node = new (std::nothrow) lnode_t;
    return node ? lnode_init(node, data) : nullptr;
}

void lnode_destroy(lnode_t* node) {
    delete node;
}

void lnode_delete(lnode_t* node, list_free_fn freeData) {
    if (!node)
        return;
    if (freeData && node->data)
        freeData(node->data);
    delete node;
}

void* lnode_get(const lnode_t* node) {
    return node->data;
}
void lnode_put(lnode_t* node, void* data) {
    node->data = data;
}
// Even a sole node in a list has non-null links, as both point to the sentinel.
bool lnode_is_in_a_list(const lnode_t* node) {
    return node->next != nullptr || node->prev != nullptr;
}

lnodepool_t* lnode_pool_create(listcount_t size) {
    if (size < 1)
        return nullptr;
    lnodepool_t* pool = new (std::nothrow) lnodepool_t;
    if (!pool)
        return nullptr;
    pool->nodes = new (std::nothrow) lnode_t[static_cast<size_t>(size)];
    if (!pool->nodes) {
        delete pool;
        return nullptr;
    }
    pool->size = size;
    pool->free = nullptr;
    // Runs backwards so that node 0 ends up at the head and is borrowed first.
    for (listcount_t i = size; i-- > 0;) {
        pool->nodes[i].data = pool->free; // the free chain runs through data, so free nodes look unlinked
        pool->free = &pool->nodes[i];
    }
    return pool;
}

void lnode_pool_destroy(lnodepool_t* pool) {
    if (!pool)
        return;
    delete[] pool->nodes;
    delete pool;
}

lnode_t* lnode_borrow(lnodepool_t* pool, void* data) {
    lnode_t* node = pool->free;
    if (!node)
        return nullptr;
    // The next free node is kept in data, so it must be read before lnode_init() overwrites it.
    pool->free = static_cast<lnode_t*>(node->data);
    return lnode_init(node, data);
}

// Take the node out of its list first: clearing the links here does not mend its neighbours. The
// node returned last is borrowed next.
void lnode_return(lnodepool_t* pool, lnode_t* node) {
    node->next = nullptr;
    node->prev = nullptr;
    node->data = pool->free;
    pool->free = node;
}

bool lnode_pool_isempty(const lnodepool_t* pool) {
    return pool->free == nullptr;
}

bool lnode_pool_isfrom(const lnodepool_t* pool, const lnode_t* node) {
    for (listcount_t i = 0; i < pool->size; ++i) {
        if (&pool->nodes[i] == node)
            return true;
    }
    return false;
}
