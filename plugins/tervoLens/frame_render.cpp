// Smart pre-render and smart render.
#include "plugins/tervoLens/frame_render.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "image/projective_warp/projective_warp.h"
#include "plugins/tervoLens/effect_params.h"
#include "plugins/tervoLens/host_image.h"
#include "plugins/tervoLens/plugin_exception.h"
#include "vekmath/vision/camera_linear.h"

namespace plugin {

namespace {

const char kFailedToDistort[] = "Failed to distort image";

bool emptyRect(const EH_Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Parameters 1 to 16 checked out at the frame's time; those checked out are checked in again, in index order,
// however the render ends.
class ParameterCopies {
public:
    explicit ParameterCopies(const EH_InData* in) : m_in(in) { std::memset(m_defs, 0, sizeof m_defs); }
    ~ParameterCopies() { checkIn(); }
    ParameterCopies(const ParameterCopies&) = delete;
    ParameterCopies& operator=(const ParameterCopies&) = delete;

    void checkOut() {
        if (!m_in->checkout_param || !m_in->checkin_param)
            throw PluginException("smartRender(): no parameter callbacks", EH_ERR_INTERNAL);
        for (int32_t index = 1; index < kParamCount; ++index) {
            EH_ParamDef& def = m_defs[index];
            def.id = -1; // a host that answers 0 without a result leaves it so
            const EH_Err err = m_in->checkout_param(m_in->effect, index, m_in->current_time, m_in->time_step,
                                                    m_in->time_scale, &def);
            if (err != EH_ERR_NONE) throw PluginException("smartRender(): could not check out a parameter", err);
            if (def.id != index) throw PluginException("smartRender(): no parameter checked out", EH_ERR_INTERNAL);
            m_out[index] = true;
            if (def.kind != paramKind(index))
                throw PluginException("smartRender(): parameter of another kind", EH_ERR_INTERNAL);
        }
    }

    void checkIn() noexcept {
        for (int32_t index = 1; index < kParamCount; ++index)
            if (m_out[index]) {
                m_out[index] = false;
                m_in->checkin_param(m_in->effect, &m_defs[index]); // nothing to do about a refusal
            }
    }

    const EH_ParamDef* copies() const { return m_defs; }
    int32_t choice(int32_t index) const { return m_defs[index].u.popup.value; }
    int32_t integer(int32_t index) const { return m_defs[index].u.slider.value; }

private:
    const EH_InData* m_in;
    EH_ParamDef m_defs[kParamCount];
    bool m_out[kParamCount] = {};
};

// The layer size times the downsample factors. Refuses a zero denominator, negative factors or sizes, and sizes
// beyond 32 bits; within range the products are those of unsigned 32-bit arithmetic.
QSize destinationSize(const EH_InData* in) {
    const EH_Ratio& x = in->downsample_x;
    const EH_Ratio& y = in->downsample_y;
    if (x.den <= 0 || y.den <= 0 || x.num < 0 || y.num < 0 || in->width < 0 || in->height < 0)
        throw PluginException("smartRender(): bad downsample factor or layer size", EH_ERR_BAD_PARAMETER);
    const uint64_t width = uint64_t(in->width) * uint64_t(x.num) / uint64_t(x.den);
    const uint64_t height = uint64_t(in->height) * uint64_t(y.num) / uint64_t(y.den);
    if (width > uint64_t(INT32_MAX) || height > uint64_t(INT32_MAX))
        throw PluginException("smartRender(): frame size out of range", EH_ERR_BAD_PARAMETER);
    return QSize(int(width), int(height));
}

// A camera the warp can use: finite, non-zero focal lengths, a finite centre and zh, and the callbacks that a
// successful build installs.
bool usableCamera(const Vek_Camera& c) {
    return std::isfinite(c.fx) && std::isfinite(c.fy) && c.fx != 0 && c.fy != 0 && std::isfinite(c.x0) &&
           std::isfinite(c.y0) && std::isfinite(c.zh) && c.point_project && c.point_backproject &&
           c.point_add_distortion && c.point_remove_distortion;
}

// The pinhole of `lens`, its focal lengths, centre and depth without distortion; false for a lens that is no camera.
bool pinholeOf(const Vek_Camera& lens, Vek_Camera* pinhole) {
    return usableCamera(lens) && vek_camera_build_linear(pinhole, lens.zh, lens.fx, lens.fy, lens.x0, lens.y0);
}

// Every pixel zero in every channel, as the image library's zero fill leaves it, at the speed of one memset: the
// whole block when rows follow each other without padding, else row by row, padding untouched.
void zeroPixels(Vek_Image* image) {
    const uint64_t rowBytes = vek_image_pixel_size(image->format, image->type) * image->width;
    if (rowBytes == image->stride) {
        std::memset(image->pix_data, 0, size_t(rowBytes * image->height));
        return;
    }
    for (uint32_t r = 0; r < image->height; ++r) std::memset(image->rows[r], 0, size_t(rowBytes));
}

// The square of the largest normalised radius (pixel offset from the lens centre over the focal lengths) of any
// point of the frame, the sample positions the render maps among them: its corner farthest from the centre.
double frameRadius2(const Vek_Camera& lens, const QSize& size) {
    const double u = std::max(std::fabs(lens.x0), std::fabs(size.width() - lens.x0)) / lens.fx;
    const double v = std::max(std::fabs(lens.y0), std::fabs(size.height() - lens.y0)) / lens.fy;
    return u * u + v * v;
}

// The warp carries a lens with distortion in single precision: its focal lengths in pixels, those times the
// depth (half the frame width), and the frame's normalised coordinates (pixel offsets over the focal lengths)
// with the sum of their squares. Worked out here in double; a lens whose values leave single precision's normal
// range would render black or changed, so the render is refused in words naming the film back that gave them.
// The linear camera ("No distortion") is combined in double and needs none of them.
void checkLensRange(const Vek_Camera& lens, const QSize& size, const EH_ParamDef* copies) {
    if (lens.type == VEK_CAMERA_LINEAR) return;
    const auto normal = [](double v) {
        return std::isfinite(v) && std::fabs(v) >= double(FLT_MIN) && std::fabs(v) <= double(FLT_MAX);
    };
    if (normal(lens.fx) && normal(lens.fy) && normal(lens.fx * lens.zh) && normal(lens.fy * lens.zh) &&
        frameRadius2(lens, size) <= double(FLT_MAX))
        return;
    std::ostringstream why;
    why.precision(9);
    const float width = float(copies[kFilmBackWidth].u.float_slider.value);
    const float height = float(copies[kFilmBackHeight].u.float_slider.value);
    why << "The film back " << kFilmBackWidthName.toStdString() << " = " << width << ", "
        << kFilmBackHeightName.toStdString() << " = " << height;
    // A film back of no size (its default 0) gives no focal length at all: say so, not what the division made.
    if (!(width > 0 && width <= FLT_MAX && height > 0 && height <= FLT_MAX))
        why << (width == 0 && height == 0 ? " is 0"
                : width == 0                ? " is 0 wide"
                : height == 0               ? " is 0 high"
                                            : " is no positive size")
            << ": a lens with distortion needs a film back above 0 in width and height";
    else
        why << " gives focal lengths in pixels (" << lens.fx << " x " << lens.fy
            << ") beyond what the lens model can render at this frame size";
    throw std::runtime_error(why.str());
}

} // namespace

// Through the lens's normalised coordinates and back, an edge sample of a lens that moves nothing would land a
// rounding outside the plate and stay transparent: as the pinhole it renders as "No distortion" does, at any film
// back. The warp works in single precision, so a lens moves nothing where it moves no point by more than a
// rounding there.
Vek_Camera pinholeWhereStill(const Vek_Camera& lens, const QSize& size) {
    Vek_Camera pinhole{};
    if (lens.type == VEK_CAMERA_LINEAR ||
        !vek_camera_moves_nothing_within(&lens, std::sqrt(frameRadius2(lens, size)), VEK_CAMERA_ROUNDING_SINGLE) ||
        !pinholeOf(lens, &pinhole))
        return lens;
    return pinhole;
}

// The linear camera moves nothing whatever its focal lengths: one whose film back gives none the warp can use
// (0 wide or high, its default) stands as the unit pinhole, which maps every pixel onto itself as any other does.
Vek_Camera usableWhereLinear(const Vek_Camera& lens) {
    Vek_Camera unit{};
    if (lens.type != VEK_CAMERA_LINEAR || usableCamera(lens) || !vek_camera_build_linear(&unit, 1, 1, 1, 0, 0))
        return lens;
    return unit;
}

void unionRect(const EH_Rect& source, EH_Rect* target) {
    if (emptyRect(*target)) {
        *target = source;
    } else if (!emptyRect(source)) {
        target->left = std::min(target->left, source.left);
        target->top = std::min(target->top, source.top);
        target->right = std::max(target->right, source.right);
        target->bottom = std::max(target->bottom, source.bottom);
    }
}

EH_Err smartPreRender(const EH_InData* in, EH_PreRenderExtra* extra) {
    if (!extra->checkout_layer) return EH_ERR_INTERNAL;
    // A host that answers 0 without filling the result refused all the same: the marks show it.
    const EH_Rect unfilled{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    EH_CheckoutResult result{unfilled, unfilled};
    const EH_Err err = extra->checkout_layer(in->effect, 0, 0, &extra->output_request, in->current_time,
                                             in->time_step, in->time_scale, &result);
    if (err == EH_ERR_NONE) {
        if (std::memcmp(&result.result_rect, &unfilled, sizeof unfilled) == 0 ||
            std::memcmp(&result.max_result_rect, &unfilled, sizeof unfilled) == 0)
            return EH_ERR_INTERNAL;
        unionRect(result.result_rect, &extra->result_rect);
        unionRect(result.max_result_rect, &extra->max_result_rect);
    }
    return err;
}

float sizeScale(int32_t sizeMode, int32_t footageWidth, int32_t footageHeight, int32_t layerWidth,
                int32_t layerHeight) {
    if (sizeMode != kFootageSize) return 1.0f;
    return float(footageHeight) * 0.5f / float(layerHeight) + float(footageWidth) * 0.5f / float(layerWidth);
}

void distortImage(const Vek_Image* source, const Vek_Image* frame, Vek_Image* result, const Vek_Camera& lens,
                  int32_t operation) {
    Vek_Camera twin{};
    if (!pinholeOf(lens, &twin)) throw std::runtime_error(kFailedToDistort);
    const Vek_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const bool apply = operation == kApplyDistortion;
    const Vek_Camera* frameCamera = apply ? &lens : &twin;
    const Vek_Camera* sourceCamera = apply ? &twin : &lens;
    if (!bImageProjectiveWarp(frame, nullptr, frameCamera, source, nullptr, sourceCamera, &identity, nullptr, result,
                              nullptr, nullptr, nullptr, 0))
        throw std::runtime_error(kFailedToDistort);
}

void smartRender(const EH_InData* in, EH_RenderExtra* extra) {
    if (!extra->checkout_layer_pixels || !extra->checkout_output)
        throw PluginException("smartRender(): no checkout callbacks", EH_ERR_INTERNAL);
    EH_World* input = nullptr;
    EH_Err err = extra->checkout_layer_pixels(in->effect, 0, &input);
    if (err != EH_ERR_NONE || !input) throw PluginException("smartRender(): could not check out input image", err);
    EH_World* output = nullptr;
    err = extra->checkout_output(in->effect, &output);
    if (err != EH_ERR_NONE || !output) throw PluginException("smartRender(): unable to checkout output image", err);
    if (output->width == 0 || output->height == 0) return; // nothing to write

    HostImage result = wrapWorld(output, in);
    if (!result) throw std::runtime_error(kFailedToDistort);
    zeroPixels(result.get()); // every pixel the warp leaves is zero

    ParameterCopies params(in);
    params.checkOut();
    const QSize size = destinationSize(in);
    // Nothing to visit or nothing to sample: the zeroed output is the frame.
    if (size.isEmpty() || input->width == 0 || input->height == 0) return;
    HostImage source = wrapWorld(input, in);
    if (!source) throw std::runtime_error(kFailedToDistort);

    // The destination frame only gives the warp its size; its pixels are never read or written.
    const Vek_Image frame = frameHeader(uint32_t(size.width()), uint32_t(size.height()), source->type,
                                        VEK_FORMAT_RGBA);
    const float scale = sizeScale(params.choice(kSizeMode), params.integer(kFootageWidth),
                                  params.integer(kFootageHeight), in->width, in->height);
    const Vek_Camera lens = usableWhereLinear(pinholeWhereStill(cameraFromParams(params.copies(), size, scale), size));
    checkLensRange(lens, size, params.copies());
    distortImage(source.get(), &frame, result.get(), lens, params.choice(kOperation));
    params.checkIn();
}

} // namespace plugin
