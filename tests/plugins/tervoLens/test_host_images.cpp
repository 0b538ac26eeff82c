// Host worlds wrapped as images without copying, images made in host handles, the frame header, and their
// deleter, all served by the stand-in host whose ledger proves every handle and suite given back.
#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cstring>
#include <new>
#include <string>

#include "host/stand_in_host.h"
#include "plugins/tervoLens/host_image.h"
#include "plugins/tervoLens/suite_handler.h"

namespace {

// The chart and the layer share one size, so the world's pixels can later be compared with a chart
// made from the same arguments. Padding is in bytes added to each row. The check is an EXPECT
// because gtest's ASSERT macros return without a value and cannot be used in a function that
// returns one.
std::unique_ptr<hostsim::Frame> worldFrame(hostsim::Host& host, int32_t width, int32_t height, int32_t depth,
                                           int32_t padding = 0, int32_t ox = 0, int32_t oy = 0) {
    hostsim::Picture picture;
    std::string error;
    EXPECT_TRUE(hostsim::makeChart(hostsim::Chart::Grid, width, height, depth, &picture, &error));
    hostsim::FrameSetup setup;
    setup.layerWidth = width, setup.layerHeight = height;
    setup.rowPadding = padding, setup.originX = ox, setup.originY = oy;
    return host.prepareFrame(setup, picture, &error);
}

} // namespace

TEST(HostImages, WorldsWrapWithTheirElementTypeStrideAndOrigin) {
    const struct {
        int32_t depth;
        uint32_t type;
    } depths[] = {{8, VEK_TYPE_UC}, {16, VEK_TYPE_US}, {32, VEK_TYPE_F}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.depth);
        hostsim::Host host;
        // The padding brings every depth to rows of 1600 bytes: 100 pixels of four channels take
        // 400, 800 or 1600 bytes, so 1200, 800 or 0 are added. One expected stride, and one size
        // of 1600 x 50 = 80000, then serve all three depths.
        auto frame = worldFrame(host, 100, 50, d.depth, 1600 - 100 * 4 * (d.depth / 8), -10, 5);
        host.callDirect(EH_SELECTOR_SMART_RENDER, frame.get(), [&](EH_InData* in, EH_OutData*) {
            plugin::HostImage image = plugin::wrapWorld(&frame->input.world, in);
            EXPECT_TRUE(image);
            // A failed EXPECT carries on, so this return keeps the checks below from reading
            // through an empty image.
            if (!image) return 0;
            EXPECT_EQ(uint32_t(image->type), d.type);
            EXPECT_EQ(image->format, VEK_FORMAT_RGBA);
            EXPECT_EQ(image->width, 100u);
            EXPECT_EQ(image->height, 50u);
            EXPECT_EQ(image->stride, 1600u);
            EXPECT_EQ(image->pix_data_size, 80000u);
            EXPECT_EQ(image->col_offset, -10);
            EXPECT_EQ(image->row_offset, 5);
            EXPECT_EQ(image->pix_data, frame->input.block->data()); // the world's own pixels
            // The last row shows that the row table steps by the padded stride and not by the
            // width of the pixels.
            EXPECT_EQ(image->rows[49], frame->input.block->data() + 49 * 1600);
            // The pixels belong to the host's world, so the image must not claim them, or
            // releasing it would free memory it never allocated. Wrapping therefore needs one
            // handle, against three for an image that newHostImage makes.
            EXPECT_FALSE(image->pix_data_owned);
            EXPECT_EQ(boost::get_deleter<plugin::ae::ImageDeleter>(image)->handles().size(), 1);
            return 0;
        });
        // The totals are read after the lambda has returned, when the last reference to the image
        // is gone and its deleter has run.
        const hostsim::LedgerTotals t = host.ledger().totals();
        EXPECT_EQ(t.handlesMade, 1);
        EXPECT_EQ(t.handlesDisposed, 1);
        EXPECT_TRUE(host.ledger().balanced());
        hostsim::Picture chart;
        std::string error;
        // The reference chart is made afresh. Its rows are packed while the world's lie 1600 bytes
        // apart, so they are compared one by one, without the padding.
        hostsim::makeChart(hostsim::Chart::Grid, 100, 50, d.depth, &chart, &error);
        for (int32_t y = 0; y < 50; ++y) // untouched by wrapping and release
            EXPECT_EQ(std::memcmp(frame->input.block->data() + y * 1600, &chart.bytes[y * chart.rowBytes()],
                                  chart.rowBytes()),
                      0);
    }
}

TEST(HostImages, UnwrappableWorldsGiveNoImage) {
    hostsim::Host host;
    auto frame = worldFrame(host, 8, 4, 16);
    frame->input.depthHidden = true;
    host.callDirect(EH_SELECTOR_SMART_RENDER, frame.get(), [&](EH_InData* in, EH_OutData*) {
        EXPECT_FALSE(plugin::wrapWorld(&frame->input.world, in)); // no pixels at any depth
        EXPECT_EQ(plugin::worldPixelData(&frame->input.world, in).type, plugin::kNoElementType);
        frame->input.depthHidden = false;
        EXPECT_FALSE(plugin::wrapWorld(nullptr, in));
        // The loop changes the frame's own record, and the same frame is wrapped again further
        // down with the suites refused. This copy restores it, so that the later failure can only
        // come from the missing suite.
        EH_World world = frame->input.world;
        // Eight pixels of four 16-bit channels need 8 x 8 = 64 bytes a row, so the last value, 62,
        // is one sample short.
        const int32_t rowBytes[] = {-64, 0, 8 * 8 - 2};
        for (int32_t r : rowBytes) {
            frame->input.world.row_bytes = r; // negative, or below width x pixel size
            EXPECT_FALSE(plugin::wrapWorld(&frame->input.world, in)) << r;
        }
        frame->input.world = world;
        return 0;
    });
    EXPECT_TRUE(host.ledger().balanced());

    hostsim::FaultSpec spec;
    std::string error;
    ASSERT_TRUE(hostsim::parseFaultSpec("acquire-suite:every:0", &spec, &error));
    host.faults().add(spec);
    host.callDirect(EH_SELECTOR_SMART_RENDER, frame.get(), [&](EH_InData* in, EH_OutData*) {
        // A missing suite is thrown, not answered with an empty image as a bad world is. The
        // exception is caught inside the lambda so that its text can be checked and it does not
        // pass through the host's call.
        try {
            plugin::wrapWorld(&frame->input.world, in);
            ADD_FAILURE() << "wrapped without a pixel-data suite";
        } catch (const plugin::MissingSuiteError& e) {
            EXPECT_STREQ(e.what(), "Missing suite error.");
        }
        return 0;
    });
    EXPECT_TRUE(host.ledger().balanced());
}

TEST(HostImages, ImageInHostMemoryIsZeroedAndDisposedInOrder) {
    hostsim::Host host;
    host.callDirect(EH_SELECTOR_SMART_RENDER, nullptr, [&](EH_InData* in, EH_OutData*) {
        // A row is 4 pixels x 4 channels x 4 bytes = 64 bytes, and two rows make 128. The row
        // block holds one pointer for each row, 2 x 8 = 16 bytes, which assumes a 64-bit build.
        plugin::HostImage image = plugin::newHostImage(in->basic_suite, 4, 2, VEK_TYPE_F, VEK_FORMAT_RGBA);
        EXPECT_EQ(image->stride, 64u);
        EXPECT_EQ(image->pix_data_size, 128u);
        EXPECT_EQ(image->row_block_size, 16u);
        EXPECT_FALSE(image->pix_data_owned);
        EXPECT_FALSE(image->row_block_owned);
        EXPECT_EQ(boost::get_deleter<plugin::ae::ImageDeleter>(image)->handles().size(), 3);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t c = 0; c < 16; ++c) EXPECT_EQ(reinterpret_cast<float*>(image->rows[r])[c], 0.0f);
        // The row table lies at the very start of its block, with nothing in front of it.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(image->rows), image->row_block);
        // A frame header describes size and format alone; its null pixel pointer shows that no
        // memory comes with it.
        const Vek_Image header = plugin::frameHeader(4, 2, VEK_TYPE_F, VEK_FORMAT_RGBA);
        EXPECT_EQ(header.width, 4u);
        EXPECT_EQ(header.pix_data, nullptr);
        return 0;
    });
    EXPECT_EQ(host.ledger().totals().handlesMade, 3);
    EXPECT_TRUE(host.ledger().balanced());

    // A handle the host cannot make or lock: out of memory, and nothing kept.
    for (const char* knob : {"handle-new:1:0", "handle-new:2:0", "handle-new:3:0", "handle-lock:1:0",
                             "handle-lock:3:0"}) {
        SCOPED_TRACE(knob);
        // With a new host, each knob's call number counts from this image's first handle. The
        // later calls matter most: at handle-new:3:0 two handles already exist, and they must be
        // given back while the exception unwinds.
        hostsim::Host faulty;
        hostsim::FaultSpec spec;
        std::string error;
        ASSERT_TRUE(hostsim::parseFaultSpec(knob, &spec, &error));
        faulty.faults().add(spec);
        faulty.callDirect(EH_SELECTOR_SMART_RENDER, nullptr, [&](EH_InData* in, EH_OutData*) {
            EXPECT_THROW(plugin::newHostImage(in->basic_suite, 4, 2, VEK_TYPE_F, VEK_FORMAT_RGBA), std::bad_alloc);
            return 0;
        });
        EXPECT_TRUE(faulty.ledger().balanced());
    }
}
