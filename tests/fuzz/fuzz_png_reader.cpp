// The PNG reader over hostile files.
#include "reader_harness.h"

TERVO_READER_HARNESS(VEK_PNG_FORMAT)
