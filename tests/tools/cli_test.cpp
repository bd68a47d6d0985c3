// The zel tool end to end: real files through every command, file formats
// round-tripped, tiled runs equal to plain ones, and clean failures.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace zeltest;

// The static members are shared by the whole suite, which works in one folder filled by a single
// demo run. Tests take card.png and the gallery from there and add files of their own, so a new
// test needs names that don't overwrite those.
class Cli : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so a test run alone through a
    // filter still finds the demo's files.
    static void SetUpTestSuite() {
        // The process id keeps test processes running side by side out of each other's folder.
        dir_ = ::testing::TempDir() + "zel-cli-" + std::to_string(::getpid());
        // The demo writes the test card and runs every command over it.
        ToolRun r = zel("demo " + dir_);
        // The result is stored rather than asserted here, and DemoRunsEveryCommandAndWritesGallery
        // checks it. If the demo fails, other tests may fail too for want of card.png, so look at
        // that test first.
        demoStatus_ = r.status;
        demoOutput_ = r.output;
    }
    static std::string path(const std::string &name) { return dir_ + "/" + name; }

    // A PAM file of random samples, the format that holds every channel count.
    static std::string randomPam(const std::string &name, int w, int h, int channels, int maxval,
                                 unsigned seed) {
        // Indexed by channels - 1, so channels must be 1 to 4.
        static const char *types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary);
        // LosslessFormatsRoundTrip compares a file made here byte for byte with one the tool
        // wrote, so this header must keep the tool's own spelling, field order and line breaks.
        out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH " << channels << "\nMAXVAL "
            << maxval << "\nTUPLTYPE " << types[channels - 1] << "\nENDHDR\n";
        // The standard fixes the sequence of mt19937, so the same seed and shape give the same
        // file on every run.
        std::mt19937 rng(seed);
        // Netpbm stores a sample in two bytes once the maximum passes 255. Random bytes are valid
        // samples for 255 and 65535, where every bit pattern is in range; another maxval would
        // produce samples above it.
        int bytes = maxval > 255 ? 2 : 1;
        for (long i = 0; i < static_cast<long>(w) * h * channels * bytes; ++i)
            out.put(static_cast<char>(rng() & 255));
        // The stream closes as the function returns, so the data is flushed before the caller
        // starts the tool on the file.
        return p;
    }

    static std::string dir_;
    static int demoStatus_;
    static std::string demoOutput_;
};

std::string Cli::dir_;
int Cli::demoStatus_;
std::string Cli::demoOutput_;

TEST_F(Cli, DemoRunsEveryCommandAndWritesGallery) {
    ASSERT_EQ(demoStatus_, 0) << demoOutput_;
    EXPECT_NE(demoOutput_.find("0 failed"), std::string::npos) << demoOutput_;
    std::string page = slurp(path("index.html"));
    for (const char *file : {"blur-9x9.png", "resize-cubic.png", "decimate-super.png",
                             "warp-cubic-blend.png", "yuv2rgb.png", "decimate-blur.png"}) {
        EXPECT_TRUE(exists(path(file))) << file;
        EXPECT_NE(page.find(file), std::string::npos) << file;
    }
    // The decimations shown side by side differ (at 1/2 all would be nearest).
    EXPECT_NE(slurp(path("decimate-nn.png")), slurp(path("decimate-linear.png")));
    EXPECT_NE(slurp(path("decimate-linear.png")), slurp(path("decimate-cubic.png")));
    // The copy through the round mask is the card wherever the mask is lit
    // and black elsewhere, the mask whole inside the picture (it is
    // symmetric both ways and off at the edges).
    auto pixels = [&](const std::string &png) {
        // Converting to PPM turns the picture into raw RGB bytes that can be indexed directly. The
        // suffix is appended, giving card.png.ppm, so the gallery file stays untouched.
        EXPECT_EQ(zel("copy " + path(png) + " -o " + path(png + ".ppm")).status, 0);
        std::string s = slurp(path(png + ".ppm"));
        // Counting 640 * 480 * 3 = 921600 bytes back from the end skips the header whatever its
        // length. On a shorter file the unsigned difference wraps and substr throws, which fails
        // the test.
        return s.substr(s.size() - 640 * 480 * 3);
    };
    std::string card = pixels("card.png"), mask = pixels("mask.png"),
                copy = pixels("copy-mask.png");
    ASSERT_EQ(mask.size(), copy.size());
    // Looks at the first of the pixel's three bytes. Pixel (1, 2) starts at (2 * 640 + 1) * 3 =
    // 3843.
    auto lit = [&](int x, int y) { return mask[(static_cast<size_t>(y) * 640 + x) * 3] != 0; };
    int count = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            size_t i = (static_cast<size_t>(y) * 640 + x) * 3;
            count += lit(x, y);
            // An assertion that stops at the first wrong pixel, since a broken mask could
            // otherwise report up to 307200 of them.
            ASSERT_EQ(copy.substr(i, 3), lit(x, y) ? card.substr(i, 3) : std::string(3, '\0'))
                << x << "," << y;
            ASSERT_EQ(lit(x, y), lit(639 - x, y)) << x << "," << y;
            ASSERT_EQ(lit(x, y), lit(x, 479 - y)) << x << "," << y;
        }
    // Without this an entirely dark mask and a black copy would pass the loop above.
    EXPECT_GT(count, 0);
    // The middles of the left and top edges are enough: the symmetry checked above carries the
    // result over to (639, 240) and (320, 479).
    EXPECT_FALSE(lit(0, 240) || lit(320, 0));
    // Pictures are shown at their own size, not squeezed to a width.
    EXPECT_EQ(page.find("max-width:640px"), std::string::npos);
}

TEST_F(Cli, LosslessFormatsRoundTrip) {
    struct Case {
        int channels, maxval;
        const char *via;
    } cases[] = {{1, 255, "png"},   {2, 255, "png"},   {3, 255, "png"},   {4, 255, "png"},
                 {1, 65535, "png"}, {3, 65535, "png"}, {4, 65535, "png"}, {3, 255, "ppm"},
                 {1, 65535, "pgm"}, {4, 255, "pam"},   {2, 65535, "pam"}};
    unsigned seed = 1;
    for (const Case &c : cases) {
        // The tag ends in the format's extension, and the output name selects the format. For 3
        // channels through PNG the files are rt-3-255.png.pam, rt-3-255.png and
        // rt-3-255.png.back.pam.
        std::string tag = std::to_string(c.channels) + "-" + std::to_string(c.maxval) + "." + c.via;
        std::string src = randomPam("rt-" + tag + ".pam", 37, 11, c.channels, c.maxval, seed++);
        std::string mid = path("rt-" + tag), back = path("rt-" + tag + ".back.pam");
        ToolRun a = zel("copy " + src + " -o " + mid);
        ASSERT_EQ(a.status, 0) << tag << a.output;
        ToolRun b = zel("copy " + mid + " -o " + back);
        ASSERT_EQ(b.status, 0) << tag << b.output;
        // Whole files are compared, so size, channel count, maximum and tuple type have to survive
        // along with the samples.
        EXPECT_EQ(slurp(src), slurp(back)) << tag;
    }
}

TEST_F(Cli, NetpbmSamplesAreScaledToTheirMaximum) {
    // A maximum below 255 (or 65535) is stretched to the full range the
    // written files declare, and samples above it stop there.
    std::string src = path("max15.pgm"), out = path("max15-out.pgm");
    {
        // The temporary stream closes at the end of the statement, before the tool reads the file.
        // The explicit length of 4 is needed because the samples begin with a zero byte, which
        // would end a plain C string.
        std::ofstream(src, std::ios::binary) << "P5\n4 1\n15\n"
                                             << std::string("\x00\x07\x0f\x20", 4);
    }
    ASSERT_EQ(zel("copy " + src + " -o " + out).status, 0);
    // Each sample is multiplied by 255 / 15 = 17: 7 becomes 119 (0x77) and 15 becomes 255. The
    // last one, 0x20 = 32, is above the maximum and stops at 255.
    EXPECT_EQ(slurp(out), std::string("P5\n4 1\n255\n") + std::string("\x00\x77\xff\xff", 4));
    std::string wide = path("max1000.pgm"), wideOut = path("max1000-out.pgm");
    {
        // Two-byte samples, high byte first: 0x01f4 is 500 and 0x03e8 is 1000.
        std::ofstream(wide, std::ios::binary) << "P5\n2 1\n1000\n"
                                              << std::string("\x01\xf4\x03\xe8", 4);
    }
    ASSERT_EQ(zel("copy " + wide + " -o " + wideOut).status, 0);
    // 500 of 1000 is 32767.5 of 65535 and rounds up to 32768, written as 80 00.
    EXPECT_EQ(slurp(wideOut), std::string("P5\n2 1\n65535\n") + std::string("\x80\x00\xff\xff", 4));
}

TEST_F(Cli, FloatAndJpegFiles) {
    // PFM holds 32-bit floats; a copy through PFM keeps every bit.
    std::string pfm = path("f.pfm");
    {
        std::ofstream out(pfm, std::ios::binary);
        // PF means three channels, and a negative scale declares little-endian samples. The floats
        // below are written in the host's own byte order, so this header is right on a
        // little-endian machine.
        out << "PF\n5 3\n-1.0\n";
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-100.f, 100.f);
        for (int i = 0; i < 5 * 3 * 3; ++i) {
            float v = d(rng);
            out.write(reinterpret_cast<const char *>(&v), 4);
        }
    }
    ASSERT_EQ(zel("copy " + pfm + " -o " + path("f2.pfm")).status, 0);
    EXPECT_EQ(slurp(pfm), slurp(path("f2.pfm")));
    ToolRun info = zel("info " + path("f2.pfm"));
    EXPECT_NE(info.output.find("5 x 3, 3 channels, 32f"), std::string::npos) << info.output;

    // JPEG is lossy, so size, channel count and depth are checked instead of the samples.
    ASSERT_EQ(zel("copy " + path("card.png") + " -o " + path("card.jpg")).status, 0);
    ToolRun j = zel("info " + path("card.jpg"));
    EXPECT_EQ(j.status, 0);
    EXPECT_NE(j.output.find("640 x 480, 3 channels, 8u"), std::string::npos) << j.output;
}

TEST_F(Cli, ThreadCountsWriteTheSameFile) {
    const char *commands[] = {
        "blur --window 9x9 --border reflect",
        "resize --scale 5/3 --interp cubic",
        "decimate-blur --scale 1/2 --window 5x5 --interp linear",
        "warp --quad 60,40,600,10,560,470,20,420 --interp linear --blend",
    };
    int i = 0;
    for (const char *c : commands) {
        // The file arguments go between the command and its options, so the string is split at the
        // first space. The rest keeps its leading space: "blur" and " --window 9x9 --border
        // reflect".
        std::string args = std::string(c).substr(0, std::string(c).find(' '));
        std::string rest = std::string(c).substr(args.size());
        std::string one = path("one" + std::to_string(i) + ".png");
        ASSERT_EQ(zel(args + " " + path("card.png") + " -o " + one + rest + " --threads 1").status,
                  0)
            << c;
        for (const char *threads : {"2", "7", "16"}) {
            std::string many = path("many" + std::to_string(i) + "-" + threads + ".png");
            ToolRun r =
                zel(args + " " + path("card.png") + " -o " + many + rest + " --threads " + threads);
            ASSERT_EQ(r.status, 0) << c << r.output;
            // Comparing inside EXPECT_TRUE keeps the contents of two PNG files out of the failure
            // message.
            EXPECT_TRUE(slurp(one) == slurp(many)) << c << " --threads " << threads;
        }
        ++i;
    }
}

TEST_F(Cli, TiledRunsWriteTheSameFile) {
    const char *commands[] = {
        "copy --roi 13,7,300,200 --coi 2",
        "blur --window 7x5 --border replicate",
        "blur --window 4x4 --anchor 0,3 --border reflect",
        "decimate --scale 3/5 --interp linear",
        "decimate --scale 5/8 --interp super",
        "decimate --scale 7/9 --interp cubic",
        "resize --scale 7/4 --interp nn",
        "resize --scale 5/3 --interp cubic",
        "resize --size 301x217 --interp linear",
        "decimate-blur --scale 1/2 --window 5x5 --interp linear",
        "warp --quad 60,40,600,10,560,470,20,420 --interp linear",
        "warp --quad 100,100,500,60,600,400,40,460 --inverse --interp cubic",
        "warp --matrix 0.9,0.15,20,-0.1,0.95,40,0.0002,0.0001,1 --interp nn",
    };
    int i = 0;
    for (const char *c : commands) {
        for (const char *tiles : {"8x8", "64x32", "128x128"}) {
            // The counter advances for each pair of command and tile size, so each pair has its
            // own two files and a failing pair can still be inspected afterwards.
            std::string plain = path("plain" + std::to_string(i) + ".png");
            std::string tiled = path("tiled" + std::to_string(i) + ".png");
            std::string args = std::string(c).substr(0, std::string(c).find(' '));
            std::string rest = std::string(c).substr(args.size());
            ToolRun a = zel(args + " " + path("card.png") + " -o " + plain + rest);
            ASSERT_EQ(a.status, 0) << c << a.output;
            ToolRun b =
                zel(args + " " + path("card.png") + " -o " + tiled + rest + " --tiles " + tiles);
            ASSERT_EQ(b.status, 0) << c << b.output;
            EXPECT_TRUE(slurp(plain) == slurp(tiled)) << c << " --tiles " << tiles;
            ++i;
        }
    }
    // Kept out of the table because it reads card-yuv.ppm instead of card.png.
    ToolRun a = zel("yuv2rgb " + path("card-yuv.ppm") + " -o " + path("y-plain.png"));
    ToolRun b =
        zel("yuv2rgb " + path("card-yuv.ppm") + " -o " + path("y-tiled.png") + " --tiles 64x64");
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_TRUE(slurp(path("y-plain.png")) == slurp(path("y-tiled.png")));
}

TEST_F(Cli, PlanarProcessingMatchesPixelOrder) {
    for (const char *c : {"blur --window 5x5", "resize --scale 3/2 --interp linear"}) {
        std::string cmd = std::string(c), name = cmd.substr(0, cmd.find(' '));
        std::string rest = cmd.substr(name.size());
        // Both commands reuse px.png and pl.png. Asserting on the status ends the test when a run
        // fails, so files left by the first command aren't compared for the second.
        ASSERT_EQ(zel(name + " " + path("card.png") + " -o " + path("px.png") + rest).status, 0);
        ASSERT_EQ(zel(name + " " + path("card.png") + " -o " + path("pl.png") + rest + " --planar")
                      .status,
                  0);
        EXPECT_TRUE(slurp(path("px.png")) == slurp(path("pl.png"))) << c;
    }
}

TEST_F(Cli, BatchWritesEveryFileIntoTheFolder) {
    std::string a = randomPam("ba.pam", 20, 10, 3, 255, 1),
                b = randomPam("bb.pam", 9, 30, 1, 255, 2);
    // Nothing in the test creates the batch folder, so the run itself has to. The two inputs
    // differ in size and channel count.
    ToolRun r = zel("blur " + a + " " + b + " -o " + path("batch") + "/ --window 3x3 --threads 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(exists(path("batch/ba.pam")));
    EXPECT_TRUE(exists(path("batch/bb.pam")));
    EXPECT_NE(r.output.find("2 of 2 files done, 0 failed"), std::string::npos) << r.output;
}

TEST_F(Cli, BatchRefusesTwoInputsWritingOneFile) {
    // Two threads would write the same file at once.
    ASSERT_EQ(system(("mkdir -p " + path("da") + " " + path("db")).c_str()), 0);
    std::string a = randomPam("da/same.pam", 20, 10, 3, 255, 3);
    std::string b = randomPam("db/same.pam", 9, 30, 1, 255, 4);
    // Outputs keep the input's base name, so both inputs map to dup/same.pam although they come
    // from different folders.
    ToolRun r = zel("copy " + a + " " + b + " -o " + path("dup") + "/ --threads 2");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("both write"), std::string::npos) << r.output;
    // The clash has to be found before any work starts, so not even the first input is written.
    EXPECT_FALSE(exists(path("dup/same.pam")));
}

TEST_F(Cli, FailuresAreClearAndLeaveNoOutput) {
    std::string junk = path("junk.png");
    { std::ofstream(junk, std::ios::binary) << "this is not an image"; }
    std::string truncated = path("trunc.png");
    {
        // The first third still holds the PNG signature, so the file is recognised as PNG and
        // fails while decoding. junk.png has no signature and is refused as an unsupported format
        // despite its extension.
        std::string card = slurp(path("card.png"));
        std::ofstream(truncated, std::ios::binary) << card.substr(0, card.size() / 3);
    }
    std::string hugePnm = path("huge.ppm");
    { std::ofstream(hugePnm, std::ios::binary) << "P6\n99999 99999\n255\n"; }
    // A JPEG cut short: the decoder would fill the missing rows with grey.
    std::string jpeg = path("whole.jpg"), cutJpeg = path("cut.jpg");
    ASSERT_EQ(zel("copy " + path("card.png") + " -o " + jpeg).status, 0);
    {
        std::string whole = slurp(jpeg);
        std::ofstream(cutJpeg, std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    // A PFM scale of zero or not a number says neither byte order.
    std::string zeroScale = path("zero-scale.pfm"), nanScale = path("nan-scale.pfm");
    {
        // Eight bytes are exactly the two floats of a 2 x 1 one-channel picture, which leaves the
        // scale as the only thing wrong with the file.
        std::ofstream(zeroScale, std::ios::binary) << "Pf\n2 1\n0\n" << std::string(8, '\0');
        std::ofstream(nanScale, std::ios::binary) << "Pf\n2 1\nnan\n" << std::string(8, '\0');
    }
    struct Case {
        std::string args;
        // 2 stands for a command line that is wrong in itself, 1 for a failure that depends on the
        // files or comes from the library. Channel 9 gives 1 because it is wrong only for an image
        // with 3 channels.
        int status;
        const char *message;
    } cases[] = {
        {"copy " + cutJpeg + " -o " + path("x.png"), 1, "bad JPEG file"},
        {"copy " + zeroScale + " -o " + path("x.png"), 1, "bad PFM header"},
        {"copy " + nanScale + " -o " + path("x.png"), 1, "bad PFM header"},
        {"blur " + junk + " -o " + path("x.png"), 1, "unsupported file format"},
        {"blur " + truncated + " -o " + path("x.png"), 1, "bad PNG file"},
        // Streamed, as no picture of its size fits in memory, and found
        // short before any work.
        {"copy " + hugePnm + " -o " + path("x.png"), 1, "truncated Netpbm file"},
        {"copy " + path("missing.png") + " -o " + path("x.png"), 1, "cannot open"},
        {"copy " + path("card.png") + " -o " + path("x.bmp"), 2, "unknown output format"},
        {"frobnicate " + path("card.png"), 2, "unknown command"},
        {"blur " + path("card.png") + " -o " + path("x.png") + " --window", 2, "needs a value"},
        {"resize " + path("card.png") + " -o " + path("x.png") + " --interp sinc", 2, "bad value"},
        {"resize " + path("card.png") + " -o " + path("x.png") + " --tiles 10x10", 2, "bad value"},
        {"blur " + path("card.png") + " -o " + path("x.png") + " --window 0x3", 2, "at least 1x1"},
        {"copy " + path("card.png") + " -o " + path("x.png") + " --coi 9", 1,
         "no channel 9: the image has 3"},
        // The library's own refusals come back as one line naming the call,
        // its condition only with --verbose.
        {"warp " + path("card.png") + " -o " + path("x.png") + " --matrix 0,0,0,0,0,0,0,0,0", 1,
         "refused the call: bad argument (--verbose"},
        {"warp " + path("card.png") + " -o " + path("x.png") +
             " --matrix 0,0,0,0,0,0,0,0,0 --verbose",
         1, "Quadrangle is degenerate"},
        {"warp " + path("card.png") + " -o " + path("x.png") + " --quad 0,0,1,0,1,1,nan,1", 2,
         "bad value"},
    };
    for (const Case &c : cases) {
        ToolRun r = zel(c.args);
        // Expectations rather than assertions, so one wrong case doesn't hide those after it.
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(exists(path("x.png"))) << c.args;
        EXPECT_FALSE(exists(path("x.png.part"))) << c.args;
        // Clears what a wrongly successful case wrote, so that the cases after it aren't blamed
        // for the same file.
        std::remove(path("x.png").c_str());
    }
}

}  // namespace
