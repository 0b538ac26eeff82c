// The one export macro of the class code: the effect module is built with hidden visibility and exports
// exactly what carries this mark.
#pragma once

#define TERVO_EXPORT __attribute__((visibility("default")))
