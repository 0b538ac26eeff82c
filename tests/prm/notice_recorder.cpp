// The recorder's meta-object.
#include "notice_recorder.h"
