// Doubly linked list: a seeded random-operation run against a std::list model with a cursor, the
// documented examples, refusals that change nothing, and injected allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/linked_list.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

using vek_test::trace_count;
using vek_test::trace_entry;
using vek_test::TraceOn;

// Failure injection that is switched off again however the test leaves.
struct FailAllocation {
    // A countdown of n makes the nth allocation from here fail, so 1 hits the very next one. Build
    // the list under test before creating this object, or its own allocations use up the count.
    explicit FailAllocation(int64_t countdown, bool sticky = false) {
        vek_detail::set_allocation_failure(countdown, sticky);
    }
    ~FailAllocation() { vek_detail::set_allocation_failure(0); }
};

// The addresses of these ints are the list items; most tests never look at the values. Since the
// ints share one array, address order is index order, which is what by_address sorts into.
int g_pool[16];
void* item(int n) { return &g_pool[n]; }

// Collects what the list hands to its free function, in call order. It is shared by the tests and
// never cleared by record_free, so a test clears it before the calls it wants to observe.
std::vector<void*> g_freed;
void record_free(void* it) { g_freed.push_back(it); }

// The nodes form a ring with no null at the end, so the walk is bounded by count. A wrong count
// would show up here as missing or repeated items.
std::vector<void*> items_of(const Vek_List* list) {
    std::vector<void*> items;
    const Vek_ListNode* node = list->first;
    for (int32_t n = 0; n < list->count; ++n, node = node->next) items.push_back(node->item);
    return items;
}

// Ring links in both directions, the ends, and current standing at the position.
void expect_well_formed(const Vek_List* list) {
    // An empty list has exactly one valid state: three null pointers and position -1.
    if (list->count == 0) {
        EXPECT_EQ(list->first, nullptr);
        EXPECT_EQ(list->last, nullptr);
        EXPECT_EQ(list->current, nullptr);
        EXPECT_EQ(list->position, -1);
        return;
    }
    EXPECT_EQ(list->first->prev, list->last);
    EXPECT_EQ(list->last->next, list->first);
    const Vek_ListNode* node = list->first;
    // Each step checks one forward link against its back link. After count steps the walk must be
    // at the first node again, which shows that the ring holds exactly count nodes.
    for (int32_t n = 0; n < list->count; ++n) {
        EXPECT_EQ(node->next->prev, node);
        // Position -1 never equals n, so a rewound list skips this check and has its null current
        // verified after the loop.
        if (n == list->position) {
            EXPECT_EQ(node, list->current);
        }
        if (n == list->count - 1) {
            EXPECT_EQ(node, list->last);
        }
        node = node->next;
    }
    EXPECT_EQ(node, list->first);
    EXPECT_GE(list->position, -1);
    EXPECT_LT(list->position, list->count);
    if (list->position == -1) {
        EXPECT_EQ(list->current, nullptr);
    }
}

// The reference: std::list with an iterator as cursor (end() is position -1) and node ids, so that a
// saved position can be told valid or not.
struct Model {
    struct Node {
        void* item;
        // Ids come from a counter that only rises, so a deleted node's id never returns. That lets
        // the model tell a saved node from a later one, which a memory address could not do.
        int id;
    };
    using Iter = std::list<Node>::iterator;
    std::list<Node> nodes;
    // The initializer uses nodes, so this member must stay declared after it. The iterator belongs
    // to this particular std::list, so a copied Model would hold a cursor into the original.
    Iter cur = nodes.end();
    int pos = -1;
    int next_id = 0;
    // Both start at -1, the same values that save() stores for a rewound cursor, so restoring
    // before any save is valid and rewinds.
    int saved_id = -1, saved_pos = -1;

    int size() const { return static_cast<int>(nodes.size()); }
    Iter at(int index) { return std::next(nodes.begin(), index); }
    std::vector<void*> items() const {
        std::vector<void*> out;
        for (const Node& n : nodes) out.push_back(n.item);
        return out;
    }
    void rewind() {
        cur = nodes.end();
        pos = -1;
    }
    // On an empty list size() - 1 gives -1 and the cursor becomes end(), so this doubles as a
    // rewind.
    void goto_last() {
        pos = size() - 1;
        cur = size() ? std::prev(nodes.end()) : nodes.end();
    }

    // Only a rewound cursor moves to the new node. Otherwise it keeps its node, whose index grows
    // by one: a cursor at 2 ends at 3 on the same item.
    void insert_first(void* it) {
        nodes.push_front({it, next_id++});
        if (pos == -1) cur = nodes.begin();
        ++pos;
    }
    // Unlike insert_first, appending moves the cursor to the new node in every case.
    void insert_last(void* it) {
        nodes.push_back({it, next_id++});
        goto_last();
    }
    // A rewound cursor counts as standing before the first node, so the item goes to the front. In
    // the other cases the new node becomes current.
    void insert_next(void* it) {
        if (size() == 0 || pos == -1) return insert_first(it);
        if (pos == size() - 1) return insert_last(it);
        cur = nodes.insert(std::next(cur), {it, next_id++});
        ++pos;
    }
    // At position 0 or -1 the previous place wraps round to the end, so the item is appended.
    // Elsewhere the new node takes over the current index and pos stays: inserting x at position 1
    // of a b c gives a x b c with x current at 1.
    void insert_prev(void* it) {
        if (size() == 0) return insert_first(it);
        if (pos <= 0) return insert_last(it);
        cur = nodes.insert(cur, {it, next_id++});
    }
    // Index size() is accepted and means append. The two ends follow insert_first and insert_last,
    // cursor effects included, while an insertion in the middle never changes which node is
    // current.
    bool insert_at(void* it, int index) {
        if (index < 0 || index > size()) return false;
        if (index == 0) {
            insert_first(it);
        } else if (index == size()) {
            insert_last(it);
        } else {
            nodes.insert(at(index), {it, next_id++});
            // The cursor's node is pushed back when the new node lands at or before it. With the
            // cursor at 1, inserting at 1 makes it 2, while inserting at 2 leaves it at 1.
            if (index <= pos) ++pos;
        }
        return true;
    }

    // Needs a non-empty list, like the other delete functions here; callers test that first. A
    // deleted current node hands the cursor to its successor at position 0, and a rewound cursor
    // stays rewound.
    void* delete_first() {
        void* it = nodes.front().item;
        // Taken before the pop, because cur is invalid afterwards if it pointed at the front node
        // and must then be set afresh.
        bool was_current = pos == 0;
        nodes.pop_front();
        if (nodes.empty()) {
            rewind();
        } else if (was_current) {
            cur = nodes.begin();
        } else if (pos > 0) {
            --pos;
        }
        return it;
    }
    // A single node goes through delete_first, which resets the cursor. Otherwise a cursor on the
    // last node steps back, and it must do so before the erase, while its iterator is still valid.
    void* delete_last() {
        if (size() == 1) return delete_first();
        Iter last = std::prev(nodes.end());
        void* it = last->item;
        if (cur == last) {
            --cur;
            --pos;
        }
        nodes.erase(last);
        return it;
    }
    // Needs pos >= 0. The successor becomes current at the same index, except at the end, where
    // delete_last moves the cursor to the predecessor instead.
    void* delete_current() {
        if (pos == 0) return delete_first();
        if (pos == size() - 1) return delete_last();
        void* it = cur->item;
        cur = nodes.erase(cur);
        return it;
    }
    // From the rewound state and from the last node the next node is the first one. With a single
    // current node that is the node itself, and the list ends up empty and rewound.
    void* delete_next() {
        if (pos == -1 || pos == size() - 1) return delete_first();
        if (pos == size() - 2) return delete_last();
        Iter victim = std::next(cur);
        void* it = victim->item;
        nodes.erase(victim);
        return it;
    }
    // From position 0 or -1 the previous node is the last one. In the remaining cases the victim
    // lies before the cursor, so pos drops by one, through delete_first when pos is 1.
    void* delete_prev() {
        if (pos <= 0) return delete_last();
        if (pos == 1) return delete_first();
        Iter victim = std::prev(cur);
        void* it = victim->item;
        nodes.erase(victim);
        --pos;
        return it;
    }
    void* delete_at(int index) {
        if (index == 0) return delete_first();
        if (index == size() - 1) return delete_last();
        Iter victim = at(index);
        void* it = victim->item;
        // A deleted current node passes the cursor to its successor. Here index equals pos, so the
        // decrement below does not apply and the position number stays.
        if (victim == cur) {
            cur = nodes.erase(victim);
        } else {
            nodes.erase(victim);
        }
        if (index < pos) --pos;
        return it;
    }

    // Anything at or beyond the end is clamped to the last node, which on an empty list means
    // rewound. Values below -1 must be filtered out by the caller.
    void goto_pos(int p) {
        if (p >= size()) return goto_last();
        if (p == -1) return rewind();
        cur = at(p);
        pos = p;
    }
    // Needs a non-empty list, since both the rewound state and the last node lead to position 0.
    void step_forward() {
        if (pos == -1 || pos == size() - 1) {
            cur = nodes.begin();
            pos = 0;
        } else {
            ++cur;
            ++pos;
        }
    }
    // Both the first node and the rewound state lead to the last node, mirroring step_forward.
    void step_back() {
        if (pos > 0) {
            --cur;
            --pos;
        } else {
            goto_last();
        }
    }

    void save() {
        saved_id = pos == -1 ? -1 : cur->id;
        saved_pos = pos;
    }
    // A save made while rewound has no node that could die, so it counts as alive.
    bool saved_node_alive() const {
        return saved_id == -1 ||
               std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.id == saved_id; });
    }
    bool restore() {
        // The saved node has to stand at its saved index again; being somewhere in the list is not
        // enough. The size test comes before at(), which must not run past the end.
        bool valid = saved_pos == -1 ? saved_id == -1 : saved_pos < size() && at(saved_pos)->id == saved_id;
        if (valid) {
            if (saved_pos == -1) {
                rewind();
            } else {
                cur = at(saved_pos);
                pos = saved_pos;
            }
        }
        return valid;
    }
};

// The count is asserted first because the item walk relies on it. The assertion leaves only this
// helper, so the random run checks for failure itself afterwards.
void expect_matches(const Vek_List* list, const Model& model) {
    ASSERT_EQ(list->count, model.size());
    EXPECT_EQ(list->position, model.pos);
    EXPECT_EQ(items_of(list), model.items());
    expect_well_formed(list);
}

// The comparator receives pointers to array slots, as with qsort, so one dereference yields the
// item. std::less gives a total order on pointers, which the built-in < does not promise for
// unrelated objects.
int by_address(const void* a, const void* b) {
    std::less<const void*> less;
    const void* x = *static_cast<void* const*>(a);
    const void* y = *static_cast<void* const*>(b);
    return less(x, y) ? -1 : less(y, x) ? 1 : 0;
}

// The datum pointer carries the target vector through the C-style callback, so no global is
// needed.
void collect(void* it, void* datum) { static_cast<std::vector<void*>*>(datum)->push_back(it); }

TEST(LinkedList, RandomOperationsFollowTheModel) {
    TraceOn trace_on; // refused operations are checked, not printed
    // A fixed seed, together with the plain modulo in pick, repeats the same sequence of
    // operations on every run, so a reported step number can be reached again.
    std::mt19937 rng(20240611);
    Vek_List list;
    vek_list_form(&list);
    Model model;
    // Returns 0 to below - 1, so below has to be positive.
    auto pick = [&](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
    // Checks that a refusal left exactly one trace entry with the right name and code. It depends
    // on the trace being flushed at the start of the step.
    auto refused_only = [&](const char* name) {
        EXPECT_EQ(trace_count(), 1) << name;
        EXPECT_EQ(trace_entry(1).name, name);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT) << name;
    };

    for (int step = 0; step < 20000; ++step) {
        vek_err_flush_trace();
        g_freed.clear();
        // With 16 possible items and lists of up to 41 nodes, duplicates are common, so the list
        // cannot get by on identifying nodes by their items.
        void* it = item(pick(16));
        int size = model.size();
        bool empty = size == 0;
        // Grow while short, shrink while long.
        int op = pick(30);
        // Below four nodes about half of the deletions are turned into insertions. The list still
        // runs empty at times, which the refusal branches need.
        if (size < 4 && op >= 5 && op < 11 && pick(2)) op = pick(5);
        // Above 40 nodes every insertion becomes one of the six deletions, so the list never
        // exceeds 41 nodes.
        if (size > 40 && op < 5) op = 5 + pick(6);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0: EXPECT_EQ(vek_list_insert_first(&list, it), 1); model.insert_first(it); break;
        case 1: EXPECT_EQ(vek_list_insert_last(&list, it), 1); model.insert_last(it); break;
        case 2: EXPECT_EQ(vek_list_insert_next(&list, it), 1); model.insert_next(it); break;
        case 3: EXPECT_EQ(vek_list_insert_prev(&list, it), 1); model.insert_prev(it); break;
        case 4: {
            int index = pick(size + 3) - 1; // one out of range at each end
            bool ok = model.insert_at(it, index);
            EXPECT_EQ(vek_list_insert_at(&list, it, index), ok ? 1 : 0);
            if (!ok) refused_only("vek_list_insert_at");
            break;
        }
        case 5: case 6: case 7: case 8: case 9: {
            using Delete = int (*)(Vek_List*, Vek_ListFreeFunc);
            static const Delete deletes[] = {vek_list_delete_first, vek_list_delete_last, vek_list_delete_current,
                                             vek_list_delete_next, vek_list_delete_prev};
            static const char* const names[] = {"vek_list_delete_first", "vek_list_delete_last",
                                                "vek_list_delete_current", "vek_list_delete_next",
                                                "vek_list_delete_prev"};
            int which = op - 5;
            // Deleting the current node needs a cursor on a node; the other four only need a
            // non-empty list, because they wrap round or work on an end.
            bool possible = which == 2 ? model.pos >= 0 : !empty;
            EXPECT_EQ(deletes[which](&list, record_free), possible ? 1 : 0);
            if (!possible) {
                refused_only(names[which]);
                EXPECT_TRUE(g_freed.empty());
                break;
            }
            // The model's delete functions have no refusal path, so they run only after the
            // impossible cases have left the switch.
            void* expected = which == 0 ? model.delete_first()
                           : which == 1 ? model.delete_last()
                           : which == 2 ? model.delete_current()
                           : which == 3 ? model.delete_next()
                                        : model.delete_prev();
            // Comparing the whole vector also shows that the free function was called once and for
            // no other item.
            EXPECT_EQ(g_freed, std::vector<void*>{expected});
            break;
        }
        case 10: {
            // Gives -1 to size, so one index is out of range at each end. Unlike insertion, index
            // size is refused here.
            int index = pick(size + 2) - 1;
            bool ok = index >= 0 && index < size;
            EXPECT_EQ(vek_list_delete_at(&list, record_free, index), ok ? 1 : 0);
            if (ok) {
                EXPECT_EQ(g_freed, std::vector<void*>{model.delete_at(index)});
            } else {
                refused_only("vek_list_delete_at");
            }
            break;
        }
        case 11: vek_list_rewind(&list); model.rewind(); break;
        case 12: {
            // Gives -2 to size + 1. Only -2 is refused; -1 rewinds, and size and above go to the
            // last node.
            int p = pick(size + 4) - 2;
            EXPECT_EQ(vek_list_goto_pos(&list, p), p >= -1 ? 1 : 0);
            if (p >= -1) {
                model.goto_pos(p);
            } else {
                refused_only("vek_list_goto_pos");
            }
            break;
        }
        case 13: vek_list_goto_last(&list); model.goto_last(); break;
        case 14: case 15: case 16: {
            void* got = op == 14 ? vek_list_get_next(&list) : op == 15 ? vek_list_get_prev(&list)
                                                                          : vek_list_get_current(&list);
            bool possible = op == 16 ? model.pos >= 0 : !empty;
            if (!possible) {
                EXPECT_EQ(got, nullptr);
                refused_only(op == 14 ? "vek_list_get_next" : op == 15 ? "vek_list_get_prev" : "vek_list_get_current");
                break;
            }
            // Get next and get prev move the cursor first and then return the item there, so the
            // model steps before the comparison.
            if (op == 14) model.step_forward();
            if (op == 15) model.step_back();
            EXPECT_EQ(got, model.cur->item);
            break;
        }
        case 17: case 18: case 19: {
            void* old = op == 17 ? vek_list_set_next(&list, it) : op == 18 ? vek_list_set_prev(&list, it)
                                                                              : vek_list_set_current(&list, it);
            bool possible = op == 19 ? model.pos >= 0 : !empty;
            if (!possible) {
                EXPECT_EQ(old, nullptr);
                refused_only(op == 17 ? "vek_list_set_next" : op == 18 ? "vek_list_set_prev" : "vek_list_set_current");
                break;
            }
            if (op == 17) model.step_forward();
            if (op == 18) model.step_back();
            // The setters return the replaced item, so the model's old item is compared before it
            // is overwritten.
            EXPECT_EQ(old, model.cur->item);
            model.cur->item = it;
            break;
        }
        case 20:
            vek_list_save_position(&list);
            model.save();
            break;
        case 21: {
            // A deleted saved node's address may come back in a new node: only live ones are compared.
            if (!model.saved_node_alive()) break;
            bool ok = model.restore();
            EXPECT_EQ(vek_list_restore_position(&list), ok ? 1 : 0);
            if (!ok) refused_only("vek_list_restore_position");
            break;
        }
        case 22:
            vek_list_reverse(&list);
            // Reversing rewinds the cursor, but a list of fewer than two nodes is left alone,
            // cursor included. The std::list reversal relinks nodes, so ids travel with them and a
            // saved position can be judged afterwards.
            if (size >= 2) {
                model.nodes.reverse();
                model.rewind();
            }
            break;
        case 23:
            EXPECT_EQ(vek_list_sort(&list, by_address), 1);
            if (size >= 2) {
                // The nodes stay, the items move.
                std::vector<void*> items = model.items();
                std::sort(items.begin(), items.end(), std::less<void*>());
                auto next = items.begin();
                // Items are written back into the existing nodes, so each id keeps its index and a
                // position saved before the sort can still be restored.
                for (Model::Node& node : model.nodes) node.item = *next++;
                model.goto_last();
            }
            break;
        case 24: {
            std::vector<void*> seen;
            EXPECT_EQ(vek_list_process_items(&list, collect, &seen), 1);
            EXPECT_EQ(seen, model.items());
            break;
        }
        case 25: {
            void** array = nullptr;
            ASSERT_EQ(vek_list_to_array(&list, &array), size);
            EXPECT_EQ(std::vector<void*>(array, array + size), model.items());
            vek_release(array);
            // Filling the array leaves the list's cursor on the last node, unless the list is
            // empty.
            if (size > 0) model.goto_last();
            break;
        }
        case 26: {
            std::vector<void*> items = model.items();
            EXPECT_EQ(vek_list_contains(&list, it), std::find(items.begin(), items.end(), it) != items.end());
            break;
        }
        case 27: {
            Vek_List* copy = vek_list_copy(&list);
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(vek_list_equal(copy, &list), 1);
            // The copy stands on its last node whatever the source's position, and at -1 when
            // empty. The source's cursor must not move, which the comparison after the switch
            // confirms.
            EXPECT_EQ(copy->position, size - 1);
            expect_well_formed(copy);
            vek_list_free(copy, nullptr);
            break;
        }
        case 28: {
            // Passing the same list twice checks that reading the second operand is not disturbed
            // by the first. Afterwards the source's cursor stands on its last node.
            Vek_List* twice = vek_list_concat(&list, &list);
            ASSERT_NE(twice, nullptr);
            std::vector<void*> expected = model.items();
            expected.insert(expected.end(), expected.begin(), expected.end());
            EXPECT_EQ(items_of(twice), expected);
            expect_well_formed(twice);
            vek_list_free(twice, nullptr);
            model.goto_last();
            break;
        }
        case 29:
            // Clearing happens in one of 20 draws of this operation, about once in 600 steps, so
            // that the list has time to grow in between.
            if (pick(20) == 0) {
                vek_list_delete_all(&list, record_free);
                EXPECT_EQ(g_freed, model.items());
                model.nodes.clear();
                model.rewind();
            }
            break;
        }
        expect_matches(&list, model);
        // Once list and model differ, each later step would fail as well, so only the first
        // divergence is reported.
        if (testing::Test::HasFailure()) break;
    }
    // The list record is a local variable, so only its nodes are released, and a null free
    // function leaves the pool items alone.
    vek_list_delete_all(&list, nullptr);
}

// Builds a, b, c, ... from the pool with insert last, then moves to `position`.
Vek_List* list_of(int count, int position = -1) {
    Vek_List* list = vek_list_new();
    for (int n = 0; n < count; ++n) vek_list_insert_last(list, item(n));
    vek_list_goto_pos(list, position);
    return list;
}

std::vector<void*> pool_items(std::initializer_list<int> indices) {
    std::vector<void*> out;
    for (int n : indices) out.push_back(item(n));
    return out;
}

TEST(LinkedList, DocumentedWalksAndEdits) {
    Vek_List* list = list_of(3); // a b c

    // A new walk starts before the first node, so the first call yields a, and the fourth wraps
    // from c back to a.
    EXPECT_EQ(vek_list_get_next(list), item(0));
    EXPECT_EQ(vek_list_get_next(list), item(1));
    EXPECT_EQ(vek_list_get_next(list), item(2));
    EXPECT_EQ(vek_list_get_next(list), item(0));
    EXPECT_EQ(vek_list_get_pos(list), 0);
    vek_list_rewind(list);
    EXPECT_EQ(vek_list_get_prev(list), item(2));
    EXPECT_EQ(vek_list_get_pos(list), 2);

    vek_list_goto_pos(list, 1); // x before b, then y after x
    // x becomes current at index 1, so the insertion after it puts y between x and b, not after b.
    vek_list_insert_prev(list, item(8));
    EXPECT_EQ(items_of(list), pool_items({0, 8, 1, 2}));
    EXPECT_EQ(vek_list_get_current(list), item(8));
    EXPECT_EQ(list->position, 1);
    vek_list_insert_next(list, item(9));
    EXPECT_EQ(items_of(list), pool_items({0, 8, 9, 1, 2}));
    EXPECT_EQ(list->position, 2);
    vek_list_free(list, nullptr);

    list = list_of(4, 2); // a b c d at c
    // Deleting c makes its successor d current at index 2. Removing a afterwards only shifts d to
    // index 1.
    vek_list_delete_at(list, nullptr, 2);
    EXPECT_EQ(vek_list_get_current(list), item(3));
    EXPECT_EQ(list->position, 2);
    vek_list_delete_at(list, nullptr, 0);
    EXPECT_EQ(vek_list_get_current(list), item(3));
    EXPECT_EQ(list->position, 1);
    vek_list_free(list, nullptr);

    list = list_of(4);
    // Position 4 is one past the end of four nodes and is clamped to 3.
    vek_list_goto_pos(list, 4);
    EXPECT_EQ(list->position, 3);
    vek_list_goto_pos(list, -1);
    EXPECT_EQ(list->current, nullptr);
    vek_list_goto_last(list); // at the last node, the next one is the first
    vek_list_delete_next(list, nullptr);
    EXPECT_EQ(items_of(list), pool_items({1, 2, 3}));
    vek_list_goto_pos(list, 0); // at the first node, the previous one is the last
    vek_list_delete_prev(list, nullptr);
    EXPECT_EQ(items_of(list), pool_items({1, 2}));
    vek_list_free(list, nullptr);

    list = list_of(2, 1); // a b at b; x at index 1 leaves b current
    vek_list_insert_at(list, item(8), 1);
    EXPECT_EQ(items_of(list), pool_items({0, 8, 1}));
    EXPECT_EQ(vek_list_get_current(list), item(1));
    EXPECT_EQ(list->position, 2);
    // Index 3 equals the count, so this appends, and the new node becomes current, unlike the
    // insertion at index 1 above.
    vek_list_insert_at(list, item(9), 3);
    EXPECT_EQ(vek_list_get_current(list), item(9));
    vek_list_free(list, nullptr);
}

int by_value(const void* a, const void* b) {
    int x = **static_cast<int* const*>(a), y = **static_cast<int* const*>(b);
    // Yields -1, 0 or 1 without a subtraction that could overflow for distant values.
    return (x > y) - (x < y);
}

TEST(LinkedList, SortKeepsNodesAndMovesItems) {
    int values[] = {3, 1, 2};
    void* items[] = {&values[0], &values[1], &values[2]};
    Vek_List* list = vek_list_new_from_array(items, 3);
    ASSERT_NE(list, nullptr);
    // The node addresses are remembered before sorting, so the checks below can tell moved items
    // from relinked nodes.
    const Vek_ListNode* nodes[] = {list->first, list->first->next, list->last};
    ASSERT_EQ(vek_list_sort(list, by_value), 1);
    EXPECT_EQ(items_of(list), (std::vector<void*>{&values[1], &values[2], &values[0]}));
    EXPECT_EQ(list->first, nodes[0]);
    EXPECT_EQ(list->first->next, nodes[1]);
    EXPECT_EQ(list->last, nodes[2]);
    EXPECT_EQ(list->position, 2);
    vek_list_free(list, nullptr);
}

TEST(LinkedList, EqualityFlagsAndRelease) {
    Vek_List a, b;
    vek_list_form(&a);
    vek_list_form(&b);
    EXPECT_EQ(vek_list_equal(&a, &b), 1);
    EXPECT_EQ(vek_list_equal(nullptr, nullptr), 1);
    EXPECT_EQ(vek_list_equal(&a, nullptr), 0);
    // Both lists are empty here, so the flag alone must make them unequal.
    vek_list_clear_kind_flag(&b);
    EXPECT_EQ(vek_list_kind_flag_clear(&b), 1);
    EXPECT_EQ(vek_list_equal(&a, &b), 0);
    // The flag is set again so that the next inequality can only come from the differing items.
    vek_list_set_kind_flag(&b);
    vek_list_insert_last(&a, item(0));
    vek_list_insert_last(&b, item(1));
    EXPECT_EQ(vek_list_equal(&a, &b), 0);
    vek_list_delete_all(&a, nullptr);
    vek_list_delete_all(&b, nullptr);

    // A null free function releases nodes and record but no item; a given one sees every item in order.
    Vek_List* list = list_of(3);
    g_freed.clear();
    vek_list_free(list, nullptr);
    EXPECT_TRUE(g_freed.empty());
    list = list_of(3);
    vek_list_free(list, record_free);
    EXPECT_EQ(g_freed, pool_items({0, 1, 2}));
    vek_list_free(nullptr, record_free);
}

TEST(LinkedList, RestoreRefusesASavedNodeThatMovedOrWent) {
    Vek_List* list = list_of(3, 1);
    vek_list_save_position(list);
    vek_list_goto_last(list);
    EXPECT_EQ(vek_list_restore_position(list), 1);
    EXPECT_EQ(list->position, 1);
    EXPECT_EQ(vek_list_get_current(list), item(1));

    TraceOn trace_on;
    // The cursor was on c, which moves to index 1. The saved index 1 is still in range but now
    // holds c instead of b, so the restore must refuse and leave the position alone.
    vek_list_delete_first(list, nullptr); // b now stands at 0
    vek_list_goto_last(list);
    EXPECT_EQ(vek_list_restore_position(list), 0);
    EXPECT_EQ(list->position, 1);
    vek_list_goto_pos(list, 0);
    vek_list_save_position(list);
    // c takes over index 0, so the saved index is occupied, but by another node.
    vek_list_delete_current(list, nullptr); // b is gone
    EXPECT_EQ(vek_list_restore_position(list), 0);
    // Only the latest refusal is in the trace; the entry of the earlier one is no longer there.
    EXPECT_EQ(trace_count(), 1);
    EXPECT_EQ(trace_entry(1).name, "vek_list_restore_position");
    expect_well_formed(list);
    vek_list_free(list, nullptr);
}

TEST(LinkedList, OperationsWithoutANodeChangeNothing) {
    struct Refusal {
        const char* name;
        // The state in which the call is refused. The position is also the expected one
        // afterwards, so it must be one that list_of can actually reach.
        int count, position;
        std::function<bool(Vek_List*)> call; // true when the failure result came back
    } refusals[] = {
        {"vek_list_delete_first", 0, -1, [](Vek_List* l) { return vek_list_delete_first(l, record_free) == 0; }},
        {"vek_list_delete_last", 0, -1, [](Vek_List* l) { return vek_list_delete_last(l, record_free) == 0; }},
        {"vek_list_delete_next", 0, -1, [](Vek_List* l) { return vek_list_delete_next(l, record_free) == 0; }},
        {"vek_list_delete_prev", 0, -1, [](Vek_List* l) { return vek_list_delete_prev(l, record_free) == 0; }},
        {"vek_list_delete_current", 2, -1, [](Vek_List* l) { return vek_list_delete_current(l, record_free) == 0; }},
        {"vek_list_delete_at", 2, 0, [](Vek_List* l) { return vek_list_delete_at(l, record_free, 2) == 0; }},
        {"vek_list_delete_at", 2, 0, [](Vek_List* l) { return vek_list_delete_at(l, record_free, -1) == 0; }},
        {"vek_list_insert_at", 2, 0, [](Vek_List* l) { return vek_list_insert_at(l, item(9), 3) == 0; }},
        {"vek_list_insert_at", 2, 0, [](Vek_List* l) { return vek_list_insert_at(l, item(9), -1) == 0; }},
        {"vek_list_goto_pos", 2, 0, [](Vek_List* l) { return vek_list_goto_pos(l, -2) == 0; }},
        {"vek_list_get_next", 0, -1, [](Vek_List* l) { return vek_list_get_next(l) == nullptr; }},
        {"vek_list_get_prev", 0, -1, [](Vek_List* l) { return vek_list_get_prev(l) == nullptr; }},
        {"vek_list_get_current", 2, -1, [](Vek_List* l) { return vek_list_get_current(l) == nullptr; }},
        {"vek_list_set_next", 0, -1, [](Vek_List* l) { return vek_list_set_next(l, item(9)) == nullptr; }},
        {"vek_list_set_prev", 0, -1, [](Vek_List* l) { return vek_list_set_prev(l, item(9)) == nullptr; }},
        {"vek_list_set_current", 2, -1, [](Vek_List* l) { return vek_list_set_current(l, item(9)) == nullptr; }},
        {"vek_list_sort", 2, 0, [](Vek_List* l) { return vek_list_sort(l, nullptr) == 0; }},
        {"vek_list_process_items", 2, 0, [](Vek_List* l) { return vek_list_process_items(l, nullptr, nullptr) == 0; }},
    };
    for (const Refusal& r : refusals) {
        Vek_List* list = list_of(r.count, r.position);
        // Items, position, links and freed items are all compared after the call, so a refusal
        // that changes the list halfway is noticed.
        std::vector<void*> before = items_of(list);
        g_freed.clear();
        TraceOn trace_on;
        EXPECT_TRUE(r.call(list)) << r.name;
        ASSERT_EQ(trace_count(), 1) << r.name;
        EXPECT_EQ(trace_entry(1).name, r.name);
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT) << r.name;
        EXPECT_EQ(items_of(list), before) << r.name;
        EXPECT_EQ(list->position, r.position) << r.name;
        EXPECT_TRUE(g_freed.empty()) << r.name;
        expect_well_formed(list);
        vek_list_free(list, nullptr);
    }
    TraceOn trace_on;
    EXPECT_EQ(vek_list_get_size(nullptr), 0);
    EXPECT_EQ(vek_list_insert_last(nullptr, item(0)), 0);
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_ILLEGAL_ARGUMENT);
}

TEST(LinkedList, FailedInsertionLeavesTheListAsItWas) {
    using Insert = std::function<int(Vek_List*)>;
    struct Case {
        int count, position;
        Insert insert;
        // More than one name means that the insertion hands over to another one. On an empty list,
        // for example, insert last passes the work to insert first, and both add an entry as the
        // failure travels up.
        std::vector<std::string> trace; // function names, newest first
        const char* message;            // of the no-memory record at the bottom
    } cases[] = {
        {0, -1, [](Vek_List* l) { return vek_list_insert_first(l, item(9)); }, {"vek_list_insert_first"}, "list node"},
        {0,
         -1,
         [](Vek_List* l) { return vek_list_insert_last(l, item(9)); },
         {"vek_list_insert_last", "vek_list_insert_first"},
         "list node"},
        {2,
         0,
         [](Vek_List* l) { return vek_list_insert_last(l, item(9)); },
         {"vek_list_insert_last"},
         "node structure"},
        {3,
         -1,
         [](Vek_List* l) { return vek_list_insert_next(l, item(9)); },
         {"vek_list_insert_next", "vek_list_insert_first"},
         "list node"},
        {3,
         2,
         [](Vek_List* l) { return vek_list_insert_next(l, item(9)); },
         {"vek_list_insert_next", "vek_list_insert_last"},
         "node structure"},
        {3, 1, [](Vek_List* l) { return vek_list_insert_next(l, item(9)); }, {"vek_list_insert_next"}, "list node"},
        {3,
         0,
         [](Vek_List* l) { return vek_list_insert_prev(l, item(9)); },
         {"vek_list_insert_prev", "vek_list_insert_last"},
         "node structure"},
        {3, 2, [](Vek_List* l) { return vek_list_insert_prev(l, item(9)); }, {"vek_list_insert_prev"}, "list node"},
        {3,
         1,
         [](Vek_List* l) { return vek_list_insert_at(l, item(9), 0); },
         {"vek_list_insert_at", "vek_list_insert_first"},
         "list node"},
        {3, 1, [](Vek_List* l) { return vek_list_insert_at(l, item(9), 2); }, {"vek_list_insert_at"}, "list node"},
    };
    for (const Case& c : cases) {
        Vek_List* list = list_of(c.count, c.position);
        std::vector<void*> before = items_of(list);
        TraceOn trace_on;
        {
            // The first allocation inside the insertion fails. The narrow scope ends the injection
            // before the checks start.
            FailAllocation fail(1);
            EXPECT_EQ(c.insert(list), 0) << c.trace[0];
        }
        EXPECT_EQ(items_of(list), before) << c.trace[0];
        EXPECT_EQ(list->position, c.position) << c.trace[0];
        expect_well_formed(list);
        ASSERT_EQ(trace_count(), static_cast<int>(c.trace.size())) << c.trace[0];
        // Trace entries are numbered from 1, newest first, so element n of the expected names
        // belongs to entry n + 1.
        for (size_t n = 0; n < c.trace.size(); ++n) EXPECT_EQ(trace_entry(static_cast<int>(n) + 1).name, c.trace[n]);
        // The highest number is the oldest entry, made where the allocation failed. It carries the
        // requested size, while the outermost caller reports only a general failure.
        int bottom = trace_count();
        EXPECT_EQ(trace_entry(bottom).code, VEK_ERR_NO_MEMORY);
        EXPECT_EQ(trace_entry(bottom).message, c.message);
        EXPECT_EQ(trace_entry(bottom).number, static_cast<int>(sizeof(Vek_ListNode)));
        if (bottom > 1) {
            EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
        }
        vek_list_free(list, nullptr);
    }

    TraceOn trace_on;
    {
        FailAllocation fail(1);
        EXPECT_EQ(vek_list_new(), nullptr);
    }
    EXPECT_EQ(trace_entry(1).name, "vek_list_new");
    EXPECT_EQ(trace_entry(1).message, "list");
    EXPECT_EQ(trace_entry(1).number, static_cast<int>(sizeof(Vek_List)));
}

// Every allocation of a building operation is made to fail in turn: the result is null, the partial
// list is gone (the sanitizer build checks for leaks) and the failure is passed up.
TEST(LinkedList, BuildingOperationsFailWhole) {
    Vek_List* source = list_of(3);
    Vek_List* other = list_of(2);
    void* array[] = {item(0), item(1), item(2)};
    struct Builder {
        const char* name;
        // One list record plus one node per item: 1 + 3 for the copy and the array, 1 + 3 + 2 for
        // concat. The number must match the code: too high and the last build succeeds
        // unexpectedly, too low and some failures go untested.
        int allocations;
        std::function<Vek_List*()> build;
    } builders[] = {
        {"vek_list_copy", 4, [&] { return vek_list_copy(source); }},
        {"vek_list_concat", 6, [&] { return vek_list_concat(source, other); }},
        {"vek_list_new_from_array", 4, [&] { return vek_list_new_from_array(array, 3); }},
    };
    for (const Builder& b : builders) {
        for (int failing = 1; failing <= b.allocations; ++failing) {
            TraceOn trace_on;
            // Lives for one round only, so each round starts a fresh countdown and the build after
            // the loop runs without injection.
            FailAllocation fail(failing);
            EXPECT_EQ(b.build(), nullptr) << b.name << " allocation " << failing;
            EXPECT_EQ(trace_entry(1).name, b.name);
            EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
            EXPECT_EQ(trace_entry(trace_count()).code, VEK_ERR_NO_MEMORY);
        }
        // The same call must succeed once nothing fails, which shows that the nulls above came
        // from the injection.
        Vek_List* built = b.build();
        ASSERT_NE(built, nullptr) << b.name;
        vek_list_free(built, nullptr);
    }
    EXPECT_EQ(items_of(source), pool_items({0, 1, 2}));
    vek_list_free(source, nullptr);
    vek_list_free(other, nullptr);
}

int g_copies_left;
void* heap_copy(void* it) {
    // The counter is the number of copies that succeed before one null is returned. The failing
    // call takes it to -1, so later calls would copy again.
    if (g_copies_left-- == 0) return nullptr;
    // Taken from malloc so that std::free can serve as the matching free function.
    int* copy = static_cast<int*>(std::malloc(sizeof(int)));
    *copy = *static_cast<int*>(it);
    return copy;
}

TEST(LinkedList, CopyWithDataHandsBackTheCopiesOnFailure) {
    Vek_List* source = list_of(4);
    // A value other than the default zero, so that the copied contents can be recognised at index
    // 2.
    g_pool[2] = 42;

    g_copies_left = 100;
    Vek_List* copy = vek_list_copy_with_data(source, heap_copy, std::free);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 4);
    EXPECT_EQ(*static_cast<int*>(items_of(copy)[2]), 42);
    // The copied ints belong to the copy and go with it, while the source holds pool addresses and
    // is freed without a free function.
    vek_list_free(copy, std::free);

    {
        TraceOn trace_on; // the third copy fails
        g_copies_left = 2;
        EXPECT_EQ(vek_list_copy_with_data(source, heap_copy, std::free), nullptr);
        // There is a single entry and no memory record beneath it, since the null came from the
        // copy callback. The failure is reported under the name vek_list_copy.
        ASSERT_EQ(trace_count(), 1);
        EXPECT_EQ(trace_entry(1).name, "vek_list_copy");
        EXPECT_EQ(trace_entry(1).code, VEK_ERR_FAILURE);
    }
    {
        TraceOn trace_on; // the second node cannot be had
        g_copies_left = 100;
        // The countdown covers the list record, the first node and then the second node. The
        // callback's malloc calls are not counted.
        FailAllocation fail(3);
        EXPECT_EQ(vek_list_copy_with_data(source, heap_copy, std::free), nullptr);
        EXPECT_EQ(trace_entry(1).name, "vek_list_copy");
        EXPECT_EQ(trace_entry(trace_count()).code, VEK_ERR_NO_MEMORY);
    }
    vek_list_free(source, nullptr);
}

TEST(LinkedList, ArrayFailureLeavesListAndSortUntouched) {
    Vek_List* list = list_of(3, 1);
    TraceOn trace_on;
    void** array = nullptr;
    {
        FailAllocation fail(1);
        // The failure result is -1, because 0 is the valid answer for an empty list.
        EXPECT_EQ(vek_list_to_array(list, &array), -1);
    }
    EXPECT_EQ(trace_entry(1).name, "vek_list_to_array");
    EXPECT_EQ(trace_entry(1).code, VEK_ERR_NO_MEMORY);
    EXPECT_EQ(trace_entry(1).number, static_cast<int>(3 * sizeof(void*)));
    // A successful call would have moved the cursor to the last node, so position 1 shows that it
    // moves only on success.
    EXPECT_EQ(list->position, 1);

    // Puts the items in descending address order and rewinds, so that a sort which did anything
    // would change both the order and the position.
    vek_list_reverse(list);
    {
        FailAllocation fail(1);
        EXPECT_EQ(vek_list_sort(list, by_address), 0);
    }
    EXPECT_EQ(trace_entry(1).name, "vek_list_sort");
    EXPECT_EQ(items_of(list), pool_items({2, 1, 0}));
    EXPECT_EQ(list->position, -1);
    vek_list_free(list, nullptr);
}

} // namespace
