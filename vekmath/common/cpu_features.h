// What the processor the library runs on can do, asked once: code for wider lanes is compiled for it through
// target attributes and chosen here at run time, never by compiler flags.
#pragma once

// True where the processor runs AVX2 (eight-float lanes).
bool vek_cpu_has_avx2();
