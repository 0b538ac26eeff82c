// The error trace: a chain of error records, newest first, always ending in two static spare records.
#pragma once

#include <cstdint>

struct Vek_ErrorRecord {
    Vek_ErrorRecord* next;
    int32_t allocated;      // taken from the heap; released when the trace is cleared
    int32_t message_owned;  // message is a heap copy owned by the record
    int32_t in_use;         // holds an error (0: spare)
    const char* func_name;  // held by reference
    int32_t code;
    const char* file_name;  // held by reference
    int32_t line;
    char* message;
    int32_t number;
};

// The message of the record written when the trace gets no memory.
extern const char* const VEK_ERR_DEEP_ERROR_MESSAGE;

// All of these are called with the error register's lock held.
Vek_ErrorRecord* vek_err_trace_initial_head(void);
Vek_ErrorRecord* vek_err_trace_push(Vek_ErrorRecord* head, const char* func_name, int code, const char* file_name,
                                    int line, const char* message, int number);
Vek_ErrorRecord* et_register_error(Vek_ErrorRecord* head, const char* func_name, int code, const char* file_name,
                                   int line, const char* message, int number);
Vek_ErrorRecord* vek_err_trace_new_record(void);
void vek_err_trace_set_deep_error(Vek_ErrorRecord* record, const char* func_name, const char* file_name, int line,
                                  int number);
int vek_err_trace_count_spare(const Vek_ErrorRecord* head);
int vek_err_trace_count(Vek_ErrorRecord* head);
Vek_ErrorRecord* vek_err_trace_first(Vek_ErrorRecord* record);
Vek_ErrorRecord* vek_err_trace_next(Vek_ErrorRecord* record);
Vek_ErrorRecord* vek_err_trace_clear(Vek_ErrorRecord* head);
