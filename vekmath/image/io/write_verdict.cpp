// The verdict of the last write on this thread.
#include "vekmath/image/io/write_verdict.h"

namespace {

thread_local Vek_WriteVerdict t_verdict;

} // namespace

const Vek_WriteVerdict* vek_write_verdict_get(void) { return &t_verdict; }

void vek_write_verdict_begin(void) { t_verdict.system_error = 0; }

void vek_write_verdict_set(int32_t system_error) {
    if (t_verdict.system_error == 0) t_verdict.system_error = system_error;
}
