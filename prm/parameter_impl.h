// Every definition of the typed parameter, for the units that instantiate it.
#pragma once

#include "prm/parameter_copy.h"
#include "prm/parameter_edits.h"
#include "prm/parameter_keys.h"
#include "prm/parameter_text.h"
