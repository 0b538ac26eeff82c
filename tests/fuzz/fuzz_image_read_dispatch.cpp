// The read dispatcher over hostile files: detection by content, then the detected format's reader.
#include "reader_harness.h"

TERVO_READER_HARNESS(VEK_UNKNOWN_FORMAT)
