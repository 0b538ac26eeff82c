// A loadable module with an error register of its own, as the effect carries one: it must unload after its
// threads have looked up messages.
#include <cstring>

#include "vekmath/common/vek_err.h"

// Registers a failure on the calling thread and looks its message up; 1 when the copy reads as registered.
extern "C" __attribute__((visibility("default"))) int look_up_a_message(void) {
    static const char kMessage[] = "a message looked up inside a module";
    vek_err_set_trace(1);
    vek_err_raise("module_op", VEK_ERR_READ, "module", 1, kMessage);
    const char* message = nullptr;
    const int found = vek_err_get_error(1, nullptr, nullptr, nullptr, nullptr, &message, nullptr) == 0 && message &&
                      std::strcmp(message, kMessage) == 0;
    vek_err_set_trace(0);
    return found;
}
