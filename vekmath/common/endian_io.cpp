// Little-endian number input and output: one reader and one writer template, instantiated per width.
#include "vekmath/common/endian_io.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "vekmath/common/vek_err.h"

namespace {
const char* const kModule = "common/endian_io";

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "stored floats are IEEE 754 single and double");

template <typename T> void reverse_item_bytes(T* items, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(items + n);
        std::reverse(bytes, bytes + sizeof(T));
    }
}

// A null stream or array, or a count whose byte size overflows, would crash or corrupt the transfer.
template <typename T> bool refuse_arguments(const char* name, FILE* stream, const T* items, uint64_t count) {
    if (stream && (items || count == 0) && count <= SIZE_MAX / sizeof(T)) return false;
    vek_err_raise(name, VEK_ERR_ILLEGAL_ARGUMENT, kModule, __LINE__);
    return true;
}

template <typename T> int read_lendian(const char* name, FILE* stream, T* items, uint64_t count) {
    if (refuse_arguments(name, stream, items, count)) return 0;
    if (count == 0) return 1; // fread may not be given a null array, even for nothing
    size_t got = std::fread(items, sizeof(T), count, stream);
    if constexpr (!kHostLittleEndian) reverse_item_bytes(items, got);
    if (got == count) return 1;
    vek_err_raise(name, VEK_ERR_READ, kModule, __LINE__);
    return 0;
}

template <typename T> int write_lendian(const char* name, FILE* stream, const T* items, uint64_t count) {
    if (refuse_arguments(name, stream, items, count)) return 0;
    if (count == 0) return 1;
    size_t put = 0;
    if constexpr (kHostLittleEndian) {
        put = std::fwrite(items, sizeof(T), count, stream);
    } else {
        // The caller's array stays untouched: swap a chunk at a time in a local copy.
        T chunk[256];
        while (put < count) {
            size_t n = std::min<uint64_t>(count - put, 256);
            std::memcpy(chunk, items + put, n * sizeof(T));
            reverse_item_bytes(chunk, n);
            size_t done = std::fwrite(chunk, sizeof(T), n, stream);
            put += done;
            if (done != n) break;
        }
    }
    if (put == count) return 1;
    vek_err_raise(name, VEK_ERR_WRITE, kModule, __LINE__);
    return 0;
}
} // namespace

#define VEK_DEFINE_LENDIAN(tag, T)                                                  \
    int vek_fread_lendian_##tag(FILE* stream, T* items, uint64_t count) {           \
        return read_lendian<T>("vek_fread_lendian_" #tag, stream, items, count);    \
    }                                                                               \
    int vek_fwrite_lendian_##tag(FILE* stream, const T* items, uint64_t count) {    \
        return write_lendian<T>("vek_fwrite_lendian_" #tag, stream, items, count);  \
    }
VEK_LENDIAN_TYPES(VEK_DEFINE_LENDIAN)
#undef VEK_DEFINE_LENDIAN
