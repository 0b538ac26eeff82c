// The Cineon reader over hostile files.
#include "reader_harness.h"

TERVO_READER_HARNESS(VEK_CINEON_FORMAT)
