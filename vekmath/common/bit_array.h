// Bit arrays: bits packed into 32-bit words, bit i at position i mod 32 of word i / 32.
#pragma once

#include <cstdint>
#include <cstdio>

// Named in advance because the record below holds just a pointer to it, for which the full type is
// not needed.
struct Vek_MemoryStack;

// The words sit in a separate block, and the two are owned separately: data_owned speaks for the
// block at data, record_owned for this struct, so one may belong to the caller while the other
// does not.
struct Vek_BitArray {
    uint32_t* data;
    // Need not be a multiple of 32: with 40 bits, bits 32 to 39 take positions 0 to 7 of word 1
    // and the other 24 positions are spare.
    uint32_t no_bits;
    // The division rounds up: 64 bits give 95 / 32 = 2 words, 65 bits give 96 / 32 = 3, and 0 bits
    // give none.
    uint32_t no_words;      // words in use: (no_bits + 31) / 32
    uint32_t words_alloc;   // words available at data
    uint32_t data_owned;
    Vek_MemoryStack* memory_stack; // where owned words (and an owned record) come from; null for the heap
    uint32_t record_owned;
};

Vek_BitArray* vek_bit_array_form_data(Vek_BitArray* array, uint32_t* words, uint32_t words_available,
                                      uint32_t no_bits);
Vek_BitArray* vek_bit_array_tform(Vek_MemoryStack* stack, Vek_BitArray* array, uint32_t no_bits);
int vek_bit_array_set_size(Vek_BitArray* array, uint32_t no_bits);
void vek_bit_array_free(Vek_BitArray* array);
void vek_bit_array_free_va(Vek_BitArray* array, ...);

int vek_bit_array_fill(Vek_BitArray* array, int value);
int vek_bit_array_invert_i(Vek_BitArray* array);
Vek_BitArray* vek_bit_array_invert_s(const Vek_BitArray* array);

int vek_bit_array_and_i(Vek_BitArray* first, const Vek_BitArray* second);
int vek_bit_array_nand_i(Vek_BitArray* first, const Vek_BitArray* second);
int vek_bit_array_or_i(Vek_BitArray* first, const Vek_BitArray* second);
int vek_bit_array_eor_i(Vek_BitArray* first, const Vek_BitArray* second);
int vek_bit_array_andnot_i(Vek_BitArray* first, const Vek_BitArray* second);
Vek_BitArray* vek_bit_array_and_s(const Vek_BitArray* first, const Vek_BitArray* second);
Vek_BitArray* vek_bit_array_nand_s(const Vek_BitArray* first, const Vek_BitArray* second);
Vek_BitArray* vek_bit_array_or_s(const Vek_BitArray* first, const Vek_BitArray* second);
Vek_BitArray* vek_bit_array_eor_s(const Vek_BitArray* first, const Vek_BitArray* second);
Vek_BitArray* vek_bit_array_andnot_s(const Vek_BitArray* first, const Vek_BitArray* second);

int vek_bit_array_copy_q(const Vek_BitArray* source, Vek_BitArray* destination);
Vek_BitArray* vek_bit_array_copy_s(const Vek_BitArray* source);
// Returns a pointer, unlike the other _q functions here, which return an int.
Vek_BitArray* vek_bit_array_expand_q(const Vek_BitArray* source, const Vek_BitArray* mask,
                                     Vek_BitArray* destination);
Vek_BitArray* vek_bit_array_expand_s(const Vek_BitArray* source, const Vek_BitArray* mask);
int vek_bit_array_dilate_q(const Vek_BitArray* source, int count, Vek_BitArray* destination);
Vek_BitArray* vek_bit_array_dilate_s(const Vek_BitArray* source, int count);
int vek_bit_array_dilate_step(Vek_BitArray* array);
// The shift is signed here, while vek_bit_array_shift_up_i and vek_bit_array_shift_down_i take an
// unsigned count and carry the direction in their names.
int vek_bit_array_shift_q(const Vek_BitArray* source, int shift, Vek_BitArray* destination);
Vek_BitArray* vek_bit_array_shift_s(const Vek_BitArray* source, int shift);
int vek_bit_array_shift_up_i(Vek_BitArray* array, uint32_t count);
int vek_bit_array_shift_down_i(Vek_BitArray* array, uint32_t count);

int vek_bit_array_fill_range(Vek_BitArray* array, uint32_t offset, uint32_t count, int value);
int vek_bit_array_invert_range(Vek_BitArray* array, uint32_t offset, uint32_t count);
// The two offsets are independent, so a run may start at bit 3 of the source and at bit 40 (word
// 1, position 8) of the destination.
int vek_bit_array_copy_range(const Vek_BitArray* source, uint32_t source_offset, Vek_BitArray* destination,
                             uint32_t destination_offset, uint32_t count);
uint32_t vek_bit_array_find_set_bit(const Vek_BitArray* array);
void vek_bit_array_fprint(FILE* stream, const Vek_BitArray* array, int indent);
