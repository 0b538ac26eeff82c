// The binary netpbm header, read by the readers' own rules.
#include "vekmath/image/io/pnm_header.h"

#include "vekmath/image/io/pnm_detail.h"
#include "vekmath/image/io/read_failure.h"
#include "vekmath/image/io/read_verdict.h"

namespace {

// The header refused: a read that failed is registered as such (the verdict then empty).
int refused() {
    vek_io::raise_read_failure("vek_read_pnm_header_stream", "pnm_header", __LINE__);
    return 0;
}

} // namespace

int vek_read_pnm_header_stream(FILE* file, Vek_PNMHeader* header) {
    vek_read_verdict_begin();
    const int second = vek_pnm::read_binary_magic(file);
    if (second == 0) return refused();
    header->kind = char(second);
    header->maxval = 1;
    uint32_t* const numbers[] = {&header->width, &header->height, &header->maxval};
    if (!vek_pnm::read_header_numbers(file, numbers, second == '4' ? 2 : 3, nullptr, nullptr)) return refused();
    if (header->maxval == 0 || header->maxval > 65535) {
        vek_read_verdict_set(VEK_VERDICT_DAMAGED, nullptr);
        return 0;
    }
    return 1;
}
