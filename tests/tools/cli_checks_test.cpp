// The zel tool as a new user meets it: arguments checked before any work,
// in one line; sizes as asked; outputs that cannot be written, streams,
// file conversions between ranges, and files made to take the tool's
// memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

using namespace zeltest;

// Each test writes small pictures into its own scratch folder, runs the built tool on them as a
// separate process, and judges it by exit status, printed text and the bytes it leaves on disk.
// Status 2 stands for a bad command line, 1 for a run that failed on its files or data, 0 for
// success. Expected results are either literals worked out by hand or the output of another run of
// the tool. Paths go into shell lines unquoted, so file names must hold no spaces or shell
// characters. The signal test starts the tool itself instead, because it needs the process id.
class Tool : public ScratchTest {
protected:
    // The base class joins this prefix, the process id and the test's name into the folder name,
    // so test programs running side by side do not share files.
    Tool() : ScratchTest("zel-tool-") {}

    // An 8-bit PGM (1 channel) or PPM (3) of random samples.
    std::string randomImage(const std::string &name, int w, int h, int channels,
                            unsigned seed = 1) const {
        // For 40 x 30 and 3 channels the header is "P6\n40 30\n255\n", 13 bytes, followed by 3600
        // samples. Any count other than 3 is labelled P5, so only 1 and 3 give a file whose
        // samples match its header.
        std::string bytes = std::string(channels == 3 ? "P6" : "P5") + "\n" + std::to_string(w) +
                            " " + std::to_string(h) + "\n255\n";
        // The standard fixes the sequence of mt19937, so one seed gives the same picture in every
        // run. A test that must tell two pictures of one size apart passes different seeds.
        std::mt19937 rng(seed);
        // The widening comes before the product, so that the product is not formed in int.
        for (long i = 0; i < static_cast<long>(w) * h * channels; ++i)
            bytes.push_back(static_cast<char>(rng() & 255));
        writeFile(path(name), bytes);
        return path(name);
    }
    // The "W x H" zel info reports.
    std::string sizeOf(const std::string &file) const {
        // Cuts the text between the first ": " and the first comma: "-: 32 x 20, 3 channels" gives
        // "32 x 20". The file's path must therefore hold neither of them. Output of another form
        // comes back whole, so a failed comparison shows the tool's own message.
        std::string out = zel("info " + file).output;
        size_t colon = out.find(": "), comma = out.find(',');
        return colon == std::string::npos || comma == std::string::npos
                   ? out
                   : out.substr(colon + 2, comma - colon - 2);
    }
};

// Counts newline characters, so text whose last line is not ended counts one less; a result of 1
// means one newline in the whole output.
int lines(const std::string &s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The input and mask files really exist, so a refusal cannot be put down to a missing file.
TEST_F(Tool, UsageErrorsAreOneLineWithAHint) {
    std::string in = randomImage("in.ppm", 40, 30, 3), out = path("out.ppm"),
                mask = randomImage("m.pgm", 40, 30, 1);
    // The leading space lets a row append this directly to a command's name.
    std::string io = " " + in + " -o " + out;
    // The message is matched as a substring: the --border-left row is satisfied whether the tool
    // names --border or the longer option.
    const struct {
        std::string args, message, hint;
    } cases[] = {
        // Options the command would ignore.
        {"resize" + io + " --scale 2 --border reflect", "resize does not use --border",
         "zel help resize"},
        {"decimate" + io + " --scale 1/2 --border-left wrap", "decimate does not use --border",
         "zel help decimate"},
        {"warp" + io + " --quad 0,0,9,0,9,9,0,9 --border replicate", "warp does not use --border",
         "zel help warp"},
        {"decimate" + io + " --scale 1/2 --mask " + mask, "decimate does not use --mask",
         "zel help decimate"},
        {"warp" + io + " --quad 0,0,9,0,9,9,0,9 --mask " + mask, "warp does not use --mask",
         "zel help warp"},
        {"warp" + io + " --quad 0,0,9,0,9,9,0,9 --scale 2", "warp does not use --scale",
         "zel help warp"},
        {"blur" + io + " --scale 2", "blur does not use --scale", "zel help blur"},
        {"copy" + io + " --window 3x3", "copy does not use --window", "zel help copy"},
        // Arguments the library would refuse in its own terms.
        {"resize" + io + " --scale 2 --interp super", "super-sampling only reduces",
         "zel help resize"},
        {"decimate" + io + " --scale 3/2", "decimate only reduces", "zel help decimate"},
        {"blur" + io + " --window 0x3", "the window is at least 1x1", "zel help blur"},
        {"blur" + io + " --window 3x3 --anchor 3,0", "outside the 3x3 window", "zel help blur"},
        {"copy" + io + " --roi 0,0,0,5", "the region is at least 1 x 1", "zel help copy"},
        {"resize" + io + " --scale 0", "bad value '0' for --scale", "zel help resize"},
        {"resize" + io + " --size 0x10", "bad value '0x10' for --size", "zel help resize"},
        {"resize" + io, "resize needs --size or --scale", "zel help resize"},
        {"warp" + io, "warp needs --matrix or --quad", "zel help warp"},
        {"resize " + in + " --scale 2", "no output given", "zel help resize"},
        {"frobnicate " + in, "unknown command 'frobnicate'", "zel help"},
    };
    for (const auto &c : cases) {
        ToolRun r = zel(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
        // The output holds stdout and stderr together, so a usage text added on either stream
        // would fail here.
        EXPECT_EQ(lines(r.output), 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        // The closing quote and parenthesis are part of the match, so a bare "zel help" cannot
        // pass where "zel help resize" is expected, nor the other way round.
        EXPECT_NE(r.output.find("(see '" + c.hint + "')"), std::string::npos) << c.args << "\n"
                                                                              << r.output;
        // The rows share one output path, so a file written by one row would fail the rows after
        // it as well.
        EXPECT_FALSE(exists(out)) << c.args;
    }
}

// The decimation with blur writes nothing on an axis reduced to one pixel:
// the tool refuses instead of writing a black picture.
TEST_F(Tool, DecimateBlurToOnePixelIsRefused) {
    std::string in = randomImage("in.ppm", 40, 30, 3), out = path("out.ppm");
    for (const char *size : {"1x20", "20x1", "1x1"}) {
        ToolRun r = zel("decimate-blur " + in + " -o " + out + " --size " + size);
        // Status 1, not 2: the options are well formed, and it is the result they ask for that is
        // refused.
        EXPECT_EQ(r.status, 1) << size << "\n" << r.output;
        EXPECT_EQ(lines(r.output), 1) << r.output;
        EXPECT_NE(r.output.find("more than one output pixel"), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out)) << size;
    }
    // Two pixels on an axis is the smallest size accepted, which pins the limit from the other
    // side.
    EXPECT_EQ(zel("decimate-blur " + in + " -o " + out + " --size 2x20").status, 0);
}

TEST_F(Tool, HelpVersionAndNoArguments) {
    ToolRun none = zel("");
    // Running with no arguments counts as a usage error and gets one line, not the full help.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(lines(none.output), 1) << none.output;
    ToolRun version = zel("--version");
    EXPECT_EQ(version.status, 0);
    // An exact match: anything else printed, on stderr too, fails the test.
    EXPECT_EQ(version.output, std::string("zel ") + ZEL_TOOL_VERSION + "\n");
    // Every default is in the help, and what sampling conventions to expect.
    const struct {
        // The texts are matched with their line breaks and indentation, so rewrapping the help can
        // fail a row though its words are unchanged.
        const char *command, *text;
    } cases[] = {{"blur", "replicate\n                        (default)"},
                 {"blur", "(default 3x3)"},
                 {"resize", "linear (default)"},
                 {"resize", "rounded to the nearest pixel"},
                 {"resize", "corner to corner"},
                 {"decimate", "linear and cubic give nearest's result"},
                 {"copy", "JPEG quality, 1 to 100 (default 92)"},
                 {"copy", "9 (smallest; default 2)"}};
    for (const auto &c : cases) {
        ToolRun r = zel(std::string("help ") + c.command);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.output.find(c.text), std::string::npos) << c.command << ": " << c.text << "\n"
                                                            << r.output;
    }
    EXPECT_EQ(zel("help nothing").status, 2);
}

TEST_F(Tool, RegionsAndChannelsOutsideTheImageAreRefused) {
    std::string in = randomImage("in.ppm", 64, 48, 3), gray = randomImage("g.pgm", 8, 8, 1);
    // A region is x,y,width,height, and its far edge may touch the image's but not pass it. In 64
    // x 48, 60,0,5,5 ends at column 65 and 0,40,10,9 at row 49, each one too far.
    const struct {
        std::string args, message;
    } cases[] = {
        {"copy " + in + " --roi 600,600,100,100",
         "the region 600,600,100,100 is not inside the 64 x 48 image"},
        {"resize " + in + " --scale 2 --roi 60,0,5,5", "not inside the 64 x 48 image"},
        {"blur " + in + " --roi 0,40,10,9", "not inside the 64 x 48 image"},
        {"copy " + in + " --coi 4", "there is no channel 4: the image has 3"},
        {"yuv2rgb " + gray, "this command needs three channels (Y, U, V); the image has 1"},
    };
    for (const auto &c : cases) {
        ToolRun r = zel(c.args + " -o " + path("out.ppm"));
        // These arguments are valid in themselves and fail only against the image's size or
        // channels, hence 1 and not 2.
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_FALSE(exists(path("out.ppm"))) << c.args;
    }
    // The last pixels are inside.
    EXPECT_EQ(zel("copy " + in + " --roi 59,43,5,5 -o " + path("out.ppm")).status, 0);
}

TEST_F(Tool, OutputSizesAreRoundedAndChecked) {
    // A flat picture, so that an output pixel left unwritten shows as 0.
    std::string in = path("in.ppm");
    // Every sample is 100, so resampling has no dark pixels to bring in, and a zero in the result
    // can only be one that was not filled.
    writeFile(in, "P6\n512 40\n255\n" + std::string(512 * 40 * 3, '\x64'));
    // One factor serves both axes, and "12.5%x2" gives one to each: 512 x 0.125 = 64 and 40 x 2 =
    // 80. With one side left out it follows from the aspect: "x60" gives 60 x 512 / 40 = 768.
    const struct {
        const char *args, *size;
    } cases[] = {
        {"resize --scale 1/3", "171 x 13"},  // 170.67 and 13.33 to the nearest
        {"resize --scale 0.5", "256 x 20"},
        {"resize --scale 50%", "256 x 20"},
        {"resize --scale 12.5%x2", "64 x 80"},
        {"resize --size 300x", "300 x 23"},  // the aspect kept: 40 x 300 / 512 = 23.4
        {"resize --size x60", "768 x 60"},
        {"decimate --scale 0.25 --interp super", "128 x 10"},
        {"decimate --scale 2/3 --interp linear",
         "341 x 27"},  // 26.67 rows: the last one filled too
        {"warp --quad 0,0,9,0,9,9,0,9 --size 31x17", "31 x 17"},
    };
    for (const auto &c : cases) {
        std::string out = path("out.ppm");
        ToolRun r = zel(std::string(c.args) + " " + in + " -o " + out);
        // The rows reuse one output path, so the test must stop here on a failure; otherwise the
        // checks below could read the previous row's picture.
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.output;
        EXPECT_EQ(sizeOf(out), c.size) << c.args;
        // The warp is left out because its quadrangle spans only 0 to 9 on each axis of a 31 x 17
        // output, so much of that picture lies outside it.
        if (std::string(c.args).find("warp") == std::string::npos) {
            std::string bytes = slurp(out);
            // The search for a zero starts at the first sample, just past the header's "255\n".
            EXPECT_EQ(bytes.find('\0', bytes.find("255\n") + 4), std::string::npos)
                << c.args << ": pixels left black";
        }
    }
    // A factor whose product leaves an int is refused, not wrapped.
    std::string small = randomImage("small.ppm", 24, 20, 3);
    // 24 x 178956971 is 4294967304, or 2^32 + 8: kept to 32 bits it would pass for a width of 8,
    // so a check made after the product would miss it.
    ToolRun r = zel("resize " + small + " --scale 178956971/1 -o " + path("big.ppm"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("too large"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(path("big.ppm")));
}

TEST_F(Tool, TilesLargerThanTheImageAreTheImage) {
    std::string in = randomImage("in.ppm", 64, 48, 3);
    // The untiled run is the reference that the tiled one must match byte for byte.
    ASSERT_EQ(zel("blur " + in + " -o " + path("plain.ppm") + " --window 5x5").status, 0);
    // Tiles of 8 x 8,000,000 would be 180 MB each.
    Measured m =
        measure("blur " + in + " -o " + path("tiled.ppm") + " --window 5x5 --tiles 8x8000000");
    ASSERT_EQ(m.status, 0);
    // The peak is in kilobytes, so the bound is 64 MB, well below even one tile of the size asked
    // for.
    EXPECT_LT(m.peakKb, 64 * 1024);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files.
    EXPECT_TRUE(slurp(path("plain.ppm")) == slurp(path("tiled.ppm")));
}

TEST_F(Tool, BlurKeepsTheEdgesByDefault) {
    // A flat picture stays flat under a blur: the border replicates the
    // edge unless a constant is asked for.
    // (The box's mean truncates: 200 comes back as 199 everywhere.)
    writeFile(path("flat.pgm"), "P5\n9 7\n255\n" + std::string(63, '\xc8'));
    ASSERT_EQ(zel("blur " + path("flat.pgm") + " -o " + path("b.pgm") + " --window 5x5").status, 0);
    std::string kept = slurp(path("b.pgm"));
    // The header "P5\n9 7\n255\n" takes 11 bytes and the samples 63, which makes 74; the offset 11
    // used below relies on it.
    ASSERT_EQ(kept.size(), 74u);
    // Comparing with the picture's own last sample tests flatness without fixing the blurred
    // value.
    EXPECT_EQ(kept.substr(11), std::string(63, kept.back()));
    ASSERT_EQ(
        zel("blur " + path("flat.pgm") + " -o " + path("c.pgm") + " --window 5x5 --border constant")
            .status,
        0);
    std::string dark = slurp(path("c.pgm"));
    ASSERT_EQ(dark.size(), 74u);
    // Index 4 + 3 * 9 is column 4 of row 3, where a centred 5x5 window lies wholly inside the
    // picture; at the corner only 9 of its 25 positions do. The casts matter because samples above
    // 127 are negative where char is signed.
    EXPECT_LT(static_cast<unsigned char>(dark[11]),
              static_cast<unsigned char>(dark[11 + 4 + 3 * 9]));  // corner, centre
}

TEST_F(Tool, SeveralInputsNeedAFolder) {
    // The second picture has its own seed, so outputs written under each other's names would be
    // noticed.
    std::string a = randomImage("a.ppm", 8, 8, 3), b = randomImage("b.ppm", 8, 8, 3, 2);
    ToolRun r = zel("copy " + a + " " + b + " -o " + path("out.ppm"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("2 inputs need an existing folder or a name ending in /"),
              std::string::npos)
        << r.output;
    struct stat st;
    // stat finds a folder as well as a file, so neither may have been created under this name.
    EXPECT_NE(stat(path("out.ppm").c_str(), &st), 0) << "a folder was made from a file name";
    // The trailing slash makes the tool create the folder, which does not exist yet.
    ASSERT_EQ(zel("copy " + a + " " + b + " -q -o " + path("new") + "/").status, 0);
    // An output keeps its input's file name, and copying an 8-bit PPM to PPM gives back the same
    // bytes.
    EXPECT_EQ(slurp(path("new/a.ppm")), slurp(a));
    EXPECT_EQ(slurp(path("new/b.ppm")), slurp(b));
}

TEST_F(Tool, OneFailingFileDoesNotStopTheNextOnItsThread) {
    // The warp of a 1 x 1 picture onto a 1-pixel quadrangle is refused by
    // the library; the thread's next file must still be processed.
    writeFile(path("one.pgm"), "P5\n1 1\n255\n\x80");
    writeFile(path("two.pgm"), "P5\n2 2\n255\n\x80\x80\x80\x80");
    // One thread makes both files run on the same one, the refused file named first.
    ToolRun r = zel("warp " + path("one.pgm") + " " + path("two.pgm") + " -o " + path("out") +
                    "/ --quad 0,0,1,0,1,1,0,1 --threads 1");
    // One failed file is enough for status 1, even though the other was written.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("1 of 2 files done, 1 failed"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(path("out/one.pgm")));
    // The same bytes as a run of its own (a thread that kept the failure
    // would have done nothing and written black).
    ASSERT_EQ(
        zel("warp " + path("two.pgm") + " -o " + path("alone.pgm") + " --quad 0,0,1,0,1,1,0,1")
            .status,
        0);
    EXPECT_EQ(slurp(path("out/two.pgm")), slurp(path("alone.pgm")));
    // Guards the reference itself: if both runs wrote black, the comparison above would still
    // pass.
    EXPECT_NE(slurp(path("alone.pgm")).back(), '\0');
}

TEST_F(Tool, WriteFailuresGiveTheSystemsReason) {
    std::string in = randomImage("in.ppm", 16, 8, 3);
    // For a single output file the missing folder is not created, unlike a name ending in a slash.
    ToolRun missing = zel("copy " + in + " -o " + path("nodir/x.png"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(
        missing.output.find("cannot write " + path("nodir/x.png") + ": No such file or directory"),
        std::string::npos)
        << missing.output;
    for (const char *format : {"png", "jpg", "ppm", "pfm"}) {
        // /dev/full refuses every write for lack of space. Only stdout is sent there; stderr still
        // reaches the captured output, so the message can be read.
        ToolRun full = shell("zel copy " + in + " -o - --format " + format + " > /dev/full");
        EXPECT_EQ(full.status, 1) << format;
        EXPECT_NE(full.output.find("cannot write standard output: No space left on device"),
                  std::string::npos)
            << format << ": " << full.output;
    }
}

TEST_F(Tool, AnInterruptedRunLeavesNoPart) {
    // The output is opened before the input: a run held on an input that
    // never comes has its part on disk when the signal arrives.
    std::string fifo = path("in.fifo"), out = path("x.png");
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int sig : {SIGTERM, SIGINT}) {
        // Forked directly because the test needs the process id while the tool is still running,
        // and shell() returns only after the end.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // exec without a shell between them, so the signal reaches the tool itself.
            execl(ZEL_TOOL_PATH, "zel", "copy", fifo.c_str(), "-o", out.c_str(),
                  static_cast<char *>(nullptr));
            // Reached only when exec fails; _exit ends the child without running the test
            // program's own cleanup a second time.
            _exit(127);
        }
        bool started = false;
        // Polls at most 2000 times, 5 ms apart, so a tool that never opens its output costs about
        // 10 seconds and not a hang.
        for (int i = 0; i < 2000 && !started; ++i) {
            started = exists(out + ".part");
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(started);
        // Sent even when the part never appeared, since the wait below would otherwise block on a
        // tool still held at its input.
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        // The process must die of the signal, not exit with a code: a tool that cleans up in a
        // handler has to let the signal end it afterwards.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        // The next round depends on this too: a part left by SIGTERM would be taken for the start
        // of the SIGINT run.
        EXPECT_FALSE(exists(out + ".part")) << sig;
        EXPECT_FALSE(exists(out)) << sig;
    }
}

TEST_F(Tool, StandardStreams) {
    std::string in = randomImage("in.ppm", 21, 13, 3);
    for (const std::string format : {"png", "tif"}) {
        SCOPED_TRACE(format);
        const std::string file = path("file." + format), pipe = path("pipe." + format);
        // 21 x 3/2 = 31.5 and 13 x 3/2 = 19.5 round up to 32 x 20, the size the info check below
        // expects.
        ASSERT_EQ(zel("resize " + in + " --scale 3/2 -o " + file).status, 0);
        ToolRun piped =
            shell("zel resize - --scale 3/2 -o - --format " + format + " < " + in + " > " + pipe);
        ASSERT_EQ(piped.status, 0) << piped.output;
        // Writing to a stream must give the same bytes as writing to a named file.
        EXPECT_EQ(slurp(pipe), slurp(file));
        // Through pipes both ways (TIFF is read and written by seeking).
        ToolRun back = shell("cat " + file + " | zel copy - -o - --format " + format + " | cat > " +
                             path("back." + format));
        ASSERT_EQ(back.status, 0) << back.output;
        // A pipeline's status is that of its last command, here cat, so this comparison is what
        // shows that the tool did its part.
        EXPECT_EQ(slurp(path("back." + format)), slurp(file));
    }
    // The format of standard input is its content; that of standard output
    // must be named.
    ToolRun info = shell("zel info - < " + path("pipe.png"));
    EXPECT_NE(info.output.find("-: 32 x 20, 3 channels"), std::string::npos) << info.output;
    ToolRun unnamed = zel("copy " + in + " -o -");
    // A missing format is a usage error: "-" has no extension to take one from.
    EXPECT_EQ(unnamed.status, 2);
    EXPECT_NE(unnamed.output.find("standard output needs --format"), std::string::npos)
        << unnamed.output;
    // --format overrides an extension.
    ASSERT_EQ(zel("copy " + in + " -o " + path("really.dat") + " --format ppm").status, 0);
    EXPECT_EQ(slurp(path("really.dat")), slurp(in));
}

TEST_F(Tool, SamplesKeepTheirMeaningAcrossRanges) {
    // 16-bit into JPEG is scaled, not saturated: 0x8080 is 128.
    std::string wide = "P5\n8 8\n65535\n";
    // Both bytes of a sample are equal, so the value does not depend on byte order. 0x8080 is
    // 32896, and 32896 / 257 = 128 exactly, where saturation would give 255.
    for (int i = 0; i < 64; ++i) wide += std::string("\x80\x80", 2);
    writeFile(path("wide.pgm"), wide);
    ASSERT_EQ(zel("copy " + path("wide.pgm") + " -o " + path("w.jpg")).status, 0);
    ASSERT_EQ(zel("copy " + path("w.jpg") + " -o " + path("w.pgm")).status, 0);
    std::string back = slurp(path("w.pgm"));
    // One byte for each of the 64 samples: the picture comes back as 8-bit.
    ASSERT_EQ(back.size(), std::string("P5\n8 8\n255\n").size() + 64);
    EXPECT_EQ(static_cast<unsigned char>(back.back()), 128);
    // PFM files hold 0..1: 8-bit 0 and 255 are 0 and 1, and 0.5 is 128.
    writeFile(path("bw.pgm"), std::string("P5\n2 1\n255\n\x00\xff", 13));
    ASSERT_EQ(zel("copy " + path("bw.pgm") + " -o " + path("bw.pfm")).status, 0);
    std::string pfm = slurp(path("bw.pfm"));
    float v[2];
    // The -1.0 in a PFM header marks little-endian samples; the copy into floats below takes them
    // as they are and so expects a little-endian host.
    ASSERT_EQ(pfm.size(), std::string("Pf\n2 1\n-1.0\n").size() + 8);
    std::memcpy(v, pfm.data() + pfm.size() - 8, 8);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 1.0f);
    float half[1] = {0.5f};
    writeFile(path("half.pfm"),
              "Pf\n1 1\n-1.0\n" + std::string(reinterpret_cast<const char *>(half), 4));
    ASSERT_EQ(zel("copy " + path("half.pfm") + " -o " + path("half.pgm")).status, 0);
    // 0.5 x 255 = 127.5, which rounds up to 128, the byte \x80.
    EXPECT_EQ(slurp(path("half.pgm")), std::string("P5\n1 1\n255\n\x80"));
}

TEST_F(Tool, QualityAndCompressionOptions) {
    std::string in = randomImage("in.ppm", 64, 64, 3);
    ASSERT_EQ(zel("copy " + in + " -o " + path("q30.jpg") + " --quality 30").status, 0);
    ASSERT_EQ(zel("copy " + in + " -o " + path("q92.jpg")).status, 0);
    // The second file was written without --quality, so this also shows that the default is above
    // 30.
    EXPECT_LT(slurp(path("q30.jpg")).size(), slurp(path("q92.jpg")).size());
    // A flat picture: level 0 stores, level 9 compresses; both read back alike.
    writeFile(path("flat.pgm"), "P5\n64 64\n255\n" + std::string(4096, '\x40'));
    ASSERT_EQ(zel("copy " + path("flat.pgm") + " -o " + path("l0.png") + " --png-level 0").status,
              0);
    ASSERT_EQ(zel("copy " + path("flat.pgm") + " -o " + path("l9.png") + " --png-level 9").status,
              0);
    // Stored samples alone take 4096 bytes, and the PNG's own structure comes on top.
    EXPECT_GT(slurp(path("l0.png")).size(), 4096u);
    EXPECT_LT(slurp(path("l9.png")).size(), 200u);
    ASSERT_EQ(zel("copy " + path("l0.png") + " -o " + path("l0.pgm")).status, 0);
    EXPECT_EQ(slurp(path("l0.pgm")), slurp(path("flat.pgm")));
    // The range ends at 100, and a value past it is refused as a usage error, not clamped.
    EXPECT_EQ(zel("copy " + in + " -o " + path("x.jpg") + " --quality 101").status, 2);
}

}  // namespace
