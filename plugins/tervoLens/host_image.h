// Host memory as library images: host worlds wrapped without copying their pixels, images made entirely in host
// handles, and the header-only frame that gives the warp its geometry. Every host image is a shared pointer
// whose deleter gives the host's memory back.
#pragma once

#include <QVector>

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "host/effect_host.h"
#include "vekmath/image/image_defs.h"

namespace plugin {

namespace ae {

// Releases what the image library allocated for the image, then disposes the host handles behind it in the order
// they were made, through the handle suite acquired when the image was made, and releases that suite. Never
// throws.
class ImageDeleter {
public:
    ImageDeleter(const EH_BasicSuite* basicSuite, const EH_HandleSuite2* handleSuite)
        : m_basicSuite(basicSuite), m_handleSuite(handleSuite) {}
    void operator()(Vek_Image* image) noexcept;
    // Takes the handle over: should the list fail to grow, the handle is disposed before the failure goes on.
    void addHandle(EH_Handle handle);
    const QVector<EH_Handle>& handles() const { return m_handles; }
    const EH_HandleSuite2* handleSuite() const { return m_handleSuite; }

private:
    const EH_BasicSuite* m_basicSuite;
    const EH_HandleSuite2* m_handleSuite;
    QVector<EH_Handle> m_handles;
};

} // namespace ae

using HostImage = boost::shared_ptr<Vek_Image>;

// Element type of a world's pixels (VEK_TYPE_UC, VEK_TYPE_US or VEK_TYPE_F; kNoElementType for none) and its first
// pixel. The pixel-data suite missing raises the missing-suite error.
constexpr uint32_t kNoElementType = 17;
struct PixelData {
    uint32_t type = kNoElementType;
    void* pixels = nullptr;
};
PixelData worldPixelData(EH_World* world, const EH_InData* in);

// An rgba image over the world's own pixels, with the world's origin as its offsets; an empty pointer when the
// world cannot be wrapped (no pixels at a known depth, row bytes negative or too small for its width).
HostImage wrapWorld(EH_World* world, const EH_InData* in);

// A zeroed image record in a locked host handle. A handle the host cannot make or lock raises std::bad_alloc.
HostImage newHostImageRecord(const EH_BasicSuite* basicSuite);

// A zero-filled image whose record, pixels and row pointers all live in host handles.
HostImage newHostImage(const EH_BasicSuite* basicSuite, int32_t width, int32_t height, uint32_t type,
                       uint32_t format);

// An image record with size, format and type only: the warp reads only the frame's size and offsets.
Vek_Image frameHeader(uint32_t width, uint32_t height, uint32_t type, uint32_t format);

} // namespace plugin
