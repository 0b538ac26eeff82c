// The TIFF reader over hostile files, through a scratch file (libtiff opens files by name).
#include <tiffio.h>

#include "reader_harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vek_err_set_reporter(VEK_ERR_REPORTER_OFF);
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    fuzz_reader::g_by_path = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_reader::run(data, size, VEK_TIFF_FORMAT);
}
