// Canny detector: the worked step edge, sizes and margins, masks and directions, the arctangent table, linking
// and thresholding cases, strings as 8-connected chains, OpenCV's Canny by Chamfer distance, sub-pixel edges on
// a blurred disc, colour paths, threads and allocation failures.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "support/vek_trace.h"
#include "vekmath/common/vek_alloc.h"
#include "vekmath/image/image_extract.h"
#include "vekmath/vision/canny_edge.h"
#include "vekmath/vision/canny_edge_detail.h"

namespace {

using vek_test::TraceOn;
using vek_test::trace;

// The row pitch is 8 bytes longer than the pixels: a 12-column grey image takes 12 * 4 + 8 = 56
// bytes a row, of which 48 hold pixels. Code that treats the rows as one contiguous block would
// read the padding and fail the tests. The callback receives row, column and channel; the caller
// frees the image.
Vek_Image* float_image(uint32_t format, uint32_t height, uint32_t width,
                       const std::function<float(int, int, int)>& value) {
    const uint32_t channels = format == VEK_FORMAT_RGB ? 3 : 1;
    Vek_Image* image = vek_image_form_gen(nullptr, format, VEK_TYPE_F, height, width, width * 4 * channels + 8, 1,
                                          nullptr, 0, nullptr, 0);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t c = 0; c < width; ++c)
            for (uint32_t q = 0; q < channels; ++q)
                reinterpret_cast<float*>(image->rows[r])[c * channels + q] = value(int(r), int(c), int(q));
    return image;
}

// The one 1D mask is passed twice, so smoothing, when asked for, is the same along rows and
// columns. No map is handed in, so the result is a new map that the caller has to free.
Vek_EdgeFeatureMap* detect(const Vek_Image* image, double lower, double upper, int32_t min_length = 1,
                           const Vek_Mask1D* mask_1d = nullptr, const Vek_Image* mask = nullptr,
                           const Vek_Vector2_f* direction = nullptr, const Vek_Vector3_f* weights = nullptr) {
    return vek_canny_edge_q(image, mask, mask_1d, mask_1d, weights, direction, lower, upper, min_length, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
}

// With columns 0 to 4 at 0 and 5 onwards at 1, the difference between right and left neighbour is
// 1 at both column 4 and column 5. The test pins how that tie is settled: column 4 alone becomes
// the edge. A parabola through the magnitudes 0, 1, 1 at columns 3, 4, 5 peaks half a pixel beyond
// column 4, so x = 4.5 + 0.5 = 5, exactly the boundary between the two grey levels.
TEST(Canny, StepEdge) {
    const int k = 5;
    Vek_Image* step = float_image(VEK_FORMAT_GL, 10, 12, [&](int, int c, int) { return c >= k ? 1.0f : 0.0f; });
    Vek_EdgeFeatureMap* map = detect(step, 0.5, 0.5);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->height, 10u);
    EXPECT_EQ(map->width, 12u);
    // Two rows at the top and two at the bottom carry no edges, so 10 rows leave 6.
    ASSERT_EQ(map->no_edges, 6u); // rows 2 .. 7
    for (uint32_t e = 0; e < map->no_edges; ++e) {
        const Vek_EdgeFeature& edge = map->edges[e];
        EXPECT_EQ(edge.row, 7 - e); // by decreasing row
        EXPECT_EQ(edge.column, k - 1);
        EXPECT_EQ(edge.position.x, float(k));
        EXPECT_EQ(edge.position.y, float(edge.row) + 0.5f);
        EXPECT_EQ(edge.strength, 1.0f);
        EXPECT_EQ(edge.orientation, 0.0f);
        // Bins run from 0 to 36, and orientation 0 falls in the middle one.
        EXPECT_EQ(edge.orientation_bin, 18);
        EXPECT_EQ(edge.status, VEK_EDGE_LINKED);
    }
    // Seeded at the top edge (the largest index), the forward walk runs south: one string, top to bottom.
    ASSERT_EQ(map->no_strings, 1u);
    EXPECT_EQ(map->strings[0].length, 6u);
    EXPECT_EQ(map->strings[0].first->row, 2);
    EXPECT_EQ(map->strings[0].last->row, 7);
    vek_edge_feature_map_free(map);

    // The same image in bytes gives the same edges; a threshold above every magnitude gives none.
    Vek_Image* bytes = vek_image_extract_q(step, 0, 0, 10, 12, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr);
    // The pixels are rewritten here, so the comparison does not depend on how the extraction
    // scales floats to bytes. Bytes count as value / 255, so 255 is 1.0 and the thresholds of 0.5
    // stay the same.
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t c = 0; c < 12; ++c) bytes->rows[r][c] = c >= k ? 255 : 0;
    map = detect(bytes, 0.5, 0.5);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->no_edges, 6u);
    vek_edge_feature_map_free(map);
    // The lower threshold decides which pixels enter the map at all. At 1.5 it exceeds the step's
    // strength of 1, so the smaller upper threshold never comes into play, and the result is an
    // empty map, not null.
    map = detect(step, 1.5, 0.5);
    EXPECT_EQ(map->no_edges, 0u);
    EXPECT_EQ(map->no_strings, 0u);
    vek_edge_feature_map_free(map);

    // A direction along x keeps the vertical step; along y it has no gradient left.
    const Vek_Vector2_f along_x{1, 0}, along_y{0, 2};
    map = detect(step, 0.5, 0.5, 1, nullptr, nullptr, &along_x);
    EXPECT_EQ(map->no_edges, 6u);
    vek_edge_feature_map_free(map);
    // The direction has length 2: it need not be a unit vector. The step does not change along y,
    // so the derivative in that direction is zero everywhere.
    map = detect(step, 0.5, 0.5, 1, nullptr, nullptr, &along_y);
    EXPECT_EQ(map->no_edges, 0u);
    vek_edge_feature_map_free(map);

    // A mask of zeros keeps every pixel from being an edge.
    Vek_Image* zeros = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 10, 12, 4, 1, nullptr, 0, nullptr, 0);
    // The mask has one bit per pixel, so 12 columns need 2 of the 4 bytes in a row. The zeros are
    // written explicitly instead of relying on what a new image contains.
    zeros->fill_hook(zeros, 0);
    map = detect(step, 0.5, 0.5, 1, nullptr, zeros);
    EXPECT_EQ(map->no_edges, 0u);
    vek_edge_feature_map_free(map);
    vek_image_free_va(step, bytes, zeros, nullptr);
}

// The user pointer must be the address of a std::vector<int>; the detector hands it back unchanged
// with each percentage.
void record_progress(void* user, int percent) { static_cast<std::vector<int>*>(user)->push_back(percent); }

TEST(Canny, SizesAndProgress) {
    std::vector<int> progress;
    // Four columns cannot hold an edge pixel with a two-pixel margin on both sides; five is the
    // smallest width that can. Such an image is not an error: the result is an empty map of size 0
    // x 0.
    Vek_Image* narrow = float_image(VEK_FORMAT_GL, 9, 4, [](int, int c, int) { return float(c); });
    Vek_EdgeFeatureMap* map = vek_canny_edge_q(narrow, nullptr, nullptr, nullptr, nullptr, nullptr, 0.1, 0.1, 1,
                                               nullptr, nullptr, nullptr, nullptr, record_progress, &progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->height, 0u);
    EXPECT_EQ(map->width, 0u);
    // The early return comes after the first report, so 0 is the single value recorded.
    EXPECT_EQ(progress, std::vector<int>{0});
    vek_edge_feature_map_free(map);

    // 5 x 5: only the centre pixel can be an edge.
    progress.clear();
    Vek_Image* small =
        float_image(VEK_FORMAT_GL, 5, 5, [](int r, int c, int) { return r == 2 && c == 2 ? 1.0f : 0.0f; });
    map = vek_canny_edge_q(small, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0, 0.0, 1, nullptr, nullptr,
                           nullptr, nullptr, record_progress, &progress);
    ASSERT_NE(map, nullptr);
    // The loop accepts a map without edges as well. What matters is that even with both thresholds
    // at 0 nothing outside the centre is reported.
    for (uint32_t e = 0; e < map->no_edges; ++e) {
        EXPECT_EQ(map->edges[e].row, 2);
        EXPECT_EQ(map->edges[e].column, 2);
    }
    // The exact sequence of stages is pinned, and it ends at 99, not 100. Adding, removing or
    // reordering a report in the detector means changing this list.
    EXPECT_EQ(progress, (std::vector<int>{0, 5, 10, 20, 60, 80, 99}));
    vek_edge_feature_map_free(map);
    vek_image_free_va(narrow, small, nullptr);
}

// The steps 0.37 and 0.29 take both arguments through negative and positive values, so all four
// quadrants are covered. The allowed error of 0.0051 radians is about 0.3 degrees, the price of a
// table lookup.
TEST(Canny, GradientAngleTable) {
    for (float a = -3.0f; a <= 3.0f; a += 0.37f)
        for (float b = -3.0f; b <= 3.0f; b += 0.29f) {
            // The angle of a zero vector is undefined. The present steps do not land on (0, 0),
            // but other steps or bounds could.
            if (a == 0 && b == 0) continue;
            EXPECT_NEAR(vek_canny::gradient_angle(a, b), -std::atan2(a, b), 0.0051) << a << " " << b;
        }
    // This case must be exact, not just near: the step edge test compares orientations with 0 for
    // equality.
    EXPECT_EQ(vek_canny::gradient_angle(0.0f, 1.0f), 0.0f);
    // Neighbour tables: forward is backward turned half round; no candidates outside the bins.
    for (int b = 0; b <= 36; ++b)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(vek_canny::forward_directions(b)[k], (vek_canny::backward_directions(b)[k] + 4) % 8);
    EXPECT_EQ(vek_canny::forward_directions(37), nullptr);
    EXPECT_EQ(vek_canny::backward_directions(-1), nullptr);
}

// A map of hand-placed edges for linking.
Vek_EdgeFeatureMap* edge_map(uint32_t size, const std::vector<std::tuple<int, int, int, float>>& edges) {
    // The clear gives the empty map its height and width and so has to come before the edges are
    // added. Edges keep the order of the list, which matters because linking takes its seeds from
    // the largest index first. They start with status 0, not yet linked.
    Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 0, 0);
    vek_edge_feature_map_clear(map, size, size, nullptr, nullptr, nullptr);
    for (auto [r, c, bin, strength] : edges)
        vek_edge_feature_add(map, uint32_t(r), uint32_t(c), float(r), float(c), 0, 1, 0, bin, strength);
    return map;
}

// Every edge lies in exactly one string, and each string is an 8-connected chain.
void expect_chains(const Vek_EdgeFeatureMap* map) {
    // A multiset is needed to notice an edge that sits in two strings: it is counted twice and
    // fails the final check, where a plain set would hide it.
    std::multiset<const Vek_EdgeFeature*> seen;
    for (uint32_t s = 0; s < map->no_strings; ++s) {
        const Vek_EdgeString& string = map->strings[s];
        const Vek_EdgeFeature* edge = string.first;
        // The walk goes by length and not to a null pointer, because a closed string has no end:
        // its last edge points on to its first.
        for (uint32_t k = 0; k < string.length; ++k) {
            ASSERT_NE(edge, nullptr);
            seen.insert(edge);
            const Vek_EdgeFeature* next = edge->next;
            // The link leaving the last edge is not examined, since it is either null or, in a
            // closed string, leads back to the start.
            if (next && k + 1 < string.length) {
                EXPECT_LE(std::abs(int(next->row) - int(edge->row)), 1);
                EXPECT_LE(std::abs(int(next->column) - int(edge->column)), 1);
                EXPECT_EQ(next->previous, edge);
            }
            edge = next;
        }
    }
    // An edge in no string counts 0 and fails too. The check therefore suits maps whose stored
    // edges all still belong to a string, not one where threshold_strings has just dropped some.
    for (uint32_t e = 0; e < map->no_edges; ++e) EXPECT_EQ(seen.count(map->edges + e), 1u) << e;
}

TEST(Canny, LinkingAndThresholding) {
    // A single edge; one on the border of the image with neighbours outside it.
    Vek_EdgeFeatureMap* map = edge_map(5, {{2, 2, 18, 1.0f}, {0, 0, 0, 1.0f}});
    ASSERT_EQ(vek_canny::link_edges(map), 1);
    ASSERT_EQ(map->no_strings, 2u);
    // A lone edge forms an open string of length 1 with a null next pointer. It must not be closed
    // on itself like the ring below.
    EXPECT_EQ(map->strings[0].length, 1u);
    EXPECT_EQ(map->strings[0].first->next, nullptr);
    vek_edge_feature_map_free(map);

    // A ring: bins chosen so that each edge's forward neighbour is the next one round.
    // Square ring of 8 around (2, 2): forward directions east (bin 25), south (bin 0... ) etc.
    std::vector<std::tuple<int, int, int, float>> ring;
    const int ring_pixels[8][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}};
    // forward direction: east 0 (bin 25), south 6 (bin 16), west 4 (bin 7), north 2 (bin 0)
    const int bins[8] = {25, 25, 16, 16, 7, 7, 0, 0};
    // Each bin points from its pixel to the following one in the clockwise list. The corner (1,
    // 3), for example, already has bin 16, south, because the next pixel is (2, 3); the last pixel
    // (2, 1) has bin 0, north, back to (1, 1).
    for (int k = 0; k < 8; ++k) ring.emplace_back(ring_pixels[k][0], ring_pixels[k][1], bins[k], 1.0f);
    map = edge_map(5, ring);
    ASSERT_EQ(vek_canny::link_edges(map), 1);
    ASSERT_EQ(map->no_strings, 1u);
    const Vek_EdgeString& closed = map->strings[0];
    EXPECT_EQ(closed.length, 8u);
    // In a closed string first and last are the same edge although the length is 8, so the length
    // cannot be derived from first == last. Eight steps along next return to the start.
    EXPECT_EQ(closed.first, closed.last);
    const Vek_EdgeFeature* walk = closed.first;
    for (int k = 0; k < 8; ++k) walk = walk->next;
    EXPECT_EQ(walk, closed.first);
    expect_chains(map);
    vek_edge_feature_map_free(map);

    // Three vertical lines; only the middle one is weak: strings 0 and 2 survive, string 2 moved to slot 1.
    std::vector<std::tuple<int, int, int, float>> lines;
    // In the outer lines one edge of strength 2 at row 3 stands among edges of 0.5. This is the
    // hysteresis case: a single strong edge must keep its whole string. The lines lie three
    // columns apart, too far to be linked with each other.
    for (int c : {1, 4, 7})
        for (int r = 1; r < 6; ++r) lines.emplace_back(r, c, 18, c == 4 ? 0.5f : (r == 3 ? 2.0f : 0.5f));
    map = edge_map(9, lines);
    ASSERT_EQ(vek_canny::link_edges(map), 1);
    ASSERT_EQ(map->no_strings, 3u);
    // The pointer is taken before thresholding because the string table is compacted there. The
    // edges themselves stay where they are, so the pointer still identifies the string in its new
    // slot.
    const Vek_EdgeFeature* second = map->strings[2].first;
    vek_canny::threshold_strings(map, 1.0f, 0);
    ASSERT_EQ(map->no_strings, 2u);
    EXPECT_EQ(map->strings[1].first, second);
    for (uint32_t e = 0; e < map->no_edges; ++e)
        EXPECT_EQ(map->edges[e].status, map->edges[e].column == 4 ? 0u : VEK_EDGE_LINKED);
    // Equal to the threshold is not stronger; longer than every string removes them all.
    vek_canny::threshold_strings(map, 2.0f, 0);
    EXPECT_EQ(map->no_strings, 0u);
    vek_edge_feature_map_free(map);
    // The map is built and linked afresh since the calls above have removed its strings. With an
    // upper threshold of 0 every string is strong enough, so the minimum length of 6 alone removes
    // the strings of 5.
    map = edge_map(9, lines);
    vek_canny::link_edges(map);
    vek_canny::threshold_strings(map, 0.0f, 6);
    EXPECT_EQ(map->no_strings, 0u);
    vek_edge_feature_map_free(map);

    // Crossing lines: the crossing belongs to one string only.
    std::vector<std::tuple<int, int, int, float>> cross;
    for (int k = 0; k < 7; ++k) {
        cross.emplace_back(k + 1, 4, 18, 1.0f);
        // The pixel (4, 4) is already added by the vertical line at k = 3. Skipping it here leaves
        // 7 + 6 = 13 edges with one edge per pixel.
        if (k + 1 != 4) cross.emplace_back(4, k + 1, 0, 1.0f);
    }
    map = edge_map(9, cross);
    ASSERT_EQ(vek_canny::link_edges(map), 1);
    expect_chains(map);
    vek_edge_feature_map_free(map);
}

// Shapes for the comparison with OpenCV.
cv::Mat shape(int kind, std::mt19937& random) {
    cv::Mat image(120, 160, CV_8U, cv::Scalar(40));
    switch (kind) {
    case 0: cv::circle(image, {80, 60}, 35, cv::Scalar(200), -1, cv::LINE_AA); break;
    case 1: cv::rectangle(image, {30, 25}, {120, 90}, cv::Scalar(210), -1); break;
    case 2: {
        const cv::Point points[4] = {{20, 100}, {90, 10}, {150, 40}, {100, 115}};
        cv::fillConvexPoly(image, points, 4, cv::Scalar(190), cv::LINE_AA);
        break;
    }
    default: {
        cv::line(image, {10, 20}, {150, 100}, cv::Scalar(220), 4, cv::LINE_AA);
        cv::Mat noise(image.size(), CV_8U);
        // The target is unsigned, so negative samples are clipped to 0 and the noise can brighten
        // pixels but not darken them.
        cv::randn(noise, 0, 4);
        cv::add(image, noise, image);
        (void)random;
    }
    }
    return image;
}

TEST(Canny, AgreesWithOpenCV) {
    cv::setNumThreads(1);
    std::mt19937 random(1);
    // Sigma 1.4 and 9 taps match the GaussianBlur call below; the two must be changed together for
    // the comparison to mean anything.
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.4, 9, 1.0, nullptr);
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const cv::Mat input = shape(kind, random);
        Vek_Image* image = vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_UC, uint32_t(input.rows),
                                              uint32_t(input.cols), uint32_t(input.cols), 1, nullptr, 0, nullptr, 0);
        // Copying row by row keeps the code independent of how either library pads its rows.
        for (int r = 0; r < input.rows; ++r) std::memcpy(image->rows[r], input.ptr(r), size_t(input.cols));
        // Floats of bytes / 255; OpenCV's Sobel sums four central differences: thresholds scaled accordingly.
        const double lower = 0.04, upper = 0.1;
        Vek_EdgeFeatureMap* map = detect(image, lower, upper, 1, gauss);
        ASSERT_NE(map, nullptr);
        cv::Mat blurred, expected;
        cv::GaussianBlur(input, blurred, cv::Size(9, 9), 1.4, 1.4);
        // A central difference of bytes is 255 times that of the detector's floats, and the Sobel
        // kernel weights three rows 1 + 2 + 1 = 4. So 0.04 becomes 40.8 and 0.1 becomes 102. The
        // last argument selects the Euclidean gradient length instead of the sum of absolute
        // values. The blurred image is rounded to bytes here, one reason why the results are
        // compared with a tolerance and not pixel by pixel.
        cv::Canny(blurred, expected, lower * 255 * 4, upper * 255 * 4, 3, true);
        cv::Mat ours = cv::Mat::zeros(input.size(), CV_8U);
        for (uint32_t e = 0; e < map->no_edges; ++e)
            if (map->edges[e].status == VEK_EDGE_LINKED)
                ours.at<uint8_t>(map->edges[e].row, map->edges[e].column) = 255;
        // Both ways: the share of edge pixels with an edge of the other within one pixel, away from the margins.
        const cv::Rect inner(8, 8, input.cols - 16, input.rows - 16);
        // Dilating the target by a 3 x 3 square turns "within one pixel, diagonals included" into
        // a single lookup. With no edge pixels in the source image the share is 1.0, so an empty
        // result would pass unless it is caught separately.
        auto near_share = [&](const cv::Mat& from, const cv::Mat& to) {
            cv::Mat grown;
            cv::dilate(to, grown, cv::Mat::ones(3, 3, CV_8U));
            int total = 0, near = 0;
            for (int r = inner.y; r < inner.y + inner.height; ++r)
                for (int c = inner.x; c < inner.x + inner.width; ++c)
                    if (from.at<uint8_t>(r, c)) {
                        ++total;
                        near += grown.at<uint8_t>(r, c) != 0;
                    }
            return total ? double(near) / total : 1.0;
        };
        // This catches the empty result that near_share would accept. After it, the first share
        // exposes edges that OpenCV does not have, and the second exposes edges the detector
        // missed.
        EXPECT_GT(cv::countNonZero(ours(inner)), 50);
        EXPECT_GE(near_share(ours, expected), 0.95);
        EXPECT_GE(near_share(expected, ours), 0.95);
        expect_chains(map);
        vek_edge_feature_map_free(map);
        vek_image_free(image);
    }
    vek_mask1D_free(gauss);
}

TEST(Canny, SubPixelDisc) {
    // A disc of radius 40, each pixel its covered fraction (16 x 16 samples), smoothed by the detector; the
    // parabola fits across the edge put every point within 0.1 px of the circle.
    const double cx = 60.3, cy = 58.7, radius = 40;
    Vek_Image* disc = float_image(VEK_FORMAT_GL, 120, 121, [&](int r, int c, int) {
        int inside = 0;
        for (int a = 0; a < 16; ++a)
            for (int b = 0; b < 16; ++b) {
                // Pixel (r, c) covers the square from (c, r) to (c + 1, r + 1), and the samples
                // sit at the centres of its 16 x 16 cells. Pixel centres are thus at + 0.5, the
                // convention of the reported edge positions, so these can be compared with cx and
                // cy directly.
                const double y = r + (a + 0.5) / 16 - cy, x = c + (b + 0.5) / 16 - cx;
                inside += x * x + y * y < radius * radius;
            }
        return float(inside) / 256.0f;
    });
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.4, 9, 1.0, nullptr);
    Vek_EdgeFeatureMap* map = detect(disc, 0.05, 0.1, 10, gauss);
    ASSERT_NE(map, nullptr);
    // The lower bound makes sure that the worst distance below is taken over most of the circle
    // and not over a few lucky points.
    EXPECT_GT(map->no_edges, 200u); // about the 251 pixels of the circumference
    double worst = 0;
    for (uint32_t e = 0; e < map->no_edges; ++e) {
        const double dx = map->edges[e].position.x - cx, dy = map->edges[e].position.y - cy;
        worst = std::max(worst, std::fabs(std::sqrt(dx * dx + dy * dy) - radius));
    }
    EXPECT_LT(worst, 0.1);
    expect_chains(map);
    vek_edge_feature_map_free(map);
    vek_mask1D_free(gauss);
    vek_image_free(disc);
}

TEST(Canny, ColourPaths) {
    TraceOn tracing;
    // The channel is ignored, so the colour image has three equal channels. The pattern jumps by 1
    // between pixels, and the slope of 0.01 per column adds small differences. At row 0, column 1,
    // for example, 13 % 17 = 13 exceeds 8 and the value is 1.01.
    auto ramp = [](int r, int c, int) { return float((r * 7 + c * 13) % 17 > 8 ? 1 : 0) + 0.01f * float(c); };
    Vek_Image* grey = float_image(VEK_FORMAT_GL, 20, 24, ramp);
    Vek_Image* rgb = float_image(VEK_FORMAT_RGB, 20, 24, ramp);
    // The weights are scaled to unit length before use, so (2, 0, 0) picks out the red channel
    // unchanged. Were they used as given, the strengths would be twice the grey ones.
    const Vek_Vector3_f red{2, 0, 0};
    Vek_EdgeFeatureMap* expected = detect(grey, 0.2, 0.5);
    Vek_EdgeFeatureMap* weighted = detect(rgb, 0.2, 0.5, 1, nullptr, nullptr, nullptr, &red);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(weighted, nullptr);
    ASSERT_EQ(weighted->no_edges, expected->no_edges);
    for (uint32_t e = 0; e < expected->no_edges; ++e) {
        // Exact equality is right here: the weighted image has the same values as the grey one,
        // and from there both take the same path.
        EXPECT_EQ(weighted->edges[e].position.x, expected->edges[e].position.x);
        EXPECT_EQ(weighted->edges[e].position.y, expected->edges[e].position.y);
        EXPECT_EQ(weighted->edges[e].strength, expected->edges[e].strength);
    }
    // Zero weights, a zero direction: division by zero, passed up.
    const Vek_Vector3_f none{0, 0, 0};
    const Vek_Vector2_f still{0, 0};
    // Clearing the trace first makes sure that the entry read next was recorded by the following
    // call and not by earlier work.
    vek_err_flush_trace();
    EXPECT_EQ(detect(rgb, 0.2, 0.5, 1, nullptr, nullptr, nullptr, &none), nullptr);
    EXPECT_EQ(trace().back().code, VEK_ERR_DIVISION_BY_ZERO);
    EXPECT_EQ(detect(grey, 0.2, 0.5, 1, nullptr, nullptr, &still), nullptr);
    EXPECT_EQ(trace().back().code, VEK_ERR_DIVISION_BY_ZERO);
    // Without weights, equal channels: the dominant colour direction is (1, 1, 1) / sqrt(3), so the edges are the
    // grey image's, with strengths sqrt(3) times as large (thresholds scaled alike). A smoothed disc keeps
    // neighbouring magnitudes apart, so that the rounding of the two paths decides no tie.
    auto disc = [](int r, int c, int) {
        const double y = r - 11.7, x = c - 12.3;
        // The profile falls smoothly from 1 to 0 around radius 7: 0.88 at distance 6, 0.5 at 7 and
        // 0.12 at 8. The centre (12.3, 11.7) lies off the pixel grid, which avoids symmetric
        // pixels with equal magnitudes.
        return float(1.0 / (1.0 + std::exp(2.0 * (std::sqrt(x * x + y * y) - 7.0))));
    };
    Vek_Image* grey_disc = float_image(VEK_FORMAT_GL, 25, 26, disc);
    Vek_Image* rgb_disc = float_image(VEK_FORMAT_RGB, 25, 26, disc);
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.0, 5, 1.0, nullptr);
    const double root3 = std::sqrt(3.0);
    Vek_EdgeFeatureMap* grey_edges = detect(grey_disc, 0.05, 0.1, 1, gauss);
    // Three equal channels with gradient g give a combined length of sqrt(g * g * 3), so the
    // thresholds have to grow by the same factor: 0.05 becomes about 0.087 and 0.1 about 0.173.
    // Otherwise the two runs would select different pixels.
    Vek_EdgeFeatureMap* colour = detect(rgb_disc, 0.05 * root3, 0.1 * root3, 1, gauss);
    ASSERT_NE(grey_edges, nullptr);
    ASSERT_NE(colour, nullptr);
    ASSERT_GT(grey_edges->no_edges, 20u);
    // The loop indexes both maps with one counter, so equal counts have to be established first.
    ASSERT_EQ(colour->no_edges, grey_edges->no_edges);
    for (uint32_t e = 0; e < grey_edges->no_edges; ++e) {
        EXPECT_EQ(colour->edges[e].row, grey_edges->edges[e].row);
        EXPECT_EQ(colour->edges[e].column, grey_edges->edges[e].column);
        EXPECT_NEAR(colour->edges[e].position.x, grey_edges->edges[e].position.x, 1e-4);
        EXPECT_NEAR(colour->edges[e].position.y, grey_edges->edges[e].position.y, 1e-4);
        EXPECT_NEAR(colour->edges[e].strength, grey_edges->edges[e].strength * root3, 1e-5);
    }
    EXPECT_EQ(colour->no_strings, grey_edges->no_strings);
    vek_edge_feature_map_free(colour);
    vek_edge_feature_map_free(grey_edges);
    vek_mask1D_free(gauss);
    vek_image_free_va(grey_disc, rgb_disc, nullptr);
    vek_edge_feature_map_free(expected);
    vek_edge_feature_map_free(weighted);
    vek_image_free_va(grey, rgb, nullptr);
}

TEST(Canny, RefusalsThreadsAndAllocationFailures) {
    TraceOn tracing;
    Vek_Image* image = float_image(VEK_FORMAT_GL, 30, 30, [](int r, int c, int) { return float((r / 5 + c / 7) % 2); });
    Vek_Image* small_mask =
        vek_image_form_gen(nullptr, VEK_FORMAT_GL, VEK_TYPE_B, 29, 30, 4, 1, nullptr, 0, nullptr, 0);
    Vek_Mask1D* double_mask = vek_gauss_mask_new(VEK_TYPE_D, 1.0, 5, 1.0, nullptr);
    EXPECT_EQ(detect(image, 0.1, 0.2, 1, nullptr, small_mask), nullptr);
    // Entry 0 is where the error was first raised. The mask has 29 rows against the image's 30.
    // The next check reads entry 0 again without a flush, so it expects each detector call to
    // start a new trace.
    EXPECT_EQ(trace().at(0).code, VEK_ERR_INCOMPATIBLE);
    EXPECT_EQ(detect(image, 0.1, 0.2, 1, double_mask), nullptr);
    EXPECT_EQ(trace().at(0).code, VEK_ERR_ILLEGAL_TYPE);
    // Two float channels of 10 pixels make up the 80-byte rows. Grey with alpha is a format the
    // detector refuses.
    Vek_Image* gla = vek_image_form_gen(nullptr, VEK_FORMAT_GLA, VEK_TYPE_F, 10, 10, 80, 1, nullptr, 0, nullptr, 0);
    EXPECT_EQ(detect(gla, 0.1, 0.2), nullptr);

    // Eight threads at once give the serial result.
    Vek_EdgeFeatureMap* serial = detect(image, 0.1, 0.2);
    ASSERT_NE(serial, nullptr);
    std::vector<Vek_EdgeFeatureMap*> maps(8, nullptr);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing t. Each thread
    // writes its own slot of a vector that is already at full size, so no lock is needed, and the
    // joins come before the slots are read.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { maps[size_t(t)] = detect(image, 0.1, 0.2); });
    for (auto& t : threads) t.join();
    for (Vek_EdgeFeatureMap* m : maps) {
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->no_edges, serial->no_edges);
        // The 8 bytes are the two floats of the position, compared bit for bit.
        EXPECT_EQ(std::memcmp(&m->edges[0].position, &serial->edges[0].position, 8), 0);
        vek_edge_feature_map_free(m);
    }

    // Failed allocations anywhere: null and nothing left; a given map stays freeable.
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.0, 5, 1.0, nullptr);
    const Vek_LocalFeatureMapParams params{8, 8, 3};
    Vek_Image* bytes = vek_image_extract_q(image, 0, 0, 30, 30, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr);
    for (int given = 0; given < 2; ++given) {
        bool succeeded = false;
        // The countdown moves the failure one allocation further on each round, until a run needs
        // fewer allocations than that and succeeds. The limit of 60 only stops the loop if no run
        // ever does.
        for (int64_t failing = 1; !succeeded && failing < 60; ++failing) {
            // The caller's map is formed before the failure is armed, so the injected failure hits
            // the detector and not the preparation.
            Vek_EdgeFeatureMap* held = given ? vek_edge_feature_map_form(nullptr, 0, 0) : nullptr;
            vek_detail::set_allocation_failure(failing);
            Vek_EdgeFeatureMap* map = vek_canny_edge_q(bytes, nullptr, gauss, gauss, nullptr, nullptr, 0.05, 0.1, 1,
                                                       nullptr, nullptr, &params, held, nullptr, nullptr);
            // Injection is switched off straight after the call, so that the checks, the frees and
            // the next round's setup can allocate normally.
            vek_detail::set_allocation_failure(0);
            succeeded = map != nullptr;
            if (map) {
                EXPECT_GT(map->no_edges, 0u);
            }
            // When a map was given, it is freed through held, whether the run succeeded or failed.
            // Freeing the returned map as well would release it twice.
            if (map && !given) vek_edge_feature_map_free(map);
            if (held) vek_edge_feature_map_free(held);
        }
        EXPECT_TRUE(succeeded);
    }
    // The colour path's record block and eigen-decompositions too.
    Vek_Image* rgb =
        float_image(VEK_FORMAT_RGB, 30, 30, [](int r, int c, int q) { return float((r / 5 + c / 7 + q) % 2); });
    bool colour_succeeded = false;
    for (int64_t failing = 1; !colour_succeeded && failing < 60; ++failing) {
        vek_detail::set_allocation_failure(failing);
        Vek_EdgeFeatureMap* map = detect(rgb, 0.05, 0.1, 1, gauss);
        vek_detail::set_allocation_failure(0);
        colour_succeeded = map != nullptr;
        if (map) {
            EXPECT_GT(map->no_edges, 0u);
            expect_chains(map);
        }
        // On the failed rounds map is null here, so this loop relies on the free function
        // accepting null.
        vek_edge_feature_map_free(map);
    }
    EXPECT_TRUE(colour_succeeded);
    vek_image_free(rgb);
    vek_edge_feature_map_free(serial);
    vek_mask1D_free(gauss);
    vek_mask1D_free(double_mask);
    vek_image_free_va(image, small_mask, gla, bytes, nullptr);
}

// An image tall enough for several bands of row and column smoothing: a failed allocation in any band gives
// null and leaves nothing behind, and the first run that gets through finds what an undisturbed run finds.
TEST(Canny, SmoothingBandsSurviveAllocationFailures) {
    Vek_Image* image =
        float_image(VEK_FORMAT_GL, 100, 40, [](int r, int c, int) { return float((r / 9 + c / 7) % 2); });
    Vek_Image* bytes = vek_image_extract_q(image, 0, 0, 100, 40, VEK_FORMAT_GL, VEK_TYPE_UC, 1, nullptr);
    Vek_Mask1D* gauss = vek_gauss_mask_new(VEK_TYPE_F, 1.0, 5, 1.0, nullptr);
    // Both the undisturbed run and the disturbed ones go through this lambda, so they cannot drift
    // apart in their arguments.
    auto run = [&] {
        return vek_canny_edge_q(bytes, nullptr, gauss, gauss, nullptr, nullptr, 0.05, 0.1, 1, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
    };
    Vek_EdgeFeatureMap* expected = run();
    ASSERT_NE(expected, nullptr);
    ASSERT_GT(expected->no_edges, 0u);
    bool succeeded = false;
    int64_t failing = 1;
    for (; !succeeded && failing < 400; ++failing) {
        vek_detail::set_allocation_failure(failing);
        Vek_EdgeFeatureMap* map = run();
        vek_detail::set_allocation_failure(0);
        succeeded = map != nullptr;
        if (map) {
            EXPECT_EQ(map->no_edges, expected->no_edges);
            EXPECT_EQ(map->no_strings, expected->no_strings);
        }
        vek_edge_feature_map_free(map);
    }
    EXPECT_TRUE(succeeded);
    // The loop increments once more after the successful round, so success in round n leaves n +
    // 1. A value above 10 therefore means that at least 9 rounds failed before it.
    EXPECT_GT(failing, 10); // the bands' own allocations were among those failed
    vek_edge_feature_map_free(expected);
    vek_mask1D_free(gauss);
    vek_image_free_va(image, bytes, nullptr);
}

} // namespace

#include "python_oracle.h"

namespace {

// Thresholding on random strings against a Python model of the removals; edges of survivors linked, the others 0.
TEST(Canny, ThresholdingMatchesThePythonModel) {
    REQUIRE_PYTHON_ORACLE();
    std::mt19937 random(31);
    // One random case: the two thresholds, and for each string the strengths of its edges in
    // order.
    struct Case {
        float upper;
        uint32_t min_length;
        std::vector<std::vector<float>> strings;
    };
    std::vector<Case> cases;
    std::vector<double> input;
    for (int c = 0; c < 60; ++c) {
        // All values are multiples of a quarter, which float and double represent exactly.
        // Strengths equal to the threshold are therefore common and are decided alike in C++ and
        // in Python.
        Case k{float(random() % 10) / 4.0f, uint32_t(random() % 6), {}};
        const int count = int(random() % 12);
        for (int s = 0; s < count; ++s) {
            // A string has 1 to 7 edges and is never empty, which the construction below needs for
            // its first and last pointers. A case, however, may have no strings at all.
            std::vector<float> strengths(1 + random() % 7);
            for (float& x : strengths) x = float(random() % 12) / 4.0f;
            k.strings.push_back(strengths);
        }
        // Each case is flattened to upper, min_length, number of strings, then each string as its
        // length followed by its strengths. Threshold 1.5, length 2 and strings {0.5, 2} and {1}
        // give 1.5 2 2 2 0.5 2 1 1.
        input.push_back(k.upper);
        input.push_back(k.min_length);
        input.push_back(double(k.strings.size()));
        for (const auto& s : k.strings) {
            input.push_back(double(s.size()));
            input.insert(input.end(), s.begin(), s.end());
        }
        cases.push_back(k);
    }
    const std::vector<double> model = python_oracle::run("threshold_model.py", input);
    size_t at = 0;
    for (const Case& k : cases) {
        // Strings and firsts hold pointers into the edge array while more edges are being added,
        // so the array must not move. At most 11 * 7 = 77 edges are added, far below the 1000
        // given here.
        Vek_EdgeFeatureMap* map = vek_edge_feature_map_form(nullptr, 1000, 0);
        vek_edge_feature_map_clear(map, 100, 100, nullptr, nullptr, nullptr);
        std::vector<Vek_EdgeFeature*> firsts;
        for (const auto& s : k.strings) {
            const uint32_t start = map->no_edges;
            // The edges are marked as linked from the start, as if link_edges had run. Their
            // positions are all zero, because thresholding looks at strengths and lengths only.
            for (float x : s) vek_edge_feature_add(map, 0, 0, 0, 0, 0, 1, VEK_EDGE_LINKED, 0, x);
            Vek_EdgeString* string = vek_edge_feature_string_add(map, map->edges + start);
            // The new string's edges are the latest in the map, so running to no_edges chains
            // exactly these. For a single edge the loop does nothing.
            for (uint32_t e = start; e + 1 < map->no_edges; ++e) {
                map->edges[e].next = map->edges + e + 1;
                map->edges[e + 1].previous = map->edges + e;
            }
            string->last = map->edges + map->no_edges - 1;
            string->length = uint32_t(s.size());
            firsts.push_back(string->first);
        }
        vek_canny::threshold_strings(map, k.upper, k.min_length);
        ASSERT_LT(at, model.size());
        // The model answers each case with the number of surviving strings, followed by their
        // original indices in slot order. Since removal moves strings between slots, the order is
        // part of what is compared.
        ASSERT_EQ(map->no_strings, uint32_t(model[at++]));
        std::set<const Vek_EdgeFeature*> kept;
        for (uint32_t s = 0; s < map->no_strings; ++s) {
            EXPECT_EQ(map->strings[s].first, firsts[size_t(model[at++])]);
            // These strings were built open, so here the walk may stop at the null pointer.
            for (const Vek_EdgeFeature* e = map->strings[s].first; e; e = e->next) kept.insert(e);
        }
        for (uint32_t e = 0; e < map->no_edges; ++e)
            EXPECT_EQ(map->edges[e].status, kept.count(map->edges + e) ? VEK_EDGE_LINKED : 0u);
        vek_edge_feature_map_free(map);
    }
    // Reading the answer to its very end shows that both sides agreed on the layout for all cases.
    EXPECT_EQ(at, model.size());
}

} // namespace
