// Byte order of the numbers in image files.
#include "vekmath/image/io/image_file_byte_order.h"

// Reverses the bytes of 16- and 32-bit numbers, singly or in place over an array; swapping twice
// restores the value.
void vek_swap_bytes_ui32_i(uint32_t* value) { *value = vek_swap_bytes_ui32(*value); }
void vek_swap_bytes_ui16_i(uint16_t* value) { *value = vek_swap_bytes_ui16(*value); }

uint32_t vek_swap_bytes_ui32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The shifts are done in int: 0x1234 gives 0x123412, of which the cast keeps 0x3412.
uint16_t vek_swap_bytes_ui16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

void vek_swap_bytes_ui16_array(uint16_t* values, int32_t count) {
    // A zero or negative count touches nothing.
    for (; count > 0; --count, ++values) vek_swap_bytes_ui16_i(values);
}

void vek_swap_bytes_ui32_array(uint32_t* values, int32_t count) {
    for (; count > 0; --count, ++values) vek_swap_bytes_ui32_i(values);
}
