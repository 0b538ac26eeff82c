// Bit arrays: formation on the heap, over given words or on a memory stack, and the whole-word, run,
// shift, dilation and query operations on them.
#include "vekmath/common/bit_array.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "vekmath/common/memory_stack.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/common/vek_err.h"

namespace {

const char* const kModule = "common/bit_array";

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Computed in 64 bits: a bit count close to 2^32 must not wrap to zero words.
uint32_t words_for(uint32_t no_bits) { return uint32_t((uint64_t(no_bits) + 31) / 32); }

// Bits lo to hi (0 <= lo <= hi <= 31) of a word.
uint32_t span_mask(uint32_t lo, uint32_t hi) { return (kAllOnes >> (31 - hi)) & (kAllOnes << lo); }

bool bit_at(const uint32_t* words, uint64_t i) { return (words[i >> 5] >> (i & 31)) & 1u; }

Vek_BitArray* new_heap_array(uint32_t no_bits) { return vek_bit_array_form_data(nullptr, nullptr, 0, no_bits); }

// Runs `apply(word, mask)` over the words holding bits offset .. offset + count - 1: the end words
// under a partial mask, the words between them whole.
template <class Apply>
void for_run(Vek_BitArray* array, uint32_t offset, uint32_t count, Apply apply) {
    if (count == 0) return;
    const uint64_t last = uint64_t(offset) + count - 1;
    const uint32_t first_word = offset / 32;
    const uint32_t last_word = uint32_t(last / 32);
    uint32_t* words = array->data;
    if (first_word == last_word) {
        apply(words[first_word], span_mask(offset % 32, uint32_t(last % 32)));
        return;
    }
    apply(words[first_word], span_mask(offset % 32, 31));
    for (uint32_t k = first_word + 1; k < last_word; ++k) apply(words[k], kAllOnes);
    apply(words[last_word], span_mask(0, uint32_t(last % 32)));
}

template <class Op>
int logical_i(Vek_BitArray* first, const Vek_BitArray* second, const char* name) {
    if (first->no_bits != second->no_bits) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return 0;
    }
    for (uint32_t k = 0; k < first->no_words; ++k) first->data[k] = Op::apply(first->data[k], second->data[k]);
    return 1;
}

template <class Op>
Vek_BitArray* logical_s(const Vek_BitArray* first, const Vek_BitArray* second, const char* name) {
    if (first->no_bits != second->no_bits) {
        vek_err_raise(name, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    Vek_BitArray* result = new_heap_array(first->no_bits);
    if (!result) {
        vek_err_pass(name, kModule, __LINE__);
        return nullptr;
    }
    for (uint32_t k = 0; k < first->no_words; ++k) result->data[k] = Op::apply(first->data[k], second->data[k]);
    return result;
}

// An _s operation: a new heap array of `no_bits`, filled by the matching _q step. Whatever fails, the
// new array is released and the failure passed up under `name`.
template <class Step>
Vek_BitArray* form_and_run(uint32_t no_bits, const char* name, Step step) {
    Vek_BitArray* result = new_heap_array(no_bits);
    if (result && step(result)) return result;
    vek_bit_array_free(result);
    vek_err_pass(name, kModule, __LINE__);
    return nullptr;
}

} // namespace

// The five logical operations, word k of the result computed from words a (first) and b (second).
#define VEK_BIT_ARRAY_LOGICAL_OPS(X) \
    X(_and, a & b)                   \
    X(_nand, ~(a & b))               \
    X(_or, a | b)                    \
    X(_eor, a ^ b)                   \
    X(_andnot, a & ~b)

#define VEK_BIT_ARRAY_DEFINE_LOGICAL(name, expression)                                                   \
    namespace {                                                                                            \
    struct op##name {                                                                                      \
        static uint32_t apply(uint32_t a, uint32_t b) { return expression; }                             \
    };                                                                                                     \
    }                                                                                                      \
    int vek_bit_array##name##_i(Vek_BitArray* first, const Vek_BitArray* second) {                       \
        return logical_i<op##name>(first, second, "vek_bit_array" #name "_i");                             \
    }                                                                                                      \
    Vek_BitArray* vek_bit_array##name##_s(const Vek_BitArray* first, const Vek_BitArray* second) {       \
        return logical_s<op##name>(first, second, "vek_bit_array" #name "_s");                             \
    }

VEK_BIT_ARRAY_LOGICAL_OPS(VEK_BIT_ARRAY_DEFINE_LOGICAL)
#undef VEK_BIT_ARRAY_DEFINE_LOGICAL

Vek_BitArray* vek_bit_array_form_data(Vek_BitArray* array, uint32_t* words, uint32_t words_available,
                                      uint32_t no_bits) {
    static const char* const kName = "vek_bit_array_form_data";
    Vek_BitArray* owned = nullptr;
    if (array) {
        array->record_owned = 0;
    } else {
        owned = static_cast<Vek_BitArray*>(vek_alloc(sizeof(Vek_BitArray)));
        if (!owned) {
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(sizeof(Vek_BitArray)));
            return nullptr;
        }
        owned->record_owned = 1;
        array = owned;
    }
    const uint32_t no_words = words_for(no_bits);
    array->no_bits = no_bits;
    array->no_words = no_words;

    if (words) {
        if (words_available < no_words) {
            vek_release(owned);
            vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
            return nullptr;
        }
        array->data = words;
        array->words_alloc = words_available;
        array->data_owned = 0;
    } else if (no_words > 0) {
        const size_t bytes = size_t(no_words) * sizeof(uint32_t);
        auto* data = static_cast<uint32_t*>(vek_alloc(bytes));
        if (!data) {
            vek_release(owned);
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(bytes));
            return nullptr;
        }
        array->data = data;
        array->words_alloc = no_words;
        array->data_owned = 1;
    } else {
        array->data = nullptr;
        array->words_alloc = 0;
        array->data_owned = 0;
    }
    if (no_words > 0) array->data[no_words - 1] = 0;
    array->memory_stack = nullptr;
    return array;
}

Vek_BitArray* vek_bit_array_tform(Vek_MemoryStack* stack, Vek_BitArray* array, uint32_t no_bits) {
    static const char* const kName = "vek_bit_array_tform";
    Vek_BitArray* owned = nullptr;
    if (array) {
        array->record_owned = 0;
    } else {
        owned = static_cast<Vek_BitArray*>(vek_ms_malloc(stack, sizeof(Vek_BitArray)));
        if (!owned) {
            vek_err_pass(kName, kModule, __LINE__);
            return nullptr;
        }
        owned->record_owned = 1;
        array = owned;
    }
    const uint32_t no_words = words_for(no_bits);
    array->no_bits = no_bits;
    array->no_words = no_words;

    // Zero bits take nothing from the stack: a piece without a header could not be freed again.
    uint32_t* data = nullptr;
    if (no_words > 0) {
        data = static_cast<uint32_t*>(vek_ms_malloc(stack, uint64_t(no_words) * sizeof(uint32_t)));
        if (!data) {
            vek_ms_free(stack, owned);
            vek_err_pass(kName, kModule, __LINE__);
            return nullptr;
        }
        data[no_words - 1] = 0;
    }
    array->data = data;
    array->words_alloc = no_words;
    array->data_owned = data ? 1 : 0;
    array->memory_stack = stack;
    return array;
}

int vek_bit_array_set_size(Vek_BitArray* array, uint32_t no_bits) {
    static const char* const kName = "vek_bit_array_set_size";
    const uint32_t no_words = words_for(no_bits);
    if (no_words > array->words_alloc) {
        // Words on a stack or someone else's words cannot grow; an array with no words at all takes
        // new ones from the heap and owns them.
        if (array->memory_stack || (array->data && !array->data_owned)) {
            vek_err_raise(kName, VEK_ERR_NOT_OWNED, kModule, __LINE__);
            return 0;
        }
        const size_t bytes = size_t(no_words) * sizeof(uint32_t);
        void* grown = vek_realloc(array->data, bytes);
        if (!grown) {
            vek_err_raise(kName, VEK_ERR_NO_MEMORY, kModule, __LINE__, "", int(bytes));
            return 0;
        }
        array->data = static_cast<uint32_t*>(grown);
        array->words_alloc = no_words;
        array->data_owned = 1;
    }
    array->no_bits = no_bits;
    array->no_words = no_words;
    if (no_words > 0) array->data[no_words - 1] = 0;
    return 1;
}

void vek_bit_array_free(Vek_BitArray* array) {
    if (!array) return;
    const bool data_owned = array->data_owned != 0;
    const bool record_owned = array->record_owned != 0;
    if (Vek_MemoryStack* stack = array->memory_stack) {
        // The words lie above the record on the stack, so they go first.
        if (data_owned) vek_ms_free(stack, array->data);
        if (record_owned) vek_ms_free(stack, array);
    } else {
        if (data_owned) vek_release(array->data);
        if (record_owned) vek_release(array);
    }
}

void vek_bit_array_free_va(Vek_BitArray* array, ...) {
    if (!array) return;
    vek_bit_array_free(array);
    va_list args;
    va_start(args, array);
    for (auto* next = va_arg(args, Vek_BitArray*); next; next = va_arg(args, Vek_BitArray*))
        vek_bit_array_free(next);
    va_end(args);
}

int vek_bit_array_fill(Vek_BitArray* array, int value) {
    std::fill_n(array->data, array->no_words, value ? kAllOnes : 0u);
    return 1;
}

int vek_bit_array_invert_i(Vek_BitArray* array) {
    for (uint32_t k = 0; k < array->no_words; ++k) array->data[k] = ~array->data[k];
    return 1;
}

Vek_BitArray* vek_bit_array_invert_s(const Vek_BitArray* array) {
    return form_and_run(array->no_bits, "vek_bit_array_invert_s", [array](Vek_BitArray* result) {
        for (uint32_t k = 0; k < array->no_words; ++k) result->data[k] = ~array->data[k];
        return 1;
    });
}

int vek_bit_array_copy_q(const Vek_BitArray* source, Vek_BitArray* destination) {
    if (source == destination) return 1;
    if (destination->words_alloc < source->no_words && !vek_bit_array_set_size(destination, source->no_bits)) {
        vek_err_pass("vek_bit_array_copy_q", kModule, __LINE__);
        return 0;
    }
    // Two records may lie over the same words.
    if (source->no_words > 0)
        std::memmove(destination->data, source->data, size_t(source->no_words) * sizeof(uint32_t));
    return 1;
}

Vek_BitArray* vek_bit_array_copy_s(const Vek_BitArray* source) {
    return form_and_run(source->no_bits, "vek_bit_array_copy_s",
                        [source](Vek_BitArray* result) { return vek_bit_array_copy_q(source, result); });
}

Vek_BitArray* vek_bit_array_expand_q(const Vek_BitArray* source, const Vek_BitArray* mask,
                                     Vek_BitArray* destination) {
    static const char* const kName = "vek_bit_array_expand_q";
    Vek_BitArray* formed = nullptr;
    if (!destination) {
        formed = destination = new_heap_array(mask->no_bits);
        if (!destination) {
            vek_err_pass(kName, kModule, __LINE__);
            return nullptr;
        }
    } else if (destination->no_bits != mask->no_bits && !vek_bit_array_set_size(destination, mask->no_bits)) {
        vek_err_pass(kName, kModule, __LINE__);
        return nullptr;
    }
    vek_bit_array_fill(destination, 0);

    // Visit the mask's set array bits word by word; the k-th receives source bit k. Counting goes on
    // past the source's end so that a mismatch is found, but the source is not read there.
    uint64_t k = 0;
    const uint32_t tail = mask->no_bits % 32;
    for (uint32_t q = 0; q < mask->no_words; ++q) {
        uint32_t m = mask->data[q];
        if (q + 1 == mask->no_words && tail != 0) m &= span_mask(0, tail - 1);
        for (; m != 0; m &= m - 1, ++k) {
            if (k < source->no_bits && bit_at(source->data, k))
                destination->data[q] |= uint32_t(1) << __builtin_ctz(m);
        }
    }
    if (k != source->no_bits) {
        vek_bit_array_free(formed);
        vek_err_raise(kName, VEK_ERR_INCOMPATIBLE, kModule, __LINE__);
        return nullptr;
    }
    return destination;
}

Vek_BitArray* vek_bit_array_expand_s(const Vek_BitArray* source, const Vek_BitArray* mask) {
    return form_and_run(mask->no_bits, "vek_bit_array_expand_s", [source, mask](Vek_BitArray* result) {
        return vek_bit_array_expand_q(source, mask, result) != nullptr;
    });
}

int vek_bit_array_dilate_step(Vek_BitArray* array) {
    const uint32_t no_words = array->no_words;
    if (no_words == 0) return 1;
    uint32_t* words = array->data;
    // Works from the top word down; `from_above` is bit 0 of the word above as it was before the step,
    // already moved to bit 31. The word below is read before it is changed.
    uint32_t from_above = 0;
    int64_t k = int64_t(no_words) - 1;
    const uint32_t tail = array->no_bits % 32;
    if (tail != 0) {
        // The first tail bit is left out of the spreading, so no tail bit reaches an array bit.
        const uint32_t old = words[k];
        const uint32_t spread = old & ~(uint32_t(1) << tail);
        uint32_t next = old | (spread << 1) | (spread >> 1);
        if (k > 0) next |= words[k - 1] >> 31;
        words[k] = next;
        from_above = old << 31;
        --k;
    }
    for (; k >= 0; --k) {
        const uint32_t old = words[k];
        uint32_t next = old | (old << 1) | (old >> 1) | from_above;
        if (k > 0) next |= words[k - 1] >> 31;
        words[k] = next;
        from_above = old << 31;
    }
    return 1;
}

int vek_bit_array_dilate_q(const Vek_BitArray* source, int count, Vek_BitArray* destination) {
    if (source != destination && !vek_bit_array_copy_q(source, destination)) {
        vek_err_pass("vek_bit_array_dilate_q", kModule, __LINE__);
        return 0;
    }
    // Each step either sets a new bit of the words in use or changes nothing, so after 32 * no_words
    // steps the words are fixed and further passes would only burn time.
    const int64_t steps = std::min<int64_t>(count, int64_t(destination->no_words) * 32 + 1);
    for (int64_t i = 0; i < steps; ++i) vek_bit_array_dilate_step(destination);
    return 1;
}

Vek_BitArray* vek_bit_array_dilate_s(const Vek_BitArray* source, int count) {
    return form_and_run(source->no_bits, "vek_bit_array_dilate_s", [source, count](Vek_BitArray* result) {
        return vek_bit_array_dilate_q(source, count, result);
    });
}

int vek_bit_array_shift_up_i(Vek_BitArray* array, uint32_t count) {
    const uint32_t no_words = array->no_words;
    uint32_t* words = array->data;
    // A shift by the whole width or more leaves nothing; the word moves below would index out of range.
    if (uint64_t(count) >= uint64_t(no_words) * 32) {
        std::fill_n(words, no_words, 0u);
        return 1;
    }
    const uint32_t word_shift = count / 32;
    const uint32_t bit_shift = count % 32;
    if (word_shift > 0) {
        for (uint32_t k = no_words; k-- > word_shift;) words[k] = words[k - word_shift];
        std::fill_n(words, word_shift, 0u);
    }
    if (bit_shift != 0) {
        uint32_t carry = 0;
        for (uint32_t k = 0; k < no_words; ++k) {
            const uint32_t old = words[k];
            words[k] = (old << bit_shift) | carry;
            carry = old >> (32 - bit_shift);
        }
    }
    return 1;
}

int vek_bit_array_shift_down_i(Vek_BitArray* array, uint32_t count) {
    const uint32_t no_words = array->no_words;
    uint32_t* words = array->data;
    if (uint64_t(count) >= uint64_t(no_words) * 32) {
        std::fill_n(words, no_words, 0u);
        return 1;
    }
    const uint32_t word_shift = count / 32;
    const uint32_t bit_shift = count % 32;
    if (word_shift > 0) {
        for (uint32_t k = word_shift; k < no_words; ++k) words[k - word_shift] = words[k];
        std::fill_n(words + (no_words - word_shift), word_shift, 0u);
    }
    if (bit_shift != 0) {
        uint32_t carry = 0;
        for (uint32_t k = no_words; k-- > 0;) {
            const uint32_t old = words[k];
            words[k] = (old >> bit_shift) | carry;
            carry = old << (32 - bit_shift);
        }
    }
    return 1;
}

int vek_bit_array_shift_q(const Vek_BitArray* source, int shift, Vek_BitArray* destination) {
    if (source != destination && !vek_bit_array_copy_q(source, destination)) {
        vek_err_pass("vek_bit_array_shift_q", kModule, __LINE__);
        return 0;
    }
    // The magnitude in 64 bits: negating the most negative int would overflow.
    const int64_t wide = shift;
    const uint64_t magnitude = uint64_t(wide < 0 ? -wide : wide);
    if (magnitude >= destination->no_bits)
        vek_bit_array_fill(destination, 0);
    else if (shift < 0)
        vek_bit_array_shift_down_i(destination, uint32_t(magnitude));
    else if (shift > 0)
        vek_bit_array_shift_up_i(destination, uint32_t(magnitude));
    return 1;
}

Vek_BitArray* vek_bit_array_shift_s(const Vek_BitArray* source, int shift) {
    return form_and_run(source->no_bits, "vek_bit_array_shift_s", [source, shift](Vek_BitArray* result) {
        return vek_bit_array_shift_q(source, shift, result);
    });
}

int vek_bit_array_fill_range(Vek_BitArray* array, uint32_t offset, uint32_t count, int value) {
    if (value)
        for_run(array, offset, count, [](uint32_t& word, uint32_t mask) { word |= mask; });
    else
        for_run(array, offset, count, [](uint32_t& word, uint32_t mask) { word &= ~mask; });
    return 1;
}

int vek_bit_array_invert_range(Vek_BitArray* array, uint32_t offset, uint32_t count) {
    for_run(array, offset, count, [](uint32_t& word, uint32_t mask) { word ^= mask; });
    return 1;
}

int vek_bit_array_copy_range(const Vek_BitArray* source, uint32_t source_offset, Vek_BitArray* destination,
                             uint32_t destination_offset, uint32_t count) {
    if (count == 0) return 1;
    const uint64_t first = destination_offset;
    const uint64_t last = first + count - 1;
    const uint32_t* from = source->data;
    uint32_t* to = destination->data;

    // Destination word k takes its run bits from at most two source words, shifted into place.
    auto copy_word = [&](uint64_t k) {
        const uint64_t start = k * 32;
        const uint32_t lo = uint32_t(std::max(first, start) - start);
        const uint32_t hi = uint32_t(std::min(last, start + 31) - start);
        const uint64_t a = uint64_t(source_offset) + (start + lo - first); // source bit landing at lo
        const uint64_t b = a + (hi - lo);
        const uint32_t a_bit = uint32_t(a % 32);
        uint32_t value = (from[a / 32] >> a_bit) << lo;
        if (b / 32 != a / 32) value |= from[b / 32] << (lo + 32 - a_bit); // below 32: the run crosses a word
        const uint32_t mask = span_mask(lo, hi);
        to[k] = (to[k] & ~mask) | (value & mask);
    };
    // Within one array, a run moving up is copied from its top so that no source bit is overwritten first.
    const uint64_t first_word = first / 32;
    const uint64_t last_word = last / 32;
    if (from == to && destination_offset > source_offset) {
        for (uint64_t k = last_word + 1; k-- > first_word;) copy_word(k);
    } else {
        for (uint64_t k = first_word; k <= last_word; ++k) copy_word(k);
    }
    return 1;
}

uint32_t vek_bit_array_find_set_bit(const Vek_BitArray* array) {
    for (uint32_t k = 0; k < array->no_words; ++k) {
        const uint32_t word = array->data[k];
        if (word != 0) return k * 32 + uint32_t(31 - __builtin_clz(word)); // the word's highest set bit
    }
    return 0xFFFFFFFFu;
}

void vek_bit_array_fprint(FILE* stream, const Vek_BitArray* array, int indent) {
    for (int i = 0; i < indent; ++i) std::fprintf(stream, " ");
    for (uint32_t i = 0; i < array->no_bits; ++i) std::fprintf(stream, "%c", bit_at(array->data, i) ? '1' : '0');
    std::fprintf(stream, "\n");
}
