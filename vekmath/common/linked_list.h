// Vek_List: a circular doubly linked list of untyped item pointers with a current position that
// insertions, walks and deletions move. The list never owns its items.
#pragma once

#include <cstdint>

struct Vek_ListNode {
    void* item;
    Vek_ListNode* next; // the last node's next is the first node
    Vek_ListNode* prev; // the first node's prev is the last node
};

struct Vek_List {
    Vek_ListNode* first;
    Vek_ListNode* current;       // null when the position is -1
    Vek_ListNode* last;
    Vek_ListNode* saved_current; // stored by vek_list_save_position
    int32_t count;
    int32_t position;            // index of current from 0; -1 is before the first node
    int32_t saved_position;
    int32_t kind_flag;
    int32_t record_owned;        // vek_list_free releases the record
};

typedef void (*Vek_ListFreeFunc)(void* item);
typedef void (*Vek_ListProcessFunc)(void* item, void* datum);
typedef void* (*Vek_ListCopyFunc)(void* item);
// Receives the addresses of two array entries, each holding an item pointer.
typedef int (*Vek_ListCompareFunc)(const void* first, const void* second);

// Every operation refuses a null list, an empty list where it needs a node, a missing current node and
// an index out of range: it registers VEK_ERR_ILLEGAL_ARGUMENT, changes nothing and returns 0, -1 or
// null as its failure result.

Vek_List* vek_list_new(void);
Vek_List* vek_list_form(Vek_List* list);
Vek_List* vek_list_init(Vek_List* list);
Vek_List* vek_list_new_from_array(void* const* items, uint32_t count);
void vek_list_free(Vek_List* list, Vek_ListFreeFunc free_item);
Vek_List* vek_list_delete_all(Vek_List* list, Vek_ListFreeFunc free_item);

// Insertions return 1, or 0 with the list unchanged.
int vek_list_insert_first(Vek_List* list, void* item);
int vek_list_insert_last(Vek_List* list, void* item);
int vek_list_insert_next(Vek_List* list, void* item);
int vek_list_insert_prev(Vek_List* list, void* item);
int vek_list_insert_at(Vek_List* list, void* item, int32_t index);

// Deletions hand the deleted item to `free_item` when it is given; 1, or 0 with the list unchanged.
int vek_list_delete_first(Vek_List* list, Vek_ListFreeFunc free_item);
int vek_list_delete_last(Vek_List* list, Vek_ListFreeFunc free_item);
int vek_list_delete_current(Vek_List* list, Vek_ListFreeFunc free_item);
int vek_list_delete_next(Vek_List* list, Vek_ListFreeFunc free_item);
int vek_list_delete_prev(Vek_List* list, Vek_ListFreeFunc free_item);
int vek_list_delete_at(Vek_List* list, Vek_ListFreeFunc free_item, int32_t index);

Vek_List* vek_list_rewind(Vek_List* list);
int vek_list_goto_pos(Vek_List* list, int32_t position);
Vek_List* vek_list_goto_last(Vek_List* list);
void* vek_list_get_next(Vek_List* list);
void* vek_list_get_prev(Vek_List* list);
void* vek_list_get_current(Vek_List* list);
// The setters move as the getters do and return the item they replaced.
void* vek_list_set_next(Vek_List* list, void* item);
void* vek_list_set_prev(Vek_List* list, void* item);
void* vek_list_set_current(Vek_List* list, void* item);
int vek_list_save_position(Vek_List* list);
// Fails, changing nothing, unless the saved node still stands at the saved position.
int vek_list_restore_position(Vek_List* list);
int32_t vek_list_get_pos(const Vek_List* list);
int32_t vek_list_get_size(const Vek_List* list);
int vek_list_process_items(Vek_List* list, Vek_ListProcessFunc process, void* datum);

// Stores a vek_alloc'd array of the items (null for an empty list) and returns the count, or -1.
int32_t vek_list_to_array(Vek_List* list, void*** items);
Vek_List* vek_list_copy(const Vek_List* list);
// On failure the copies already made go to `release_copy` when it is given.
Vek_List* vek_list_copy_with_data(const Vek_List* list, Vek_ListCopyFunc copy_item,
                                  Vek_ListFreeFunc release_copy = nullptr);
Vek_List* vek_list_concat(Vek_List* first, Vek_List* second);
Vek_List* vek_list_reverse(Vek_List* list);
int vek_list_sort(Vek_List* list, Vek_ListCompareFunc compare);
int vek_list_contains(const Vek_List* list, const void* item);
int vek_list_equal(const Vek_List* first, const Vek_List* second);
Vek_List* vek_list_set_kind_flag(Vek_List* list);
Vek_List* vek_list_clear_kind_flag(Vek_List* list);
int vek_list_kind_flag_clear(const Vek_List* list);
