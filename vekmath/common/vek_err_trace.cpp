// The error trace list. Two static spare records stay at the end of the chain so that an out-of-memory
// condition can always be recorded without allocating.
#include "vekmath/common/vek_err_trace.h"

#include <cstdio>
#include <cstring>

#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

// Errors sit in a singly linked chain whose two front records are spare between successful
// registrations. A registration fills the second of them and prepends a fresh spare, so the newest
// error comes first and the front record stays free to note a failed allocation. Push and clear
// return the head of the changed chain, which the caller must keep for its next call.
const char* const VEK_ERR_DEEP_ERROR_MESSAGE = "Deep Error: Memory allocation error occured in exception module.";

namespace {
const char* const kModule = "common/vek_err_trace";

// The zero allocated flag keeps clear from handing these two to vek_release, and their link to
// each other is never rewritten.
Vek_ErrorRecord g_static_second = {nullptr, 0, 0, 0, nullptr, VEK_ERR_SPARE_RECORD, nullptr, 0, nullptr, 0};
Vek_ErrorRecord g_static_first = {&g_static_second, 0, 0, 0, nullptr, VEK_ERR_SPARE_RECORD, nullptr, 0, nullptr, 0};

void release_message(Vek_ErrorRecord* record) {
    if (record->message_owned && record->message) vek_release(record->message);
    record->message = nullptr;
    record->message_owned = 0;
}
} // namespace

Vek_ErrorRecord* vek_err_trace_initial_head(void) { return &g_static_first; }

Vek_ErrorRecord* vek_err_trace_new_record(void) {
    auto* record = static_cast<Vek_ErrorRecord*>(vek_alloc(sizeof(Vek_ErrorRecord)));
    if (!record) return nullptr;
    *record = {nullptr, 1, 0, 0, nullptr, VEK_ERR_SPARE_RECORD, nullptr, 0, nullptr, 0};
    return record;
}

// Needs no memory: the message becomes the shared constant, and message_owned, left 0 by
// release_message, keeps that constant from being released later.
void vek_err_trace_set_deep_error(Vek_ErrorRecord* record, const char* func_name, const char* file_name, int line,
                                  int number) {
    release_message(record);
    record->in_use = 1;
    record->func_name = func_name;
    record->file_name = file_name;
    record->line = line;
    record->number = number;
    record->code = VEK_ERR_DEEP_ERROR;
    record->message = const_cast<char*>(VEK_ERR_DEEP_ERROR_MESSAGE);
}

// Stops at the first record in use, so only spares at the front count.
int vek_err_trace_count_spare(const Vek_ErrorRecord* head) {
    int spare = 0;
    for (const Vek_ErrorRecord* r = head; r && !r->in_use; r = r->next) ++spare;
    return spare;
}

Vek_ErrorRecord* vek_err_trace_first(Vek_ErrorRecord* record) {
    while (record && !record->in_use) record = record->next;
    return record;
}

Vek_ErrorRecord* vek_err_trace_next(Vek_ErrorRecord* record) {
    return record ? vek_err_trace_first(record->next) : nullptr;
}

int vek_err_trace_count(Vek_ErrorRecord* head) {
    int count = 0;
    for (Vek_ErrorRecord* r = vek_err_trace_first(head); r; r = vek_err_trace_next(r)) ++count;
    return count;
}

Vek_ErrorRecord* vek_err_trace_push(Vek_ErrorRecord* head, const char* func_name, int code, const char* file_name,
                                    int line, const char* message, int number) {
    // Normally two spares are found and nothing is allocated. After a deep error has taken the
    // head the count is 0, and two records are prepended.
    for (int spare = vek_err_trace_count_spare(head); spare < 2; ++spare) {
        Vek_ErrorRecord* fresh = vek_err_trace_new_record();
        if (!fresh) {
            vek_err_trace_set_deep_error(head, func_name, file_name, line, number);
            return head;
        }
        fresh->next = head;
        head = fresh;
    }
    return et_register_error(head, func_name, code, file_name, line, message, number);
}

Vek_ErrorRecord* et_register_error(Vek_ErrorRecord* head, const char* func_name, int code, const char* file_name,
                                   int line, const char* message, int number) {
    // The head must be spare and have a successor. From the initial chain first, second, the error
    // lands in second and the chain becomes fresh, first, second; the next error lands in first.
    Vek_ErrorRecord* record = head->next;
    record->in_use = 1;
    record->func_name = func_name;
    record->file_name = file_name;
    record->line = line;
    record->code = code;
    record->number = number;

    if (!message) message = "";
    size_t length = std::strlen(message);
    auto* copy = static_cast<char*>(vek_alloc(length + 1));
    if (!copy) {
        std::fputs("FAILED\n", stdout);
        // The record stays in use with its code and names, so a reader of the trace can meet a
        // null message.
        record->message = nullptr;
        record->message_owned = 0;
        vek_err_trace_set_deep_error(head, "et_register_error", kModule, __LINE__, number);
        return head;
    }
    std::memcpy(copy, message, length + 1);
    record->message = copy;
    record->message_owned = 1;

    Vek_ErrorRecord* fresh = vek_err_trace_new_record();
    if (!fresh) {
        // The caller's error is already complete; the deep error goes in front of it as the newest
        // and leaves no spare there.
        vek_err_trace_set_deep_error(head, "et_register_error", kModule, __LINE__, number);
        return head;
    }
    fresh->next = head;
    return fresh;
}

Vek_ErrorRecord* vek_err_trace_clear(Vek_ErrorRecord* head) {
    Vek_ErrorRecord* new_head = nullptr;
    Vek_ErrorRecord* r = head;
    while (r) {
        // Read before the record may be released.
        Vek_ErrorRecord* next = r->next;
        release_message(r);
        if (r->allocated) {
            vek_release(r);
        } else {
            r->in_use = 0;
            r->code = VEK_ERR_SPARE_RECORD;
            r->func_name = nullptr;
            r->file_name = nullptr;
            r->line = 0;
            r->number = 0;
            // The first static record met still links to the second, so the chain is back to its
            // initial state.
            if (!new_head) new_head = r;
        }
        r = next;
    }
    return new_head;
}
