// A sample's bits, as a header records them and as a writer writes them: one scratch file in memory a question.
#include "host/sample_bits.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "vekmath/image/pixel_utils.h"

namespace hostsim {

namespace {

// A scratch file that never reaches a folder: memory where the kernel gives it, else an unnamed temporary file.
class ScratchFile {
public:
    ScratchFile() {
        m_fd = memfd_create("lenshost-sample-bits", MFD_CLOEXEC);
        if (m_fd >= 0) return;
        m_stream = std::tmpfile();
        m_fd = m_stream ? fileno(m_stream) : -1;
    }
    ~ScratchFile() {
        if (m_stream) std::fclose(m_stream);
        else if (m_fd >= 0) close(m_fd);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    FILE* m_stream = nullptr;
};

} // namespace

uint32_t headerBitSize(const Vek_ImageHeaderInfo& info) {
    return info.file_format == VEK_DPX_FORMAT      ? info.header.dpx.bit_size
           : info.file_format == VEK_CINEON_FORMAT ? info.header.cineon.bit_size
                                                   : 0;
}

bool setHeaderBitSize(Vek_ImageWriteControl* control, uint32_t fileFormat, uint32_t bits) {
    if (fileFormat == VEK_DPX_FORMAT) control->header.dpx.bit_size = bits;
    else if (fileFormat == VEK_CINEON_FORMAT) control->header.cineon.bit_size = bits;
    else return false;
    return true;
}

uint32_t sampleBitsWritten(uint32_t fileFormat, uint32_t imageFormat, uint32_t type,
                           const Vek_ImageWriteControl& control) {
    ScratchFile file;
    if (file.descriptor() < 0) return 0;
    // One zero pixel: the writer's choice of bits does not depend on the values.
    alignas(16) uint8_t pixel[64] = {};
    const uint64_t stride = vek_image_min_stride(imageFormat, type, 1, 0);
    if (stride == 0 || stride > sizeof pixel) return 0;
    Vek_Image record;
    if (!vek_image_form_gen(&record, imageFormat, type, 1, 1, uint32_t(stride), 0, pixel, stride, nullptr, 0)) return 0;
    Vek_ImageWriteControl settings = control;
    const bool written = vek_image_write_fd(file.descriptor(), "sample bits", fileFormat, &record, &settings) != 0;
    vek_image_free(&record);
    if (!written || lseek(file.descriptor(), 0, SEEK_SET) != 0) return 0;
    Vek_ImageReadControl headerOnly{};
    headerOnly.header_only = 1;
    Vek_ImageHeaderInfo info{};
    if (vek_image_read_fd(file.descriptor(), "sample bits", fileFormat, nullptr, &headerOnly, &info) == nullptr)
        return 0;
    const uint32_t recorded = headerBitSize(info);
    if (recorded != 0) return recorded;
    const uint32_t bits = vek_image_bits_per_pixel(VEK_FORMAT_GL, info.type);
    return bits == 4294967295u ? 0 : bits;
}

} // namespace hostsim
