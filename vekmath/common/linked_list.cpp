// The circular doubly linked list: node linking, position keeping, and the whole-list operations.
#include "vekmath/common/linked_list.h"

#include <cstdlib>
#include <initializer_list>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {
const char* const kModule = "common/linked_list";

// Returns the condition it was given, so a check and its error report fit in one if. The condition
// is evaluated before the call, so a null test has to come first in it, as in !list || list->count
// == 0.
bool refused(bool bad, const char* name, int line) {
    if (bad) vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, line);
    return bad;
}

// Passes a callee's failure up under the caller's name.
int passed(int ok, const char* name, int line) {
    if (!ok) vek_err_pass(name, kModule, line);
    // Hands the result back unchanged, so a return statement can wrap the nested call directly.
    return ok;
}

// Raises the error itself under the caller's name, so callers just return 0 on null. The links
// start out null and the node must be put into the ring before anything walks over it.
Vek_ListNode* new_node(void* item, const char* name, const char* message, int line) {
    Vek_ListNode* node = static_cast<Vek_ListNode*>(vek_alloc(sizeof(Vek_ListNode)));
    if (!node) {
        vek_err_raise(name, VEK_ERR_NO_MEMORY, kModule, line, message, static_cast<int>(sizeof(Vek_ListNode)));
        return nullptr;
    }
    node->item = item;
    node->next = node->prev = nullptr;
    return node;
}

void dispose(Vek_ListNode* node, Vek_ListFreeFunc free_item) {
    // The item goes first because its pointer is read from the node, which is gone after the
    // release. With a null free_item the item stays with the caller.
    if (free_item) free_item(node->item);
    vek_release(node);
}

// Walks from the first node and needs 0 <= index < count. The ring has no null end, so a larger
// index would wrap round to a wrong node instead of stopping.
Vek_ListNode* node_at(const Vek_List* list, int32_t index) {
    Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < index; ++n) node = node->next;
    return node;
}

void link_first(Vek_List* list, Vek_ListNode* node) {
    if (list->count == 0) {
        // A lone node is its own neighbour on both sides, which keeps the ring closed without null
        // links.
        node->next = node->prev = node;
        list->last = node;
    } else {
        node->next = list->first;
        node->prev = list->last;
        list->first->prev = node;
        list->last->next = node;
    }
    list->first = node;
    // A rewound list gets the new node as current, at position 0. Otherwise current stays on its
    // node, whose index grows by one: position 2 becomes 3.
    if (list->position == -1) list->current = node;
    ++list->position;
    ++list->count;
}

// Needs a non-empty list and leaves current and position to the caller. After the last node the
// ring stays closed, because the old at->next is the first node and its prev now leads to the new
// one.
void link_after(Vek_List* list, Vek_ListNode* at, Vek_ListNode* node) {
    node->prev = at;
    // Must be read before at->next is overwritten below, or the rest of the ring would be lost.
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
    if (at == list->last) list->last = node;
    ++list->count;
}

// The node must be neither the first nor the last; position and current are the caller's.
void unlink_inner(Vek_List* list, Vek_ListNode* node, Vek_ListFreeFunc free_item) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --list->count;
    // Comes after the neighbours are joined, so free_item runs when the node is already out of the
    // ring.
    dispose(node, free_item);
}

// Needs at least one node. If the first node was current, its successor takes over at position 0;
// a current node further on keeps its place and its index drops by one. A rewound list stays
// rewound.
void remove_first(Vek_List* list, Vek_ListFreeFunc free_item) {
    Vek_ListNode* node = list->first;
    if (list->count == 1) {
        list->first = list->current = list->last = nullptr;
        list->position = -1;
    } else {
        list->first = node->next;
        list->first->prev = list->last;
        list->last->next = list->first;
        if (list->position == 0) {
            list->current = list->first;
        } else if (list->position > 0) {
            --list->position;
        }
    }
    --list->count;
    dispose(node, free_item);
}

void remove_last(Vek_List* list, Vek_ListFreeFunc free_item) {
    // With one node, first and last are the same, and remove_first already does the reset to the
    // empty state.
    if (list->count == 1) {
        remove_first(list, free_item);
        return;
    }
    Vek_ListNode* node = list->last;
    // A current last node hands over to its predecessor, so position stays below the reduced
    // count. When the list is rewound, current is null and this does not match.
    if (list->current == node) {
        list->current = node->prev;
        --list->position;
    }
    list->last = node->prev;
    list->last->next = list->first;
    list->first->prev = list->last;
    --list->count;
    dispose(node, free_item);
}

// Needs a non-empty list. From the rewound state and from the last node alike it lands on the
// first, so a loop over the list has to count its steps.
void step_forward(Vek_List* list) {
    if (list->position == -1 || list->position == list->count - 1) {
        list->current = list->first;
        list->position = 0;
    } else {
        list->current = list->current->next;
        ++list->position;
    }
}

void step_back(Vek_List* list) {
    // Position 0 and the rewound state both wrap to the last node.
    if (list->position > 0) {
        list->current = list->current->prev;
        --list->position;
    } else {
        list->current = list->last;
        list->position = list->count - 1;
    }
}

// Walks from the current node rather than from the first, so a short move is cheap: from 5 to 2
// takes three steps back. At most one of the two loops runs. Needs position >= -1.
void move_to(Vek_List* list, int32_t position) {
    // Covers the empty list too: position 0 with count 0 goes to vek_list_goto_last, which leaves
    // it rewound.
    if (position >= list->count) {
        vek_list_goto_last(list);
        return;
    }
    if (position == -1) {
        vek_list_rewind(list);
        return;
    }
    // The loops follow current, which is null while rewound, so start from the first node.
    if (list->position == -1) {
        list->current = list->first;
        list->position = 0;
    }
    while (list->position > position) {
        list->current = list->current->prev;
        --list->position;
    }
    while (list->position < position) {
        list->current = list->current->next;
        ++list->position;
    }
}

// Frees the items but keeps the nodes, whose item pointers then dangle. Follow it with
// vek_list_free and a null free_item, so that no item is freed twice.
void release_items(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (!free_item) return;
    Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n, node = node->next) free_item(node->item);
}

// Appends one item to a list being built; on failure the partial list is freed.
bool append_or_discard(Vek_List* built, void* item) {
    // Inserting after current appends here, because each insertion leaves the new node current and
    // last. The list must not be repositioned while it is being built.
    if (vek_list_insert_next(built, item)) return true;
    // The null function leaves the items alone; they still belong to whoever supplied them.
    vek_list_free(built, nullptr);
    return false;
}
} // namespace

// Resets the links, count, position and kind_flag. It frees no nodes, and leaves the saved
// position and record_owned as they were, so a raw record needs vek_list_form instead.
Vek_List* vek_list_init(Vek_List* list) {
    if (refused(!list, "vek_list_init", __LINE__)) return nullptr;
    list->first = list->current = list->last = nullptr;
    list->count = 0;
    list->position = -1;
    list->kind_flag = 1;
    return list;
}

Vek_List* vek_list_form(Vek_List* list) {
    if (refused(!list, "vek_list_form", __LINE__)) return nullptr;
    vek_list_init(list);
    list->saved_current = nullptr;
    // Matches the null saved_current, so restoring before anything was saved simply rewinds the
    // list.
    list->saved_position = -1;
    // Tells vek_list_free to release the nodes but not the record, which the caller supplied.
    list->record_owned = 0;
    return list;
}

Vek_List* vek_list_new(void) {
    Vek_List* list = static_cast<Vek_List*>(vek_alloc(sizeof(Vek_List)));
    if (!list) {
        vek_err_raise("vek_list_new", VEK_ERR_NO_MEMORY, kModule, __LINE__, "list", static_cast<int>(sizeof(Vek_List)));
        return nullptr;
    }
    vek_list_form(list);
    // Has to follow vek_list_form, which clears the flag; otherwise vek_list_free would leave the
    // record allocated.
    list->record_owned = 1;
    return list;
}

Vek_List* vek_list_new_from_array(void* const* items, uint32_t count) {
    // The list counts in 32 signed bits.
    if (refused((!items && count > 0) || count > INT32_MAX, "vek_list_new_from_array", __LINE__)) return nullptr;
    Vek_List* list = vek_list_new();
    if (!list) {
        vek_err_pass("vek_list_new_from_array", kModule, __LINE__);
        return nullptr;
    }
    // Stores the pointers in array order, without copying what they point to. The finished list
    // has its last node current, or is rewound if count is 0.
    for (uint32_t n = 0; n < count; ++n) {
        if (!append_or_discard(list, items[n])) {
            vek_err_pass("vek_list_new_from_array", kModule, __LINE__);
            return nullptr;
        }
    }
    return list;
}

// Empties the list but keeps the record, ready for new insertions.
Vek_List* vek_list_delete_all(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (refused(!list, "vek_list_delete_all", __LINE__)) return nullptr;
    Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n) {
        // Read before dispose releases the node that holds it.
        Vek_ListNode* next = node->next;
        dispose(node, free_item);
        node = next;
    }
    list->first = list->current = list->last = nullptr;
    list->count = 0;
    list->position = -1;
    return list;
}

// Accepts null without an error. A record set up by vek_list_form survives this call as an empty
// list.
void vek_list_free(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (!list) return;
    vek_list_delete_all(list, free_item);
    if (list->record_owned) vek_release(list);
}

int vek_list_insert_first(Vek_List* list, void* item) {
    if (refused(!list, "vek_list_insert_first", __LINE__)) return 0;
    // Allocated before any link changes, so a failure leaves the list as it was.
    Vek_ListNode* node = new_node(item, "vek_list_insert_first", "list node", __LINE__);
    if (!node) return 0;
    link_first(list, node);
    return 1;
}

// Makes the new node current, wherever the list stood before.
int vek_list_insert_last(Vek_List* list, void* item) {
    if (refused(!list, "vek_list_insert_last", __LINE__)) return 0;
    // An empty list has no last node to link after.
    if (list->count == 0) return passed(vek_list_insert_first(list, item), "vek_list_insert_last", __LINE__);
    Vek_ListNode* node = new_node(item, "vek_list_insert_last", "node structure", __LINE__);
    if (!node) return 0;
    link_after(list, list->last, node);
    list->current = node;
    // link_after has already raised the count, so count - 1 is the index of the new node.
    list->position = list->count - 1;
    return 1;
}

// The new node becomes current: inserting x into a, b, c at position 0 gives a, x, b, c at
// position 1. A rewound list stands before its first node, so there the item goes to the front.
int vek_list_insert_next(Vek_List* list, void* item) {
    if (refused(!list, "vek_list_insert_next", __LINE__)) return 0;
    if (list->count == 0 || list->position == -1)
        return passed(vek_list_insert_first(list, item), "vek_list_insert_next", __LINE__);
    if (list->current == list->last)
        return passed(vek_list_insert_last(list, item), "vek_list_insert_next", __LINE__);
    Vek_ListNode* node = new_node(item, "vek_list_insert_next", "list node", __LINE__);
    if (!node) return 0;
    link_after(list, list->current, node);
    list->current = node;
    ++list->position;
    return 1;
}

int vek_list_insert_prev(Vek_List* list, void* item) {
    if (refused(!list, "vek_list_insert_prev", __LINE__)) return 0;
    if (list->count == 0) return passed(vek_list_insert_first(list, item), "vek_list_insert_prev", __LINE__);
    // Before the first node (or before nothing) is after the last one: the list is a ring.
    if (list->position <= 0) return passed(vek_list_insert_last(list, item), "vek_list_insert_prev", __LINE__);
    Vek_ListNode* node = new_node(item, "vek_list_insert_prev", "list node", __LINE__);
    if (!node) return 0;
    // The new node takes over the index of the old current node, so position stays: inserting x
    // into a, b, c at position 1 gives a, x, b, c, still at position 1.
    link_after(list, list->current->prev, node);
    list->current = node;
    return 1;
}

// Accepts 0 to count, where count appends. Appending makes the new node current, as
// vek_list_insert_last does, while an insertion between two nodes leaves current on its node.
int vek_list_insert_at(Vek_List* list, void* item, int32_t index) {
    if (refused(!list || index < 0 || index > list->count, "vek_list_insert_at", __LINE__)) return 0;
    if (index == 0) return passed(vek_list_insert_first(list, item), "vek_list_insert_at", __LINE__);
    if (index == list->count) return passed(vek_list_insert_last(list, item), "vek_list_insert_at", __LINE__);
    Vek_ListNode* node = new_node(item, "vek_list_insert_at", "list node", __LINE__);
    if (!node) return 0;
    link_after(list, node_at(list, index - 1), node);
    // A node inserted at or before the current index pushes the current one up: with position 2,
    // inserting at 2 moves it to 3. A rewound list, at -1, is not affected.
    if (index <= list->position) ++list->position;
    return 1;
}

int vek_list_delete_first(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (refused(!list || list->count == 0, "vek_list_delete_first", __LINE__)) return 0;
    remove_first(list, free_item);
    return 1;
}

int vek_list_delete_last(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (refused(!list || list->count == 0, "vek_list_delete_last", __LINE__)) return 0;
    remove_last(list, free_item);
    return 1;
}

// The successor becomes current at the same index. If the last node is deleted, the predecessor
// does, and deleting a lone node leaves the list empty and rewound.
int vek_list_delete_current(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (refused(!list || !list->current, "vek_list_delete_current", __LINE__)) return 0;
    if (list->position == 0) {
        remove_first(list, free_item);
    } else if (list->position == list->count - 1) {
        remove_last(list, free_item);
    } else {
        Vek_ListNode* node = list->current;
        // Moves current off the node before unlink_inner releases it. Position stands, because the
        // successor slides into the freed index.
        list->current = node->next;
        unlink_inner(list, node, free_item);
    }
    return 1;
}

int vek_list_delete_next(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (refused(!list || list->count == 0, "vek_list_delete_next", __LINE__)) return 0;
    // The node after the last one, or after the rewound state, is the first. In a list of one node
    // this deletes the current node itself.
    if (list->position == -1 || list->current == list->last) {
        remove_first(list, free_item);
    } else if (list->current->next == list->last) {
        remove_last(list, free_item);
    } else {
        // The deleted node lies behind the current one, so position does not change.
        unlink_inner(list, list->current->next, free_item);
    }
    return 1;
}

int vek_list_delete_prev(Vek_List* list, Vek_ListFreeFunc free_item) {
    if (refused(!list || list->count == 0, "vek_list_delete_prev", __LINE__)) return 0;
    // Before the first node, or before the rewound state, comes the last. With a single node that
    // is the current node itself.
    if (list->position <= 0) {
        remove_last(list, free_item);
    } else if (list->position == 1) {
        remove_first(list, free_item);
    } else {
        unlink_inner(list, list->current->prev, free_item);
        // Current stays on its node, but one node fewer precedes it. In the branch above,
        // remove_first makes this correction.
        --list->position;
    }
    return 1;
}

int vek_list_delete_at(Vek_List* list, Vek_ListFreeFunc free_item, int32_t index) {
    if (refused(!list || index < 0 || index >= list->count, "vek_list_delete_at", __LINE__)) return 0;
    if (index == 0) {
        remove_first(list, free_item);
    } else if (index == list->count - 1) {
        remove_last(list, free_item);
    } else {
        Vek_ListNode* node = node_at(list, index);
        // Current moves on to the successor at the same index. This must happen before
        // unlink_inner releases the node.
        if (node == list->current) list->current = node->next;
        // Deleting index 1 with position 3 leaves the same node current at position 2.
        if (index < list->position) --list->position;
        unlink_inner(list, node, free_item);
    }
    return 1;
}

// Position -1 and a null current belong together and mean that no node is current. From here
// vek_list_get_next gives the first item and vek_list_get_prev the last.
Vek_List* vek_list_rewind(Vek_List* list) {
    if (refused(!list, "vek_list_rewind", __LINE__)) return nullptr;
    list->position = -1;
    list->current = nullptr;
    return list;
}

// A position past the end is no error and selects the last node: with 4 nodes, 10 leads to index
// 3. Passing -1 rewinds; anything lower is refused.
int vek_list_goto_pos(Vek_List* list, int32_t position) {
    if (refused(!list || position < -1, "vek_list_goto_pos", __LINE__)) return 0;
    move_to(list, position);
    return 1;
}

Vek_List* vek_list_goto_last(Vek_List* list) {
    if (refused(!list, "vek_list_goto_last", __LINE__)) return nullptr;
    // For an empty list this gives -1, which together with the null current is the rewound state.
    list->position = list->count - 1;
    list->current = list->count > 0 ? list->last : nullptr;
    return list;
}

// Steps first and then reads, wrapping from the last item to the first. A null result may be a
// stored null item as well as a refusal, so loop by vek_list_get_size and not until null.
void* vek_list_get_next(Vek_List* list) {
    if (refused(!list || list->count == 0, "vek_list_get_next", __LINE__)) return nullptr;
    step_forward(list);
    return list->current->item;
}

void* vek_list_get_prev(Vek_List* list) {
    if (refused(!list || list->count == 0, "vek_list_get_prev", __LINE__)) return nullptr;
    step_back(list);
    return list->current->item;
}

// Refuses a rewound list even if it has items, since no node is current.
void* vek_list_get_current(Vek_List* list) {
    if (refused(!list || !list->current, "vek_list_get_current", __LINE__)) return nullptr;
    return list->current->item;
}

namespace {
// Needs a current node. The replaced item is handed back, not freed, so the caller has to deal
// with it.
void* replace_current(Vek_List* list, void* item) {
    void* replaced = list->current->item;
    list->current->item = item;
    return replaced;
}
} // namespace

void* vek_list_set_next(Vek_List* list, void* item) {
    if (refused(!list || list->count == 0, "vek_list_set_next", __LINE__)) return nullptr;
    step_forward(list);
    return replace_current(list, item);
}

void* vek_list_set_prev(Vek_List* list, void* item) {
    if (refused(!list || list->count == 0, "vek_list_set_prev", __LINE__)) return nullptr;
    step_back(list);
    return replace_current(list, item);
}

void* vek_list_set_current(Vek_List* list, void* item) {
    if (refused(!list || !list->current, "vek_list_set_current", __LINE__)) return nullptr;
    return replace_current(list, item);
}

// There is one saved place per list, and a second save overwrites the first.
int vek_list_save_position(Vek_List* list) {
    if (refused(!list, "vek_list_save_position", __LINE__)) return 0;
    list->saved_current = list->current;
    list->saved_position = list->position;
    return 1;
}

int vek_list_restore_position(Vek_List* list) {
    if (refused(!list, "vek_list_restore_position", __LINE__)) return 0;
    // A saved node that was deleted, or moved to another index, would leave current dangling or wrong.
    int32_t saved = list->saved_position;
    // The range test must come before node_at, which does not check its index. The saved pointer
    // is compared but not followed, so it may belong to a released node. Example: after saving
    // index 2, deleting the first node moves the saved node to 1, and the restore is refused with
    // current and position unchanged.
    bool valid = saved == -1 ? list->saved_current == nullptr
                             : saved >= 0 && saved < list->count && node_at(list, saved) == list->saved_current;
    if (refused(!valid, "vek_list_restore_position", __LINE__)) return 0;
    list->current = list->saved_current;
    list->position = saved;
    return 1;
}

// A null list also gives -1, the value of a rewound list; what sets them apart is the error
// raised.
int32_t vek_list_get_pos(const Vek_List* list) {
    if (refused(!list, "vek_list_get_pos", __LINE__)) return -1;
    return list->position;
}

int32_t vek_list_get_size(const Vek_List* list) {
    if (refused(!list, "vek_list_get_size", __LINE__)) return 0;
    return list->count;
}

// Calls process on the items from first to last; an empty list succeeds without a call. The former
// place is remembered as an index, not a node, so a callback that inserts or deletes could make it
// mean another node.
int vek_list_process_items(Vek_List* list, Vek_ListProcessFunc process, void* datum) {
    if (refused(!list || !process, "vek_list_process_items", __LINE__)) return 0;
    int32_t former = list->position;
    vek_list_rewind(list);
    for (int32_t n = 0; n < list->count; ++n) {
        step_forward(list);
        process(list->current->item, datum);
    }
    move_to(list, former);
    return 1;
}

// Returns the number of items, or -1 on failure, in which case *items is not written. An empty
// list gives 0 and a null array. The array comes from vek_alloc and the caller releases it with
// vek_release; the items are still shared with the list.
int32_t vek_list_to_array(Vek_List* list, void*** items) {
    if (refused(!list || !items, "vek_list_to_array", __LINE__)) return -1;
    if (list->count == 0) {
        *items = nullptr;
        return 0;
    }
    uint64_t bytes = static_cast<uint64_t>(list->count) * sizeof(void*);
    void** array = static_cast<void**>(vek_alloc(bytes));
    if (!array) {
        vek_err_raise("vek_list_to_array", VEK_ERR_NO_MEMORY, kModule, __LINE__, "", static_cast<int>(bytes));
        return -1;
    }
    // The list's own position does the walking, so a non-empty list ends up on its last node.
    vek_list_rewind(list);
    for (int32_t n = 0; n < list->count; ++n) {
        step_forward(list);
        array[n] = list->current->item;
    }
    *items = array;
    return list->count;
}

// Copies the item pointers, not the items, so both lists refer to the same objects. The walk uses
// its own node pointer and leaves the source's position alone.
Vek_List* vek_list_copy(const Vek_List* list) {
    if (refused(!list, "vek_list_copy", __LINE__)) return nullptr;
    Vek_List* copy = vek_list_new();
    if (!copy) {
        vek_err_pass("vek_list_copy", kModule, __LINE__);
        return nullptr;
    }
    Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n, node = node->next) {
        if (!append_or_discard(copy, node->item)) {
            vek_err_pass("vek_list_copy", kModule, __LINE__);
            return nullptr;
        }
    }
    return copy;
}

// Registers under "vek_list_copy", the name its failures have always carried.
Vek_List* vek_list_copy_with_data(const Vek_List* list, Vek_ListCopyFunc copy_item, Vek_ListFreeFunc release_copy) {
    if (refused(!list || !copy_item, "vek_list_copy", __LINE__)) return nullptr;
    Vek_List* copy = vek_list_new();
    if (!copy) {
        vek_err_pass("vek_list_copy", kModule, __LINE__);
        return nullptr;
    }
    Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n, node = node->next) {
        void* item = copy_item(node->item);
        // A null from copy_item counts as failure, so it cannot stand for a copied null item. The
        // copies made so far are released before the nodes that lead to them.
        if (!item) {
            release_items(copy, release_copy);
            vek_list_free(copy, nullptr);
            vek_err_raise("vek_list_copy", VEK_ERR_FAILURE, kModule, __LINE__);
            return nullptr;
        }
        if (!vek_list_insert_next(copy, item)) {
            // This copy never got into the list, so release_items cannot reach it.
            if (release_copy) release_copy(item);
            release_items(copy, release_copy);
            vek_list_free(copy, nullptr);
            vek_err_pass("vek_list_copy", kModule, __LINE__);
            return nullptr;
        }
    }
    return copy;
}

// Builds a new list that shares the items: a, b and c, d give a, b, c, d. Both sources keep their
// nodes but lose their position, each non-empty one ending on its last node.
Vek_List* vek_list_concat(Vek_List* first, Vek_List* second) {
    if (refused(!first || !second, "vek_list_concat", __LINE__)) return nullptr;
    Vek_List* joined = vek_list_new();
    if (!joined) {
        vek_err_pass("vek_list_concat", kModule, __LINE__);
        return nullptr;
    }
    for (Vek_List* part : {first, second}) {
        // Starts at the front wherever the list stood, which also lets the same list be passed
        // twice.
        vek_list_rewind(part);
        for (int32_t n = 0; n < part->count; ++n) {
            step_forward(part);
            if (!append_or_discard(joined, part->current->item)) {
                vek_err_pass("vek_list_concat", kModule, __LINE__);
                return nullptr;
            }
        }
    }
    return joined;
}

// Swaps the two links of the nodes in place and returns the same list, rewound. With fewer than
// two nodes it returns at once and the position is kept.
Vek_List* vek_list_reverse(Vek_List* list) {
    if (refused(!list, "vek_list_reverse", __LINE__)) return nullptr;
    if (list->count < 2) return list;
    Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n) {
        // Keeps the old forward link, which the next statement overwrites.
        Vek_ListNode* next = node->next;
        node->next = node->prev;
        node->prev = next;
        node = next;
    }
    // With the links turned round, the old last node has to become the first; the ring itself is
    // still closed.
    Vek_ListNode* first = list->first;
    list->first = list->last;
    list->last = first;
    return vek_list_rewind(list);
}

int vek_list_sort(Vek_List* list, Vek_ListCompareFunc compare) {
    if (refused(!list || !compare, "vek_list_sort", __LINE__)) return 0;
    if (list->count < 2) return 1;
    void** items = nullptr;
    if (vek_list_to_array(list, &items) < 0) return passed(0, "vek_list_sort", __LINE__);
    // qsort passes compare the addresses of two array slots, so compare receives pointers to item
    // pointers and must dereference once to reach an item. The order of items that compare equal
    // is unspecified.
    std::qsort(items, static_cast<size_t>(list->count), sizeof(void*), compare);
    // The nodes keep their places; only the items move.
    vek_list_rewind(list);
    // Writes the sorted items back from the first node on. The last node ends up current, so a
    // position held before the sort is lost.
    for (int32_t n = 0; n < list->count; ++n) {
        step_forward(list);
        list->current->item = items[n];
    }
    vek_release(items);
    return 1;
}

// Looks for the same pointer, not for equal contents, and does not move the position.
int vek_list_contains(const Vek_List* list, const void* item) {
    if (refused(!list, "vek_list_contains", __LINE__)) return 0;
    const Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n, node = node->next)
        if (node->item == item) return 1;
    return 0;
}

// Compares item pointers in order, along with the count and kind_flag; positions do not matter.
// Null is allowed without an error: two nulls are equal, and null never equals a list.
int vek_list_equal(const Vek_List* first, const Vek_List* second) {
    if (!first || !second) return first == second;
    if (first->count != second->count || first->kind_flag != second->kind_flag) return 0;
    const Vek_ListNode* a = first->first;
    const Vek_ListNode* b = second->first;
    for (int32_t n = 0; n < first->count; ++n, a = a->next, b = b->next)
        if (a->item != b->item) return 0;
    return 1;
}

// The flag is already 1 after vek_list_init, so this is needed just to undo
// vek_list_clear_kind_flag.
Vek_List* vek_list_set_kind_flag(Vek_List* list) {
    if (refused(!list, "vek_list_set_kind_flag", __LINE__)) return nullptr;
    list->kind_flag = 1;
    return list;
}

// Afterwards vek_list_equal no longer matches this list with one whose flag is set, even if the
// items agree.
Vek_List* vek_list_clear_kind_flag(Vek_List* list) {
    if (refused(!list, "vek_list_clear_kind_flag", __LINE__)) return nullptr;
    list->kind_flag = 0;
    return list;
}

// Gives 1 when the flag is 0. A null list gives 0 as well, after raising an error.
int vek_list_kind_flag_clear(const Vek_List* list) {
    if (refused(!list, "vek_list_kind_flag_clear", __LINE__)) return 0;
    return list->kind_flag == 0;
}
