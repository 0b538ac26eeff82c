// Byte order of the numbers in image files.
#pragma once

#include <cstdint>

void vek_swap_bytes_ui32_i(uint32_t* value);
void vek_swap_bytes_ui16_i(uint16_t* value);
uint32_t vek_swap_bytes_ui32(uint32_t value);
uint16_t vek_swap_bytes_ui16(uint16_t value);
void vek_swap_bytes_ui16_array(uint16_t* values, int32_t count);
void vek_swap_bytes_ui32_array(uint32_t* values, int32_t count);
