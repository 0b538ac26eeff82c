// The DPX reader over hostile files.
#include "reader_harness.h"

TERVO_READER_HARNESS(VEK_DPX_FORMAT)
