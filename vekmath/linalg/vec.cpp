// 2- and 3-vectors: the text reader and the out-of-line members of the vector name table.
#include "vekmath/linalg/vec.h"

#include <cstring>

#include "vekmath/common/vek_err.h"

namespace vek_fixed {

namespace {

template <typename T>
int scan_vector_impl(FILE* stream, T* const* places, int count, char* prefix, int size, const char* name,
                     const char* module, const char* conversion) {
    int converted = 0;
    if (count >= 2 && count <= 3 && read_prefix(stream, prefix, size, ':') == PrefixStatus::ok) {
        // No white-space directive after the numbers: it would swallow the start of the next line.
        char format[16] = "";
        for (int k = 0; k < count; ++k) std::strcat(format, conversion);
        CLocaleScope c_numbers;
        const int got = count == 2 ? std::fscanf(stream, format, places[0], places[1])
                                   : std::fscanf(stream, format, places[0], places[1], places[2]);
        if (got > 0) converted = got; // EOF (-1) converted nothing
    }
    if (converted < count) {
        vek_err_raise(name, VEK_ERR_FILE_DATA, module, __LINE__);
        return 0;
    }
    std::fgetc(stream); // the line end after the numbers
    return 1;
}

} // namespace

int scan_vector_text(FILE* stream, double* const* places, int count, char* prefix, int size, const char* name,
                     const char* module) {
    return scan_vector_impl(stream, places, count, prefix, size, name, module, "%lf");
}

int scan_vector_text(FILE* stream, float* const* places, int count, char* prefix, int size, const char* name,
                     const char* module) {
    return scan_vector_impl(stream, places, count, prefix, size, name, module, "%f");
}

} // namespace vek_fixed

VEK_VEC_NAMES(VEK_FIXED_DEFINE)
