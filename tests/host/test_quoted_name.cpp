// File names in lenshost's words: one holding a control character is quoted as coreutils' ls and cp quote it
// (shell-escape), so that every message and every written name stays one line; any other name is left as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "host/quoted_name.h"
#include "tests/host/lenshost_runner.h"

// Checks the quoting of names first by itself, against fixed strings and against bash, then
// through whole runs of lenshost. The runs use names with real newlines and tabs for plates,
// outputs, the module and its property list, and compare exit status and text. Each test works in
// a scratch folder of its own, and the last one needs ImageMagick and tiffcp to make its plates.
TEST(QuotedName, ControlCharactersAreQuotedAsCoreutilsQuotesThem) {
    // Printable stretches go in '...' and neighbouring control characters share one $'...', so
    // "a\n\nb" gives 'a'$'\n\n''b'. A control character without a letter escape is written as
    // three octal digits (0x7f is \177). A single quote cannot stand inside '...', so the quotes
    // close, \' follows, and they open again.
    const struct {
        std::string name, shown;
    } kCases[] = {
        {"out.png", "out.png"},
        {"it's a name.png", "it's a name.png"}, // no control character: as it is
        {"a\nb.png", "'a'$'\\n''b.png'"},
        {"a\n\nb", "'a'$'\\n\\n''b'"},
        {"it's\t.png", "'it'\\''s'$'\\t''.png'"},
        {std::string("\x01x", 2), "$'\\001''x'"},
        {"x\x7f", "'x'$'\\177'"},
        {"\r'\a", "$'\\r'\\'$'\\a'"},
        {"d\xc3\xa9j\xc3\xa0\n", "'d\xc3\xa9j\xc3\xa0'$'\\n'"}, // UTF-8 letters stay in the quotes
    };
    for (const auto& c : kCases) EXPECT_EQ(hostsim::quotedName(c.name), c.shown) << c.shown;
    // What bash makes of a quoted name is the name.
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    for (const auto& c : kCases) {
        // A name shown as it is was not made for a shell: the apostrophe in "it's a name.png"
        // would open a quote that bash never sees closed.
        if (c.shown == c.name) continue;
        // The name goes into a script run by bash because $'...' is not understood by every sh.
        // printf %s adds no newline, so the output can be compared with the name exactly.
        putFile(scratch.path + "/say", "printf %s " + hostsim::quotedName(c.name));
        EXPECT_EQ(capture("bash " + scratch.path + "/say"), c.name) << c.shown;
    }
}

// lenshost's list of the files it wrote, and its words about them, keep a line each.
TEST(QuotedName, LenshostNamesTheFilesItWritesOneALine) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    // The run changes to the scratch folder first, so names are given and reported without a path.
    // LENSHOST and the module would no longer be found there if their paths were relative.
    const std::string run = "cd " + scratch.path + " && " + LENSHOST + " --module " + TERVO_LENS_MODULE +
                            " --quiet --chart grid --size 16x16 --set FilmBackWidth=36 --set FilmBackHeight=24 ";
    // The shell's printf turns \n and \t into the real characters. Command substitution strips
    // newlines at the end alone, so one in the middle survives, and the double quotes keep the
    // name a single argument.
    const Outcome written =
        runCommand(run + "--save-input \"$(printf 'in\\nput.png')\" --output \"$(printf 'out\\tput.png')\"");
    EXPECT_EQ(written.status, 0) << written.output;
    EXPECT_EQ(written.output, "'in'$'\\n''put.png'\n'out'$'\\t''put.png'\n");
    // od shows the raw bytes of the listing, so the names on disk are seen to hold the real
    // characters and not their quoted form. Comparing the whole listing also shows that no other
    // file was left.
    EXPECT_EQ(capture("ls -A " + scratch.path + " | od -An -c | tr -s ' '"),
              capture("printf 'in\\nput.png\\nout\\tput.png\\n' | od -An -c | tr -s ' '"));
    const Outcome refused = runCommand(run + "--output \"$(printf 'no\\nfolder/out.png')\"");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "lenshost: cannot write 'no'$'\\n''folder/out.png': the folder 'no'$'\\n''folder' does "
                              "not exist\n");
}

// Every message about a file names it as ls quotes it: the read verdicts on a plate, the host's own reader's, and the
// refusals of an output. Each run's words are whole lines, the last one the reason.
TEST(QuotedName, EveryMessageAboutAFileKeepsItsNameOnOneLine) {
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path.empty());
    const std::string s = scratch.path + "/";
    const std::string colours = "convert-im6.q16 -size 64x48 gradient:red-blue -depth 8 ";
    // The commands are chained with &&, so a missing tool or a failed conversion stops the test
    // here and not later as a puzzling verdict on a plate.
    ASSERT_EQ(std::system(("cd " + s + " && " + colours + "colour.png && " + colours + "-depth 16 deep.ppm && " +
                           colours + "-compress None strips.tif && tiffcp -t -w 16 -l 16 strips.tif tiled.tif && "
                           "convert-im6.q16 -size 64x48 xc:orange -colorspace CMYK cmyk.jpg && "
                           "convert-im6.q16 -size 320x240 plasma:fractal -quality 90 full.jpg")
                              .c_str()),
              0);
    const std::string png = contents(s + "colour.png"), deep = contents(s + "deep.ppm");
    std::string crc = png;
    // 4 bytes skip the chunk's type and 16 more lead past the start of its data. The XOR is with a
    // nonzero value, so the byte is sure to change while the chunk's length stays right.
    crc[png.find("IDAT") + 20] ^= 0x5a;
    const std::string formats = "; lenshost reads PNG, PBM, PGM, PPM, TIFF, JPEG, DPX, CIN, SGI and TGA files";
    const struct {
        const char* name; // after "in\n"
        std::string bytes;
        std::string reason;
    } kPlates[] = {
        {"plain.pgm", "P2\n2 2\n255\n0 1\n2 3\n",
         "plain-text netpbm files (P1, P2, P3) are not supported (binary P4, P5 and P6 are)" + formats},
        {"cut.jpg", contents(s + "full.jpg").substr(0, 6000), "the file is truncated"},
        {"cut.png", png.substr(0, 100), "the file is truncated"},
        {"crc.png", crc, "the file is damaged"},
        {"header.ppm", "P6\n64 48\n255\n", "the file is truncated"},
        {"deep-cut.ppm", deep.substr(0, deep.size() - 100), "the file is truncated"}, // the host's own reader
        {"tiled.tif", contents(s + "tiled.tif"), "tiled TIFF files are not supported (strips are)"},
        {"head.tif", std::string("II*\0\10\0", 6), "the file is truncated"}, // libtiff names it in its note
        {"cmyk.jpg", contents(s + "cmyk.jpg"), "CMYK and YCCK JPEG files are not supported"},
        {"words.png", "no picture here, only words\n", "not an image file of a known format" + formats},
        {"short.png", "P7", "the file is 2 bytes long and begins with no known magic number (and a Targa header "
                            "takes 18 bytes)" + formats},
        {"empty.png", "", "the file is empty"},
    };
    const std::string run = "cd " + s + " && " + LENSHOST + " --module " + TERVO_LENS_MODULE +
                            " --quiet --set FilmBackWidth=36 --set FilmBackHeight=24 --set Type=1-Parameter "
                            "--set \"Size mode=Comp size\" ";
    // Besides failing, a run has to begin its lines with "lenshost: " and end with the expected
    // words. A raw newline in a name would leave a line beginning with, say, "cut.png", which the
    // prefix test catches.
    const auto check = [](const std::string& what, const Outcome& o, const std::string& last) {
        EXPECT_NE(o.status, 0) << what << ": " << o.output;
        for (size_t at = 0; at < o.output.size(); at = o.output.find('\n', at) + 1)
            EXPECT_EQ(o.output.compare(at, 10, "lenshost: "), 0) << what << ": a line split: " << o.output;
        // The sizes are compared first because the subtraction is unsigned: output shorter than
        // the expected words would wrap it to a huge offset.
        EXPECT_TRUE(o.output.size() >= last.size() &&
                    o.output.compare(o.output.size() - last.size(), last.size(), last) == 0)
            << what << ": " << o.output;
    };
    for (const auto& c : kPlates) {
        putFile(s + "in\n" + c.name, c.bytes);
        const std::string input = std::string("--input \"$(printf 'in\\n") + c.name + "')\" --output out.png";
        check(c.name, runCommand(run + input), std::string("lenshost: cannot read 'in'$'\\n''") + c.name + "': " +
                                                   c.reason + "\n");
        // The file libraries' notes and the library's trace (--verbose) name it as quoted too.
        const Outcome verbose = runCommand(run + "--verbose " + input);
        // The search is for the raw name's beginning, so it would also fail on a line that merely
        // ends in "in".
        EXPECT_EQ(verbose.output.find("in\n"), std::string::npos) << c.name << ": " << verbose.output;
    }
    const std::string extensions = "png, jpg, jpeg, tif, tiff, pgm, ppm, dpx, cin, sgi, iris, rgba, rgb, bw, tga or "
                                   "targa";
    // Each case is refused for a different reason. At 1/32 a 16x16 chart comes to less than one
    // pixel a side, hence 0x0; "pbm" is a known extension whose writer cannot take the picture;
    // and an extension that itself holds a newline is quoted like a name.
    const struct {
        const char* arguments;
        std::string last;
    } kOutputs[] = {
        {"--downsample 1/32 --output \"$(printf 'o\\nut.png')\"",
         "nothing written to 'o'$'\\n''ut.png': the rendered frame is 0x0 pixels"},
        {"--output \"$(printf 'o\\nut.xyz')\"",
         "cannot write 'o'$'\\n''ut.xyz': unknown output extension \"xyz\" (use " + extensions + ")"},
        {"--output \"$(printf 'out.p\\ng')\"",
         "cannot write 'out.p'$'\\n''g': unknown output extension 'p'$'\\n''g' (use " + extensions + ")"},
        {"--output \"$(printf 'o\\nut.pbm')\"",
         "cannot write 'o'$'\\n''ut.pbm': the PBM writer takes no RGBA or RGB picture of any depth"},
        {"--save-input \"$(printf 'o\\nut.png')\" --output \"$(printf 'o\\nut.png')\"",
         "--save-input 'o'$'\\n''ut.png' and --output 'o'$'\\n''ut.png' are the same file"},
    };
    for (const auto& c : kOutputs)
        check(c.arguments, runCommand(run + "--chart grid --size 16x16 " + c.arguments), "lenshost: " + c.last + "\n");
    // A file named "o\nut.png" would be listed as a line "o" and a line "ut.png", so grep ^o still
    // finds it. It would find out.png too, so this covers the plate runs as well.
    EXPECT_EQ(capture("cd " + s + " && ls -A | grep ^o | wc -l"), "0\n") << "nothing written";
    // The module and its property list.
    ASSERT_EQ(mkdir((s + "m\nx").c_str(), 0755), 0);
    putFile(s + "m\nx/bad.aex", "not a module");
    // A good list beside the bad module carries the host past the list and on to loading the
    // module, so that the loader's own message is the one tested.
    putFile(s + "m\nx/bad.pipl", contents(std::string(TERVO_LENS_MODULE).replace(
                                       std::string(TERVO_LENS_MODULE).rfind(".aex"), 4, ".pipl")));
    // The text ends right after the closing quote, so "/none.aex" added to it joins the same shell
    // word.
    const std::string module =
        "cd " + s + " && " + LENSHOST + " --chart grid --size 8x8 --module \"$(printf 'm\\nx')\"";
    check("no property list", runCommand(module + "/none.aex"),
          "lenshost: cannot open the property list 'm'$'\\n''x/none.pipl'\n");
    check("no module", runCommand(module + "/bad.aex"),
          "lenshost: cannot load the module: 'm'$'\\n''x/bad.aex': file too short\n");
}
