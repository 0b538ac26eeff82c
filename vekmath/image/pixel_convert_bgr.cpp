// The single-pixel pair routines of BGR, BGRA and vector-field sources, and of grey-alpha into BGR and BGRA.
#include "vekmath/image/pixel_convert_detail.h"

namespace vek_pixel {

VEK_PIXEL_ROUTINES_BGR(VEK_PIXEL_DEFINE_ROUTINE)

} // namespace vek_pixel
