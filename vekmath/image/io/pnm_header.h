// The header of a binary netpbm file (P4, P5, P6) as the library's PBM, PGM and PPM readers read it, for callers
// that read the samples themselves (the 16-bit samples and maxvals those readers refuse): one grammar for all.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vek_PNMHeader {
    char kind;       // '4' (PBM), '5' (PGM) or '6' (PPM)
    uint32_t width;
    uint32_t height;
    uint32_t maxval; // 1 for PBM, which has none
};

// Reads the header from the stream's position: the magic, the numbers and the one byte after the last, leaving
// the stream at the first sample. 1 when it is a binary netpbm header; 0 otherwise, with nothing registered and
// the read's verdict (read_verdict.h) saying why: a plain-text file (P1, P2, P3) in the readers' words, truncated
// where the file ended, else damaged; or, where a read failed, VEK_ERR_READ registered with the system's words and
// no verdict.
int vek_read_pnm_header_stream(FILE* file, Vek_PNMHeader* header);
