// The measurements docs/lenshost.md quotes, made against OpenCV: where a lenshost render of the coords chart (a
// float TIFF whose red and green hold each pixel's centre) sampled, set beside OpenCV's calls and the formulas.
// tools/measure-lens-docs.sh builds and runs it; each command prints one line of numbers.
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double arg(char** argv, int i) { return std::atof(argv[i]); }

// The coords chart's render: for each opaque pixel, its centre (c + 0.5, r + 0.5) and the point it sampled.
struct Sample {
    double ox, oy, ix, iy;
};

std::vector<Sample> samples(const char* path, cv::Size* size) {
    const cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (m.type() != CV_32FC4) {
        std::fprintf(stderr, "%s: not a float RGBA file\n", path);
        std::exit(1);
    }
    *size = m.size();
    std::vector<Sample> s;
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c) {
            const cv::Vec4f v = m.at<cv::Vec4f>(r, c); // blue, green, red, alpha
            if (v[3] > 0.999f) s.push_back({c + 0.5, r + 0.5, v[2], v[1]});
        }
    return s;
}

cv::Matx33d camera(double fx, double fy, double cx, double cy) { return {fx, 0, cx, 0, fy, cy, 0, 0, 1}; }

// corner W H FX FY CX CY K1 K2 P1 P2 K3: how far projectPoints moves the ideal points of the frame's corner pixels
// with these coefficients against with k1 and k2 alone (p1, p2 and k3 dropped), at the corner it moves most
// (OpenCV's cx, cy: pixel centres on whole numbers).
int corner(char** argv) {
    const double w = arg(argv, 2), h = arg(argv, 3);
    const double fx = arg(argv, 4), fy = arg(argv, 5), cx = arg(argv, 6), cy = arg(argv, 7);
    std::vector<cv::Point3d> ideal;
    for (const cv::Point2d p : {cv::Point2d(0, 0), cv::Point2d(w - 1, 0), cv::Point2d(0, h - 1),
                                cv::Point2d(w - 1, h - 1)})
        ideal.emplace_back((p.x - cx) / fx, (p.y - cy) / fy, 1.0);
    std::vector<cv::Point2d> with, without;
    const cv::Vec3d none(0, 0, 0);
    const std::vector<double> dist{arg(argv, 8), arg(argv, 9), arg(argv, 10), arg(argv, 11), arg(argv, 12)};
    cv::projectPoints(ideal, none, none, camera(fx, fy, cx, cy), dist, with);
    cv::projectPoints(ideal, none, none, camera(fx, fy, cx, cy), std::vector<double>{dist[0], dist[1], 0, 0, 0},
                      without);
    double worst = 0;
    for (size_t i = 0; i < with.size(); ++i) worst = std::max(worst, cv::norm(with[i] - without[i]));
    std::printf("a corner moved by up to %.3f px\n", worst);
    return 0;
}

// undistort APPLY.tif FX FY CX CY K1 K2: an Apply render's samples against undistortPoints with its defaults and
// against its overload with a TermCriteria (Python: undistortPointsIter) run to convergence, in the ideal picture's
// pixels; and in output pixels: how far projectPoints carries each sample from the pixel that drew it.
int undistort(char** argv) {
    cv::Size size;
    const std::vector<Sample> s = samples(argv[2], &size);
    const cv::Matx33d k = camera(arg(argv, 3), arg(argv, 4), arg(argv, 5), arg(argv, 6));
    const std::vector<double> dist{arg(argv, 7), arg(argv, 8), 0, 0, 0};
    std::vector<cv::Point2d> distorted, plain, iterated;
    for (const Sample& p : s) distorted.emplace_back(p.ox - 0.5, p.oy - 0.5);
    cv::undistortPoints(distorted, plain, k, dist, cv::noArray(), k);
    cv::undistortPoints(distorted, iterated, k, dist, cv::noArray(), k,
                            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-12));
    std::vector<cv::Point3d> sampled;
    for (const Sample& p : s)
        sampled.emplace_back((p.ix - 0.5 - k(0, 2)) / k(0, 0), (p.iy - 0.5 - k(1, 2)) / k(1, 1), 1.0);
    std::vector<cv::Point2d> carried;
    const cv::Vec3d none(0, 0, 0);
    cv::projectPoints(sampled, none, none, k, dist, carried);
    double worstPlain = 0, worstIterated = 0, worstOutput = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const cv::Point2d lens(s[i].ix - 0.5, s[i].iy - 0.5);
        worstPlain = std::max(worstPlain, cv::norm(lens - plain[i]));
        worstIterated = std::max(worstIterated, cv::norm(lens - iterated[i]));
        worstOutput = std::max(worstOutput, cv::norm(carried[i] - distorted[i]));
    }
    std::printf("%zu pixels: undistortPoints (defaults) differs by up to %.4f px, with a TermCriteria by %.2g px; "
                "in output pixels, projectPoints carries a sample up to %.2g px from its pixel\n",
                s.size(), worstPlain, worstIterated, worstOutput);
    return 0;
}

// remap REMOVE.tif FX FY CX CY K1 K2: a Remove render's samples against initUndistortRectifyMap's map, and remap's
// own samples (the coords chart remapped through that map) against the map.
int remap(char** argv) {
    cv::Size size;
    const std::vector<Sample> s = samples(argv[2], &size);
    const cv::Matx33d k = camera(arg(argv, 3), arg(argv, 4), arg(argv, 5), arg(argv, 6));
    const std::vector<double> dist{arg(argv, 7), arg(argv, 8), 0, 0, 0};
    cv::Mat mapX, mapY;
    cv::initUndistortRectifyMap(k, dist, cv::noArray(), k, size, CV_32FC1, mapX, mapY);
    cv::Mat chart(size, CV_32FC2);
    for (int r = 0; r < size.height; ++r)
        for (int c = 0; c < size.width; ++c) chart.at<cv::Vec2f>(r, c) = cv::Vec2f(float(c), float(r));
    cv::Mat remapped;
    cv::remap(chart, remapped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(-1e9, -1e9));
    double worstLens = 0, worstRemap = 0;
    for (const Sample& p : s) {
        const int c = int(p.ox), r = int(p.oy);
        const cv::Point2d map(mapX.at<float>(r, c), mapY.at<float>(r, c));
        worstLens = std::max(worstLens, cv::norm(cv::Point2d(p.ix - 0.5, p.iy - 0.5) - map));
        const cv::Vec2f got = remapped.at<cv::Vec2f>(r, c);
        if (got[0] > -1.0f) worstRemap = std::max(worstRemap, cv::norm(cv::Point2d(got[0], got[1]) - map));
    }
    std::printf("%zu pixels: lenshost differs from initUndistortRectifyMap by up to %.2g px, remap by %.4f px\n",
                s.size(), worstLens, worstRemap);
    return 0;
}

// formula RENDER.tif OPERATION TYPE F FBW FBH K1 K2 CXX CXY CYX CYY: how far a render's samples miss the page's
// formula, evaluated in double, along either axis (as tests/docs/lens_models_documented.sh measures); the lens
// centre in the middle of the frame, "Comp size".
int formula(char** argv) {
    cv::Size size;
    const std::vector<Sample> s = samples(argv[2], &size);
    const std::string op = argv[3], type = argv[4];
    const double f = arg(argv, 5), k1 = arg(argv, 8), k2 = arg(argv, 9);
    const double cxx = arg(argv, 10), cxy = arg(argv, 11), cyx = arg(argv, 12), cyy = arg(argv, 13);
    const double fx = f * size.width / arg(argv, 6), fy = f * size.height / arg(argv, 7);
    const double x0 = 0.5 * size.width, y0 = 0.5 * size.height;
    double worst = 0;
    for (const Sample& p : s) {
        const bool apply = op == "Apply";
        const double dx = ((apply ? p.ox : p.ix) - x0) / fx, dy = ((apply ? p.oy : p.iy) - y0) / fy;
        const double ux = ((apply ? p.ix : p.ox) - x0) / fx, uy = ((apply ? p.iy : p.oy) - y0) / fy;
        const double ru2 = ux * ux + uy * uy, rd2 = dx * dx + dy * dy;
        if (ru2 < 1e-12 || rd2 < 1e-12) continue;
        double ex, ey; // the formula's side minus the render's, in pixels
        if (type == "1-Parameter Inv") {
            const double g = 1 + k1 * rd2;
            ex = (dx * g - ux) * fx, ey = (dy * g - uy) * fy;
        } else if (type == "Anamorphic") {
            ex = (ux * (1 + cxx * ux * ux + cxy * uy * uy) - dx) * fx;
            ey = (uy * (1 + cyx * ux * ux + cyy * uy * uy) - dy) * fy;
        } else {
            const double g = 1 + k1 * ru2 + k2 * ru2 * ru2;
            ex = (ux * g - dx) * fx, ey = (uy * g - dy) * fy;
        }
        worst = std::max({worst, std::fabs(ex), std::fabs(ey)});
    }
    std::printf("%.3g px over %zu pixels\n", worst, s.size());
    return 0;
}

// diff16 A.png B.png: the largest difference of a channel, of 65,535, over the pixels both files hold opaque.
int diff16(char** argv) {
    const cv::Mat a = cv::imread(argv[2], cv::IMREAD_UNCHANGED), b = cv::imread(argv[3], cv::IMREAD_UNCHANGED);
    if (a.type() != CV_16UC4 || b.type() != CV_16UC4 || a.size() != b.size()) {
        std::fprintf(stderr, "diff16 takes two 16-bit RGBA files of one size\n");
        return 1;
    }
    int worst = 0;
    size_t compared = 0;
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            const cv::Vec4w p = a.at<cv::Vec4w>(r, c), q = b.at<cv::Vec4w>(r, c);
            if (p[3] != 65535 || q[3] != 65535) continue;
            ++compared;
            for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(int(p[ch]) - int(q[ch])));
        }
    std::printf("%d of 65535 over %zu pixels opaque in both\n", worst, compared);
    return 0;
}

// integer PLATE.png COORDS.tif RENDER.png: how an 8- or 16-bit render writes the value it interpolated. PLATE is
// the input at that depth, COORDS the coords chart rendered through the same lens (where each pixel sampled) and
// RENDER the plate rendered through it. For each colour value of a pixel opaque in RENDER whose sample lies between
// pixel centres: x, the plate's codes interpolated there in double, against the code written; the share written as
// trunc(v 2^n) with v = x / (2^n - 1) (the library's rule from float to integer) and as x rounded to nearest, and
// the mean of written - x over the values' thirds of the range.
int integer(char** argv) {
    const cv::Mat plate = cv::imread(argv[2], cv::IMREAD_UNCHANGED), render = cv::imread(argv[4], cv::IMREAD_UNCHANGED);
    cv::Size size;
    const std::vector<Sample> s = samples(argv[3], &size);
    const int depth = plate.depth();
    if ((depth != CV_8U && depth != CV_16U) || plate.channels() < 3 || render.depth() != depth ||
        render.channels() != 4 || plate.size() != size || render.size() != size) {
        std::fprintf(stderr, "integer takes an 8- or 16-bit plate and RGBA render of the coords render's size\n");
        return 1;
    }
    const double top = depth == CV_8U ? 255 : 65535;
    auto code = [&](const cv::Mat& m, int r, int c, int ch) {
        return depth == CV_8U ? double(m.ptr<uint8_t>(r)[c * m.channels() + ch])
                              : double(m.ptr<uint16_t>(r)[c * m.channels() + ch]);
    };
    size_t values = 0, truncated = 0, nearest = 0;
    double sum[3] = {0, 0, 0};
    size_t count[3] = {0, 0, 0};
    for (const Sample& p : s) {
        const int c = int(p.ox), r = int(p.oy);
        if (code(render, r, c, 3) != top) continue;
        const double x = p.ix - 0.5, y = p.iy - 0.5;
        const int i = int(std::floor(x)), j = int(std::floor(y));
        if (i < 0 || j < 0 || i + 1 >= size.width || j + 1 >= size.height) continue;
        const double tx = x - i, ty = y - j;
        for (int ch = 0; ch < 3; ++ch) {
            const double upper = code(plate, j, i, ch) + tx * (code(plate, j, i + 1, ch) - code(plate, j, i, ch));
            const double lower =
                code(plate, j + 1, i, ch) + tx * (code(plate, j + 1, i + 1, ch) - code(plate, j + 1, i, ch));
            const double interpolated = upper + ty * (lower - upper), written = code(render, r, c, ch);
            ++values;
            truncated += written == std::floor(interpolated / top * (top + 1));
            nearest += written == std::floor(interpolated + 0.5);
            const int third = std::min(2, int(3 * interpolated / top));
            sum[third] += written - interpolated;
            ++count[third];
        }
    }
    std::printf("%zu values: %.2f%% written as trunc(v 2^n), %.2f%% as rounded to nearest; written - interpolated "
                "on average %.3f, %.3f, %.3f codes over the range's thirds\n",
                values, 100.0 * truncated / std::max<size_t>(values, 1), 100.0 * nearest / std::max<size_t>(values, 1),
                sum[0] / std::max<size_t>(count[0], 1), sum[1] / std::max<size_t>(count[1], 1),
                sum[2] / std::max<size_t>(count[2], 1));
    return 0;
}

// kept PLATE RENDER: a render whose pixels each sample their own centre ("No distortion") against its plate, both
// 16-bit: how many colour values of the pixels opaque in RENDER were not written back as they were, by how much,
// and the plate's lowest and highest code among them.
int kept(char** argv) {
    const cv::Mat plate = cv::imread(argv[2], cv::IMREAD_UNCHANGED), render = cv::imread(argv[3], cv::IMREAD_UNCHANGED);
    if (plate.depth() != CV_16U || render.depth() != CV_16U || render.channels() != 4 ||
        plate.size() != render.size() || plate.channels() < 3) {
        std::fprintf(stderr, "kept takes a 16-bit plate and a 16-bit RGBA render of its size\n");
        return 1;
    }
    size_t values = 0, changed = 0;
    int lowest = 65536, highest = -1, least = 65536, most = -65536;
    for (int r = 0; r < plate.rows; ++r)
        for (int c = 0; c < plate.cols; ++c) {
            const uint16_t* q = render.ptr<uint16_t>(r) + 4 * c;
            if (q[3] != 65535) continue;
            const uint16_t* p = plate.ptr<uint16_t>(r) + plate.channels() * c;
            for (int ch = 0; ch < 3; ++ch, ++values) {
                if (p[ch] == q[ch]) continue;
                ++changed;
                lowest = std::min(lowest, int(p[ch])), highest = std::max(highest, int(p[ch]));
                least = std::min(least, int(q[ch]) - int(p[ch])), most = std::max(most, int(q[ch]) - int(p[ch]));
            }
        }
    if (changed == 0) std::printf("%zu values, all written back as they were\n", values);
    else
        std::printf("%zu values, %zu written otherwise, by %+d to %+d, plate codes %d to %d\n", values, changed, least,
                    most, lowest, highest);
    return 0;
}

// lost WRITTEN EXACT BITS: what writing to an integer file of BITS bits (from the 16-bit world) costs. WRITTEN is a
// 16-bit file of the pass's output, its codes in the top bits; EXACT the same pass rendered in floats. Over the
// colour values of the pixels EXACT holds opaque: written - exact in codes of BITS bits, on average over the range's
// thirds, and the share written lower.
int lost(char** argv) {
    const cv::Mat written = cv::imread(argv[2], cv::IMREAD_UNCHANGED);
    const cv::Mat exact = cv::imread(argv[3], cv::IMREAD_UNCHANGED);
    const int bits = int(arg(argv, 4));
    if (written.depth() != CV_16U || written.channels() < 3 || exact.type() != CV_32FC4 ||
        written.size() != exact.size() || bits < 1 || bits > 16) {
        std::fprintf(stderr, "lost takes a 16-bit file, a float RGBA file of its size and a bit count\n");
        return 1;
    }
    const double step = std::ldexp(1.0, 16 - bits);
    double sum[3] = {0, 0, 0};
    size_t count[3] = {0, 0, 0}, lower = 0, values = 0;
    for (int r = 0; r < exact.rows; ++r)
        for (int c = 0; c < exact.cols; ++c) {
            const cv::Vec4f e = exact.at<cv::Vec4f>(r, c);
            if (e[3] != 1.0f) continue;
            const uint16_t* w = written.ptr<uint16_t>(r) + written.channels() * c;
            for (int ch = 0; ch < 3; ++ch, ++values) {
                const double d = (w[ch] - double(e[ch]) * 65535) / step;
                const int third = std::min(2, std::max(0, int(3 * e[ch])));
                sum[third] += d, ++count[third], lower += d < 0;
            }
        }
    std::printf("%zu values, %.1f%% written lower; written - exact on average %.3f, %.3f, %.3f codes of %d bits "
                "over the range's thirds\n",
                values, 100.0 * lower / std::max<size_t>(values, 1), sum[0] / std::max<size_t>(count[0], 1),
                sum[1] / std::max<size_t>(count[1], 1), sum[2] / std::max<size_t>(count[2], 1), bits);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "corner" && argc == 13) return corner(argv);
    if (command == "undistort" && argc == 9) return undistort(argv);
    if (command == "remap" && argc == 9) return remap(argv);
    if (command == "formula" && argc == 14) return formula(argv);
    if (command == "diff16" && argc == 4) return diff16(argv);
    if (command == "integer" && argc == 5) return integer(argv);
    if (command == "kept" && argc == 4) return kept(argv);
    if (command == "lost" && argc == 5) return lost(argv);
    std::fprintf(stderr,
                 "usage: lens_measure corner|undistort|remap|formula|diff16|integer|kept|lost ... (see the source)\n");
    return 64;
}
