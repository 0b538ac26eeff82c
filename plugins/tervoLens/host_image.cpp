// Host images: wrapped worlds, images in host handles and their deleter.
#include "plugins/tervoLens/host_image.h"

#include <new>
#include <stdexcept>

#include "plugins/tervoLens/suite_handler.h"
#include "vekmath/image/image_access.h"

namespace plugin {

namespace ae {

// Turns host memory into library images that clean up after themselves. newHostImageRecord
// acquires the handle suite, puts a zeroed Vek_Image in a locked handle and ties it to a shared
// pointer whose ImageDeleter lists the handles. wrapWorld forms that record over a world's pixels
// once worldPixelData has found their depth, while newHostImage adds handles for pixels and row
// pointers. A handle joins the deleter's list before it is locked, so dropping the pointer after a
// later failure gives it back.
void ImageDeleter::operator()(Vek_Image* image) noexcept {
    if (image && image->free_hook) image->free_hook(image); // only what the library allocated
    // The record itself lives in one of these handles, so free_hook must run before the loop and
    // the image must not be touched after it. The suite goes last because each disposal calls
    // through it.
    for (EH_Handle handle : m_handles) m_handleSuite->dispose_handle(handle);
    m_handles.clear();
    SuiteHandler::releaseSuite(m_basicSuite, EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION);
}

void ImageDeleter::addHandle(EH_Handle handle) {
    try {
        m_handles.append(handle);
    } catch (...) {
        m_handleSuite->dispose_handle(handle);
        throw;
    }
}

} // namespace ae

namespace {

// Releases the pixel-data suite however the queries end.
struct PixelDataSuiteLease {
    const EH_BasicSuite* basicSuite;
    const EH_PixelDataSuite1* suite;
    // Should the acquisition throw, the destructor does not run, so a suite that was never
    // acquired is not released.
    explicit PixelDataSuiteLease(const EH_BasicSuite* basic)
        : basicSuite(basic), suite(static_cast<const EH_PixelDataSuite1*>(SuiteHandler::acquireSuite(
                                 basic, EH_PIXEL_DATA_SUITE_NAME, EH_PIXEL_DATA_SUITE_VERSION))) {}
    ~PixelDataSuiteLease() {
        SuiteHandler::releaseSuite(basicSuite, EH_PIXEL_DATA_SUITE_NAME, EH_PIXEL_DATA_SUITE_VERSION);
    }
};

// A pixel query that answers an error gives no pixels.
template <typename Pixel>
Pixel* query(EH_Err (*get)(EH_World*, void*, Pixel**), EH_World* world) {
    Pixel* pixels = nullptr;
    return get(world, nullptr, &pixels) == EH_ERR_NONE ? pixels : nullptr;
}

// Makes and locks one handle, handed to the deleter at once so that it is disposed whatever follows.
void* newLockedHandle(ae::ImageDeleter& deleter, uint64_t size) {
    const EH_HandleSuite2* handles = deleter.handleSuite();
    EH_Handle handle = handles->new_handle(size);
    if (!handle) throw std::bad_alloc();
    deleter.addHandle(handle);
    void* memory = handles->lock_handle(handle);
    if (!memory) throw std::bad_alloc();
    return memory;
}

} // namespace

PixelData worldPixelData(EH_World* world, const EH_InData* in) {
    PixelDataSuiteLease lease(in->basic_suite);
    const EH_PixelDataSuite1* s = lease.suite;
    if (!s->get_pixel_data8 || !s->get_pixel_data16 || !s->get_pixel_data_float) throw MissingSuiteError();
    // 16-bit pixels win over the other depths: once they are found the 8-bit query is skipped and
    // the float answer is ignored.
    EH_Pixel16* pixels16 = query(s->get_pixel_data16, world);
    EH_Pixel8* pixels8 = pixels16 ? nullptr : query(s->get_pixel_data8, world);
    if (pixels8) return {VEK_TYPE_UC, pixels8};
    EH_PixelFloat* pixelsFloat = query(s->get_pixel_data_float, world);
    if (pixels16) return {VEK_TYPE_US, pixels16};
    if (pixelsFloat) return {VEK_TYPE_F, pixelsFloat};
    return {};
}

HostImage wrapWorld(EH_World* world, const EH_InData* in) {
    if (!world) return HostImage();
    const PixelData data = worldPixelData(world, in);
    if (!data.pixels || world->width < 0 || world->height < 0 || world->row_bytes < 0) return HostImage();
    // The sign check has to come first, since a negative row_bytes would become a huge unsigned
    // count and pass the next test. At 4 bytes a pixel, a world 100 wide needs rows of at least
    // 400 bytes; longer, padded rows are accepted.
    const uint64_t rowBytes = uint64_t(world->row_bytes);
    if (rowBytes < vek_image_pixel_size(VEK_FORMAT_RGBA, data.type) * uint64_t(world->width)) return HostImage();
    HostImage image = newHostImageRecord(in->basic_suite);
    if (!vek_image_form_gen(image.get(), VEK_FORMAT_RGBA, data.type, uint32_t(world->height),
                            uint32_t(world->width), uint32_t(rowBytes), 0, data.pixels,
                            rowBytes * uint64_t(world->height), nullptr, 0))
        return HostImage();
    image->col_offset = world->origin_x;
    image->row_offset = world->origin_y;
    return image;
}

HostImage newHostImageRecord(const EH_BasicSuite* basicSuite) {
    const auto* handles = static_cast<const EH_HandleSuite2*>(
        SuiteHandler::acquireSuite(basicSuite, EH_HANDLE_SUITE_NAME, EH_HANDLE_SUITE_VERSION));
    // The deleter has no destructor that cleans up, so until the shared pointer holds its copy,
    // the failure paths must call it by hand. Afterwards only the pointer's copy runs, and this
    // local one disposes nothing a second time.
    ae::ImageDeleter deleter(basicSuite, handles);
    if (!handles->new_handle || !handles->lock_handle || !handles->dispose_handle) {
        // The handle list is still empty here, so this releases the suite without calling a
        // dispose_handle that may be null.
        deleter(nullptr);
        throw MissingSuiteError();
    }
    void* memory = nullptr;
    try {
        memory = newLockedHandle(deleter, sizeof(Vek_Image));
    } catch (...) {
        deleter(nullptr);
        throw;
    }
    // Zeroed, so that the deleter can tell a record the library never formed.
    Vek_Image* record = new (memory) Vek_Image{};
    return HostImage(record, deleter); // should this throw, the deleter is called on the record
}

HostImage newHostImage(const EH_BasicSuite* basicSuite, int32_t width, int32_t height, uint32_t type,
                       uint32_t format) {
    if (width < 0 || height < 0) throw std::length_error("negative image size");
    const uint64_t stride = vek_image_min_stride(format, type, uint32_t(width), 0);
    // A stride of 0 is accepted only for width 0. The upper limit matters because the stride is
    // narrowed to 32 bits below.
    if ((stride == 0 && width > 0) || stride > UINT32_MAX) throw std::length_error("image row out of range");
    HostImage image = newHostImageRecord(basicSuite);
    // This must be the pointer's own deleter, by reference: handles added to a copy would not be
    // disposed with the image.
    ae::ImageDeleter& deleter = *boost::get_deleter<ae::ImageDeleter>(image);
    // The stride is below 2^32 and the height below 2^31, so the 64-bit product cannot overflow.
    const uint64_t pixelBytes = stride * uint64_t(height);
    const uint64_t rowPointerBytes = uint64_t(height) * sizeof(unsigned char*);
    void* pixels = newLockedHandle(deleter, pixelBytes);
    void* rows = newLockedHandle(deleter, rowPointerBytes);
    if (!vek_image_form_gen(image.get(), format, type, uint32_t(height), uint32_t(width), uint32_t(stride), 0, pixels,
                            pixelBytes, static_cast<unsigned char**>(rows), rowPointerBytes))
        throw std::runtime_error("Failed to distort image");
    vek_image_fill_zero(image.get());
    return image;
}

Vek_Image frameHeader(uint32_t width, uint32_t height, uint32_t type, uint32_t format) {
    Vek_Image header{};
    header.format = Vek_ImageFormat(format);
    header.type = Vek_Type(type);
    header.width = width;
    header.height = height;
    return header;
}

} // namespace plugin
