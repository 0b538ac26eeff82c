// lenshost's options and help text.
#include "host/lenshost_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/picture.h"
#include "host/plate_file.h"
#include "host/quoted_name.h"

namespace hostsim {

namespace {

// Takes the text only as a whole: a decimal number from lo to hi with nothing after it. strtol
// skips leading white space and takes a sign, so " 7" and "+7" pass while "7x" fails. The value is
// written only on success, and lo and hi must lie within 32 bits because the result is narrowed
// without another check.
bool parseInt(const std::string& text, long lo, long hi, int32_t* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE from an earlier call
    // would refuse a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The ERANGE test matters where long has 32 bits: an overflow comes back clamped to the
    // largest long, which the full 32-bit bounds used by parseRatio would accept.
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    *value = int32_t(v);
    return true;
}

// Splits at the first separator, so "1920x1080" gives 1920 and 1080, and "1x2x3" fails because
// "2x3" is no number. The first result may already be written when the second half fails, so the
// outputs count only on true.
bool parsePair(const std::string& text, char separator, int32_t* a, int32_t* b, long lo, long hi) {
    const size_t at = text.find(separator);
    return at != std::string::npos && parseInt(text.substr(0, at), lo, hi, a) &&
           parseInt(text.substr(at + 1), lo, hi, b);
}

// The slash is required: "1/2" gives 1 and 2, a plain "2" is refused. As in parsePair, the
// numerator may have changed when the denominator fails.
bool parseRatio(const std::string& text, EH_Ratio* ratio) {
    // Any 32-bit numerator and denominator: refusing zero or negative factors is the effect's job.
    const size_t at = text.find('/');
    return at != std::string::npos && parseInt(text.substr(0, at), INT32_MIN, INT32_MAX, &ratio->num) &&
           parseInt(text.substr(at + 1), INT32_MIN, INT32_MAX, &ratio->den);
}

// Options that take no value.
bool isFlag(const std::string& a) {
    // This list must match the flag assignments in parseLenshostOptions. A flag set there but
    // absent here would go on to the lookup of valued options and be refused as unknown.
    for (const char* flag : {"--about", "--list", "--help", "-h", "--version", "--quiet", "--verbose"})
        if (a == flag) return true;
    return false;
}

// Itself a multiple of 4, so the limit can be reached. The --pad error is built from it, but the
// help spells the number out and must be changed with it.
constexpr long kMaxPadding = 1 << 20;

// Words in lines of up to `width` columns, the lines after the first indented by `indent` (the first line's
// indent is the caller's).
std::string wrappedText(const std::string& words, size_t indent, size_t width) {
    // Finished lines collect in lines, while line holds the one being filled and column says where
    // it ends, indent included.
    std::string lines, line;
    size_t column = indent;
    for (size_t at = 0; at < words.size();) {
        // For the last word find returns npos, and the min turns that into the text's length, so
        // the step past the word ends the loop. Without it, npos + 1 would wrap to 0 and the loop
        // would start over forever.
        const size_t end = std::min(words.find(' ', at), words.size());
        const std::string word = words.substr(at, end - at);
        // The 1 is the space before the word. At width 84 and column 80, a word of three letters
        // ends at 84 and stays, one of four would end at 85 and starts a new line. A word too long
        // for any line still gets one of its own, since an empty line is never broken.
        if (!line.empty() && column + 1 + word.size() > width) {
            lines += line + "\n" + std::string(indent, ' ');
            line.clear();
            column = indent;
        }
        // Must come before the word is appended: whether line is still empty decides if a space is
        // counted.
        column += (line.empty() ? 0 : 1) + word.size();
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    // The last line carries no newline, so callers add whatever should follow it.
    return lines + line;
}

// Names separated by commas, in lines indented to the help's second column.
std::string wrappedList(const std::vector<std::string>& names) {
    std::string words;
    // The comma belongs to the name before it, so a line can break after a comma but never before
    // one.
    for (size_t n = 0; n < names.size(); ++n) words += names[n] + (n + 1 < names.size() ? ", " : "");
    // wrappedText leaves the first line's indent to its caller, and a list starts on a fresh line
    // of the help, hence the 21 spaces here.
    return std::string(21, ' ') + wrappedText(words, 21, 84);
}

// How a lens calibrated with OpenCV is set. docs/lenshost.md gives the same table with the reason for each value.
struct RecipeLine {
    const char* parameter;
    const char* value;
};
// Put into the help's formulas, these give back OpenCV's focal lengths: fx * W / W = fx, and fx *
// H / (H * fx / fy) = fy. OpenCV counts from the centre of the first pixel and the layer from its
// corner, hence the 0.5: cx = 959.5 at W = 1920 gives 960 / 1920 = 0.5. "Comp size" keeps
// FocalDistance from being rescaled by the footage size.
const RecipeLine kFromOpenCv[] = {
    {"Type", "2-Parameter (1-Parameter where k2 = 0)"},
    {"RadialK1", "k1"},
    {"RadialK2", "k2"},
    {"FocalDistance", "fx"},
    {"FilmBackWidth", "W"},
    {"FilmBackHeight", "H * fx / fy"},
    {"ImageCentreX", "(cx + 0.5) / W"},
    {"ImageCentreY", "(cy + 0.5) / H"},
    {"Size mode", "Comp size"},
    {"Operation", "Remove distortion to straighten a plate (OpenCV's undistort), Apply distortion to bend a "
                  "clean render to match the plate"},
};

} // namespace

// Also the head of lenshostHelp. The lines are written by hand, so a new option has to be added
// here, in the help and in the parser.
std::string lenshostUsage() {
    return "usage: lenshost [--chart grid|smooth|coords [--size WxH] | --input FILE] [--depth 8|16|32]\n"
           "                [--set NAME=VALUE]... [--downsample N/D[,N/D]] [--origin X,Y] [--pad BYTES]\n"
           "                [--frames N] [--threads N] [--fail KNOB:N:CODE | KNOB:every:CODE]...\n"
           "                [--output FILE [--bits N]] [--save-input FILE] [--module PATH] [--quiet] [--verbose]\n"
           "       lenshost --list | --about | --version | --help\n";
}

// Knob names, file extensions and sample sizes are fetched from the code that defines them, so the
// help follows when those lists change. The rest is fixed text.
std::string lenshostHelp() {
    std::vector<std::string> knobNames;
    // Relies on the knobs being numbered from 0 without gaps up to kKnobCount.
    for (int k = 0; k < kKnobCount; ++k) knobNames.push_back(knobName(Knob(k)));
    const std::string knobs = wrappedList(knobNames);
    const std::string extensionLines = wrappedList(outputExtensions()) + ";\n";
    // No leading indent here, unlike the lists: the text follows "--bits N" on the same line,
    // which already fills the first 21 columns.
    const std::string bitsLines = wrappedText(
        "bits of each sample the --output file holds, where its writer takes them (32: float): " +
            sampleBitSizesText() +
            "; the plate's channels, RGB or RGBA (CIN: RGB). A chain that ends at 10 bits: every pass that "
            "another follows at 16 bits or float (--bits 16, or --depth 32 --bits 32, to .tif), the last with "
            "--bits 10 (to .dpx)",
        21, 106);
    // The 7.2e-4 quoted for the default footage size is (1 / 1920 + 1 / 1080) / 2, about 0.000723.
    // Defaults and ranges named in the text are typed in, apart from the pixel limit, and must be
    // kept in step with LenshostOptions and the parser.
    std::string text = lenshostUsage() +
        "\n"
        "Runs the lens effect the way a compositing host does, on a built-in chart or a picture file, checks every\n"
        "suite, handle, parameter and guard byte the effect touches, and writes the result.\n"
        "\n"
        "  --chart NAME       render a built-in chart: grid (lines and circles), smooth (slow sinusoids) or\n"
        "                     coords (float only: red and green hold the pixel's centre, c + 0.5 and r + 0.5\n"
        "                     for column c and row r); grid by default\n"
        "  --size WxH         the chart's size (1920x1080 by default), of up to " +
        std::to_string(kLargestPicturePixels) + " pixels once downsampled;\n"
        "                     not with --input\n"
        "  --input FILE       render a picture file (a regular file, not a pipe or device): DPX, Cineon, SGI,\n"
        "                     Targa, PPM, PGM, PBM, TIFF, JPEG or PNG, found by its content\n"
        "  --depth 8|16|32    bits per channel of the host's worlds (32: float); by default the input's own\n"
        "                     (10-bit files as 16, code 1023 as 65535; 1-bit files as 8), 8 for the grid and\n"
        "                     smooth charts, 32 for coords\n"
        "  --set NAME=VALUE   set a parameter (--list shows them); menus take an item's text or its position\n"
        "  --downsample N/D[,N/D]\n"
        "                     render at a fraction of the layer's size (the same for y when one is given)\n"
        "  --origin X,Y       place of the input world's first pixel in the layer, which keeps the input's size:\n"
        "                     what falls outside it is left transparent (for overscan, pad the plate)\n"
        "  --pad BYTES        bytes added to every row of both worlds: a multiple of 4 from 0 to 1048576\n"
        "  --frames N         render N frames (times 0 .. N-1) of the one plate through the same worlds; the\n"
        "                     last is written. One plate per call: --input and --output take names as given\n"
        "                     (%04d is not expanded); a sequence takes a shell loop, one call a frame\n"
        "  --threads N        render frames on N threads at once (one pair of worlds each)\n"
        "  --fail SPEC        make a host callback fail: KNOB:N:CODE fails its Nth call, KNOB:every:CODE every\n"
        "                     call, with CODE (0: no error and no result). Knobs:\n" +
        knobs +
        "\n"
        "  --output FILE      write the last frame; the format is the extension's, in any case:\n" +
        extensionLines +
        "                     a plate of the same format gives its bit size and channels (a 10-bit DPX\n"
        "                     plate a 10-bit DPX), else the worlds' depth where the writer takes it, the\n"
        "                     nearest else; or --bits (values a file of integer samples cannot hold are\n"
        "                     clamped, with a warning). An existing file is replaced only once the new one\n"
        "                     is whole.\n"
        "  --bits N           " + bitsLines + "\n"
        "  --save-input FILE  write the input world as PNG, PPM or PGM (the host's own writer), of 8 or 16 bits\n"
        "                     (float worlds as 16)\n"
        "  --module PATH      the effect module (tervoLens.pipl must lie beside it)\n"
        "  --list             list the effect's parameters with kind, default, range and menu items\n"
        "  --about            print the effect's about text; --version prints its version\n"
        "  --quiet            no progress lines; --verbose adds the image library's trace to file errors\n"
        "  --help, -h         this text\n"
        "\n"
        "Exit status: 0 every frame rendered and written; 1 a frame was not rendered or a file could not be\n"
        "read or written; 2 the effect left host resources unbalanced; 3 not enough memory; 64 a bad command line.\n"
        "\n"
        "Lens models, u in the ideal picture and d in the lens's, K1 and K2 being RadialK1 and RadialK2. x, y\n"
        "and r are the offset and distance from the lens centre in focal lengths: a pixels right and b down give\n"
        "x = a / fx and y = b / fy, with fx = FocalDistance * W / FilmBackWidth and fy = FocalDistance * H /\n"
        "FilmBackHeight for a W x H layer under Size mode \"Comp size\". Under \"Footage size\" (the default)\n"
        "FocalDistance is first multiplied by (Footage width / W + Footage height / H) / 2, so that the lens keeps\n"
        "the footage's scale on a layer padded by one ratio on both sides (overscan), though its centre must still\n"
        "move with the padding; padded by two ratios it keeps neither (lenshost warns). At the default footage\n"
        "size of 1 x 1 the factor is 7.2e-4 on a 1920x1080 layer. --downsample scales fx, fy and the frame alike.\n"
        "  1-Parameter      r_d = r_u * (1 + K1 * r_u^2)                  K1 < 0: barrel\n"
        "  2-Parameter      r_d = r_u * (1 + K1 * r_u^2 + K2 * r_u^4)     K1 < 0: barrel\n"
        "  1-Parameter Inv  r_u = r_d * (1 + K1 * r_d^2)                  K1 > 0: barrel\n"
        "  Anamorphic       x_d = x_u * (1 + CXX * x_u^2 + CXY * y_u^2)\n"
        "                   y_d = y_u * (1 + CYX * x_u^2 + CYY * y_u^2)\n"
        "Apply distortion moves a point of the ideal picture from u to d; Remove distortion moves it back.\n"
        "The lens centre is (ImageCentreX * W, ImageCentreY * H) from the layer's top-left corner. A coefficient\n"
        "the Type does not use changes nothing: lenshost warns of one that is set.\n"
        "\n"
        "From an OpenCV calibration of W x H frames (fx, fy, cx, cy in pixels; k1, k2), on a W x H layer:\n";
    for (const RecipeLine& line : kFromOpenCv) {
        std::string name = std::string("  ") + line.parameter;
        // Pads the name to column 18, where wrappedText assumes the value begins. "FilmBackHeight"
        // with its two leading spaces takes 16 columns and just fits with a gap of two; a longer
        // name would keep the gap but push its first line out of the column.
        name.resize(std::max<size_t>(name.size() + 2, 18), ' ');
        text += name + wrappedText(line.value, 18, 106) + "\n";
    }
    return text +
           "p1, p2 and k3 have no counterpart: calibrate with CALIB_FIX_K3 | CALIB_ZERO_TANGENT_DIST. Why each, and\n"
           "what to set on a larger layer (overscan): docs/lenshost.md, \"A lens calibrated with OpenCV\".\n";
}

std::string lenshostHelpEnd() {
    // The leading newline leaves a blank line after whatever was printed before, provided that
    // ended its own last line.
    return "\nThe reference, with the lens models, the files and what is refused: docs/lenshost.md in the source.\n";
}

// One pass from left to right that stops at the first refusal, leaving in the options whatever was
// set before it; they should be used only on true. Repeating --set or --fail adds an entry,
// repeating --bits, --output or --save-input is refused, and for the other valued options the last
// one wins.
bool parseLenshostOptions(int argc, char** argv, LenshostOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--about") o->about = true;
        else if (a == "--list") o->list = true;
        else if (a == "--help" || a == "-h") o->help = true;
        else if (a == "--version") o->version = true;
        else if (a == "--quiet") o->quiet = true;
        else if (a == "--verbose") o->verbose = true;
        // Flags are finished here. They are not in the list of valued options below and would be
        // refused there.
        if (isFlag(a)) continue;
        // Each name needs a branch in the chain further down: one without it would have its value
        // read and silently dropped.
        static const char* const kValued[] = {"--module",  "--chart",      "--input",  "--size",       "--depth",
                                              "--set",     "--downsample", "--origin", "--pad",        "--frames",
                                              "--threads", "--fail",       "--output", "--save-input", "--bits"};
        bool known = false;
        for (const char* name : kValued) known = known || a == name;
        // Tested before the value, so a mistyped last option is reported as unknown and not as
        // lacking a value. A bare file name with no option before it ends here too.
        if (!known) {
            *error = "unknown option \"" + a + "\" (lenshost --help lists them)";
            return false;
        }
        if (i + 1 >= argc) {
            *error = a + " needs a value";
            return false;
        }
        const std::string v = argv[++i];
        // Catches a forgotten value: "--output --quiet" would otherwise write a file named
        // "--quiet". A single dash is let through, since "--origin -5,10" needs it.
        if (v.rfind("--", 0) == 0 || v == "-h") {
            *error = a + " needs a value, not the option " + v;
            return false;
        }
        // An empty value would pass for "not given": no output written, the chart rendered in place of a file.
        if (v.empty()) {
            *error = a + " needs a value, not an empty one";
            return false;
        }
        if (a == "--module") o->module = v;
        else if (a == "--chart") o->chart = v, o->chartGiven = true;
        else if (a == "--input") o->input = v;
        else if (a == "--size") {
            // Bounds each side only; the product of the two is not checked here. The x must be
            // lower case.
            if (!parsePair(v, 'x', &o->width, &o->height, 1, 1 << 20)) {
                *error = "--size takes WxH, each from 1 to 1048576";
                return false;
            }
            // Recorded apart from the numbers, because a size equal to the default must still
            // clash with --input.
            o->sizeGiven = true;
        } else if (a == "--depth") {
            // Compared as text, so "08" or "+8" is refused and atoi below cannot fail.
            if (v != "8" && v != "16" && v != "32") {
                *error = "--depth takes 8, 16 or 32";
                return false;
            }
            o->depth = std::atoi(v.c_str());
        } else if (a == "--bits") {
            // One output, one bit size: a second would leave the first unused without a word.
            if (o->bits != 0) {
                *error = "--bits given twice: " + std::to_string(o->bits) + " and " + v;
                return false;
            }
            // The lower bound of 1 keeps 0 free to mean "not given", which the test for a repeat
            // and the check after the loop rely on.
            if (!parseInt(v, 1, 32, &o->bits)) {
                *error = "--bits takes a number of bits from 1 to 32, such as 8, 10, 16 or 32";
                return false;
            }
        } else if (a == "--set") {
            // Splits at the first equals sign, so the value may contain more of them. "NAME=" is
            // accepted with an empty value, "=5" is refused for want of a name.
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                *error = "--set takes NAME=VALUE";
                return false;
            }
            o->sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--downsample") {
            const size_t comma = v.find(',');
            // Without a comma the whole text is read twice: "1/2" sets both ratios to 1/2, while
            // "1/2,1/3" sets x to 1/2 and y to 1/3. A third ratio fails, as "3,1/4" is no
            // denominator.
            if (!parseRatio(v.substr(0, comma), &o->dsx) ||
                !parseRatio(comma == std::string::npos ? v : v.substr(comma + 1), &o->dsy)) {
                *error = "--downsample takes N/D or N/D,N/D (32-bit whole numbers)";
                return false;
            }
        } else if (a == "--origin") {
            if (!parsePair(v, ',', &o->originX, &o->originY, -1000000, 1000000)) {
                *error = "--origin takes X,Y, each from -1000000 to 1000000";
                return false;
            }
        } else if (a == "--pad") {
            // The remainder is looked at only once the parse has succeeded. 6 is within the range
            // but leaves 2, so it is refused.
            if (!parseInt(v, 0, kMaxPadding, &o->padding) || o->padding % 4) {
                *error = "--pad takes a multiple of 4 from 0 to " + std::to_string(kMaxPadding);
                return false;
            }
        } else if (a == "--frames") {
            if (!parseInt(v, 1, 100000, &o->frames)) {
                *error = "--frames takes a count from 1 to 100000";
                return false;
            }
        } else if (a == "--threads") {
            if (!parseInt(v, 1, 256, &o->threads)) {
                *error = "--threads takes a count from 1 to 256";
                return false;
            }
        } else if (a == "--fail") {
            FaultSpec spec;
            // No message is set here: parseFaultSpec is handed the error string for its own.
            if (!parseFaultSpec(v, &spec, error)) return false;
            o->faults.push_back(spec);
        } else if (a == "--output" || a == "--save-input") {
            // One file each: a second name would leave the first unwritten without a word.
            std::string& name = a == "--output" ? o->output : o->saveInput;
            // An empty name can stand for "not given yet" because empty values were refused above.
            // Giving the same name twice is refused as well.
            if (!name.empty()) {
                *error = "multiple output files specified: " + a + " " + quotedName(name) + " and " + a + " " +
                         quotedName(v);
                return false;
            }
            name = v;
        }
    }
    // Checked after the loop, since --output may come before or after --bits.
    if (o->bits != 0 && o->output.empty()) {
        *error = "--bits sets the samples of the --output file, and no --output is given";
        return false;
    }
    // Also independent of the order given. When both --size and --chart were used, the message
    // names --size.
    if (!o->input.empty() && (o->sizeGiven || o->chartGiven)) {
        *error = std::string(o->sizeGiven ? "--size" : "--chart") +
                 " makes a chart and cannot be used with --input (the picture keeps its own size)";
        return false;
    }
    return true;
}

} // namespace hostsim
