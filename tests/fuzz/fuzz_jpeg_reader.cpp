// The JPEG reader over hostile files.
#include "reader_harness.h"

TERVO_READER_HARNESS(VEK_JPEG_FORMAT)
