// The zel tool on TIFF files and on images streamed through the tiled
// interface: every TIFF kind read and written back sample for sample,
// unsupported and damaged files refused in one line without output, and an
// image larger than the memory budget processed to the same bytes as in
// memory within a bounded peak memory.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;      // stdout and stderr together
    long peakKilobytes = 0;  // the tool's own peak resident memory
};

// Runs the tool directly (no shell) so that its peak memory is its own.
// fileLimit > 0: no file of the run may grow past so many bytes (a write
// past it fails as on a full disk).
ToolRun zel(const std::vector<std::string> &args, rlim_t fileLimit = 0) {
    ToolRun r;
    int pipeFd[2];
    if (pipe(pipeFd) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        close(pipeFd[0]);
        if (fileLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {fileLimit, fileLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char *> argv;
        std::string tool = ZEL_TOOL_PATH;
        argv.push_back(&tool[0]);
        std::vector<std::string> copy = args;
        for (std::string &a : copy) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int st = 0;
    struct rusage usage;
    if (wait4(pid, &st, 0, &usage) == pid) {
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.peakKilobytes = usage.ru_maxrss;
    }
    return r;
}

// cmp: the same bytes, read a block at a time.
bool sameFile(const std::string &a, const std::string &b) {
    FILE *fa = std::fopen(a.c_str(), "rb"), *fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        size_t na = std::fread(ba.data(), 1, ba.size(), fa),
               nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

std::string tempDir() {
    static std::string dir = [] {
        std::string d = ::testing::TempDir() + "zel-stream-" + std::to_string(::getpid());
        mkdir(d.c_str(), 0777);
        return d;
    }();
    return dir;
}
std::string path(const std::string &name) { return tempDir() + "/" + name; }

// One TIFF kind: how a fixture is laid out and what its samples are.
struct Kind {
    const char *name;
    int bits, format, channels;
    bool separate;
    int tileW, tileH;  // 0: strips of stripRows rows
    int stripRows;
    int compression;
    int photometric;
    int fillOrder = FILLORDER_MSB2LSB;
};

// Sample (x, y, c) of a fixture as raw bytes of bits / 8 (1-bit: one bit).
uint32_t pattern(int x, int y, int c) {
    return static_cast<uint32_t>(x * 7 + y * 13 + c * 101 + (x * y) % 17) * 2654435761u;
}

void sampleBytes(const Kind &k, int x, int y, int c, uint8_t *out) {
    uint32_t v = pattern(x, y, c);
    int bytes = k.bits / 8;
    if (k.format == SAMPLEFORMAT_IEEEFP) {
        float f = static_cast<float>(v % 2000) / 8 - 100;  // exact in float
        std::memcpy(out, &f, 4);
    } else {
        std::memcpy(out, &v, static_cast<size_t>(bytes));
    }
}

// A file of w x h of kind k with its tags set and no data yet.
TIFF *createFixture(const std::string &file, const Kind &k, int w, int h) {
    TIFF *t = TIFFOpen(file.c_str(), "w");
    if (!t) return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.channels);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, k.format);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, k.fillOrder);
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> map(static_cast<size_t>(1) << k.bits, 0);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (k.channels == 2 || k.channels == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (k.tileW) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, k.tileW);
        TIFFSetField(t, TIFFTAG_TILELENGTH, k.tileH);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.stripRows);
    }
    return t;
}

// Writes a fixture of w x h; returns false when libtiff refuses. Only the
// first `blocks` strips or tiles are written when blocks >= 0: the file
// then declares more pixels than it holds.
bool writeFixture(const std::string &file, const Kind &k, int w, int h, int blocks = -1) {
    TIFF *t = createFixture(file, k, w, h);
    if (!t) return false;
    int planes = k.separate ? k.channels : 1, spp = k.separate ? 1 : k.channels;
    int bw = k.tileW ? k.tileW : w, bh = k.tileW ? k.tileH : k.stripRows;
    size_t rowBytes =
        k.bits == 1 ? static_cast<size_t>(bw + 7) / 8 : static_cast<size_t>(bw) * spp * k.bits / 8;
    std::vector<uint8_t> block;
    bool ok = true;
    int written = 0;
    for (int p = 0; p < planes; ++p)
        for (int y0 = 0; y0 < h; y0 += bh)
            for (int x0 = 0; x0 < w; x0 += bw) {
                if (blocks >= 0 && written++ >= blocks) continue;
                int rows = k.tileW ? bh : std::min(bh, h - y0);
                block.assign(rowBytes * rows, 0);
                for (int r = 0; r < rows; ++r)
                    for (int x = 0; x < bw; ++x) {
                        int gx = x0 + x, gy = y0 + r;
                        if (gx >= w || gy >= h) continue;
                        for (int s = 0; s < spp; ++s) {
                            int c = k.separate ? p : s;
                            uint8_t *row = block.data() + r * rowBytes;
                            if (k.bits == 1) {
                                if (pattern(gx, gy, 0) >> 31)
                                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                            } else {
                                sampleBytes(
                                    k, gx, gy, c,
                                    row + (static_cast<size_t>(x) * spp + s) * (k.bits / 8));
                            }
                        }
                    }
                tmsize_t n = static_cast<tmsize_t>(block.size());
                if (k.tileW)
                    ok = ok && TIFFWriteEncodedTile(
                                   t, TIFFComputeTile(t, x0, y0, 0, static_cast<uint16_t>(p)),
                                   block.data(), n) >= 0;
                else
                    ok = ok &&
                         TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y0, static_cast<uint16_t>(p)),
                                               block.data(), n) >= 0;
            }
    TIFFClose(t);
    return ok;
}

// A file of kind `declared` whose strips or tiles hold the compressed data
// of those of `from` (written as kind `source`), block i of from's blocks
// (the last one past their count): with larger source blocks each block
// of the copy expands past its declared size, with smaller ones it falls
// short.
bool reblock(const std::string &from, const std::string &to, const Kind &source,
             const Kind &declared, int w, int h) {
    if (!writeFixture(from, source, w, h)) return false;
    TIFF *in = TIFFOpen(from.c_str(), "rm");
    TIFF *out = createFixture(to, declared, w, h);
    bool ok = in && out;
    uint32_t have = ok ? TIFFNumberOfStrips(in) : 0, need = ok ? TIFFNumberOfStrips(out) : 0;
    std::vector<uint8_t> raw;
    for (uint32_t i = 0; ok && i < need; ++i) {
        uint32_t j = std::min(i, have - 1);
        raw.resize(static_cast<size_t>(TIFFGetStrileByteCount(in, j)));
        tmsize_t n = static_cast<tmsize_t>(raw.size());
        ok = (declared.tileW ? TIFFReadRawTile(in, j, raw.data(), n)
                             : TIFFReadRawStrip(in, j, raw.data(), n)) == n &&
             (declared.tileW ? TIFFWriteRawTile(out, i, raw.data(), n)
                             : TIFFWriteRawStrip(out, i, raw.data(), n)) == n;
    }
    if (in) TIFFClose(in);
    if (out) TIFFClose(out);
    return ok;
}

// Every sample of a file the tool wrote, as (x, y, c) raw bytes; 1-bit
// samples as 0 or 1 with white-is-zero files turned round.
std::vector<uint8_t> samplesOf(const std::string &file, int *bits, int *channels, bool *separate) {
    std::vector<uint8_t> out;
    TIFF *t = TIFFOpen(file.c_str(), "rm");
    if (!t) return out;
    uint32_t w = 0, h = 0;
    uint16_t b = 1, spp = 1, config = 1, photometric = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &b);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &config);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    *bits = b, *channels = spp, *separate = config == PLANARCONFIG_SEPARATE;
    int bytes = b == 1 ? 1 : b / 8;
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(t)));
    out.resize(static_cast<size_t>(w) * h * spp * bytes);
    int planes = *separate ? spp : 1;
    for (int p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(t, line.data(), y, static_cast<uint16_t>(p)) < 0) return {};
            for (uint32_t x = 0; x < w; ++x)
                for (int s = 0; s < (*separate ? 1 : spp); ++s) {
                    int c = *separate ? p : s;
                    uint8_t *d = &out[((static_cast<size_t>(y) * w + x) * spp + c) * bytes];
                    if (b == 1) {
                        int bit = (line[x / 8] >> (7 - x % 8)) & 1;
                        *d = static_cast<uint8_t>(photometric == PHOTOMETRIC_MINISWHITE ? !bit
                                                                                        : bit);
                    } else {
                        std::memcpy(
                            d,
                            line.data() +
                                (static_cast<size_t>(x) * (*separate ? 1 : spp) + s) * bytes,
                            static_cast<size_t>(bytes));
                    }
                }
        }
    TIFFClose(t);
    return out;
}

std::vector<uint8_t> expectedSamples(const Kind &k, int w, int h) {
    int bytes = k.bits == 1 ? 1 : k.bits / 8;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * k.channels * bytes);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < k.channels; ++c) {
                uint8_t *d = &out[((static_cast<size_t>(y) * w + x) * k.channels + c) * bytes];
                if (k.bits == 1) {
                    int bit = static_cast<int>(pattern(x, y, 0) >> 31);
                    *d = static_cast<uint8_t>(k.photometric == PHOTOMETRIC_MINISWHITE ? !bit : bit);
                } else {
                    sampleBytes(k, x, y, c, d);
                }
            }
    return out;
}

const int U = SAMPLEFORMAT_UINT, S = SAMPLEFORMAT_INT, F = SAMPLEFORMAT_IEEEFP;
const int NONE = COMPRESSION_NONE, LZW = COMPRESSION_LZW, ZIP = COMPRESSION_ADOBE_DEFLATE;
const int GRAY = PHOTOMETRIC_MINISBLACK, RGB = PHOTOMETRIC_RGB;

// Odd sizes, so that edge tiles and the last strip are partial.
const int kW = 77, kH = 45;

TEST(TiffFiles, EveryKindReadsAndWritesBackSampleForSample) {
    const Kind kinds[] = {
        {"bilevel-white-is-zero", 1, U, 1, false, 0, 0, 7, NONE, PHOTOMETRIC_MINISWHITE},
        {"bilevel-tiled-lzw", 1, U, 1, false, 32, 16, 0, LZW, GRAY},
        {"gray-8u-deflate", 8, U, 1, false, 0, 0, 4, ZIP, GRAY},
        {"gray-8s-tiled", 8, S, 1, false, 16, 32, 0, NONE, GRAY},
        {"gray-alpha-16u-lzw", 16, U, 2, false, 0, 0, 9, LZW, GRAY},
        {"gray-16s-tiled-deflate", 16, S, 1, false, 48, 16, 0, ZIP, GRAY},
        {"rgb-32f", 32, F, 3, false, 0, 0, 5, NONE, RGB},
        {"rgb-32f-tiled-lzw", 32, F, 3, false, 16, 16, 0, LZW, RGB},
        {"rgba-8u-separate", 8, U, 4, true, 0, 0, 6, NONE, RGB},
        {"rgb-16u-separate-tiled-deflate", 16, U, 3, true, 32, 32, 0, ZIP, RGB},
        {"gray-32s", 32, S, 1, false, 0, 0, 45, LZW, GRAY},
        {"gray-8u-lzw-lsb-first", 8, U, 1, false, 0, 0, 4, LZW, GRAY, FILLORDER_LSB2MSB},
        {"gray-16u-packbits", 16, U, 1, false, 0, 0, 6, COMPRESSION_PACKBITS, GRAY},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        std::string in = path(std::string(k.name) + ".tif"), out = path("back.tif"),
                    tiled = path("back-tiled.tif");
        ASSERT_TRUE(writeFixture(in, k, kW, kH));
        ToolRun a = zel({"copy", in, "-o", out});
        ASSERT_EQ(a.status, 0) << a.output;
        int bits = 0, channels = 0;
        bool separate = false;
        EXPECT_TRUE(samplesOf(out, &bits, &channels, &separate) == expectedSamples(k, kW, kH));
        EXPECT_EQ(bits, k.bits);
        EXPECT_EQ(channels, k.channels);
        EXPECT_EQ(separate, k.separate);  // separate planes stay separate
        // Through tiles of the file (tiled files) or bands, into a tiled,
        // compressed file, and back: the same samples.
        ToolRun b = zel({"copy", in, "-o", tiled, "--tiles", "16x8", "--tiff-tiles", "32x16",
                         "--compress", "lzw"});
        ASSERT_EQ(b.status, 0) << b.output;
        TIFF *t = TIFFOpen(tiled.c_str(), "rm");
        ASSERT_TRUE(t);
        EXPECT_TRUE(TIFFIsTiled(t));
        TIFFClose(t);
        ToolRun c = zel({"copy", tiled, "-o", path("again.tif"), "--memory", "4K"});
        ASSERT_EQ(c.status, 0) << c.output;
        EXPECT_TRUE(sameFile(path("again.tif"), out)) << "streamed back to strips";
    }
}

TEST(TiffFiles, InfoShowsTilingAndCompression) {
    Kind tiled{"t", 16, U, 3, true, 32, 16, 0, LZW, RGB},
        strips{"s", 8, U, 1, false, 0, 0, 5, ZIP, GRAY};
    ASSERT_TRUE(writeFixture(path("info-t.tif"), tiled, kW, kH));
    ASSERT_TRUE(writeFixture(path("info-s.tif"), strips, kW, kH));
    ToolRun r = zel({"info", path("info-t.tif"), path("info-s.tif")});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(
                  "77 x 45, 3 channels, 16u, planar order, TIFF tiles of 32 x 16, lzw compression"),
              std::string::npos)
        << r.output;
    EXPECT_NE(
        r.output.find(
            "77 x 45, 1 channel, 8u, pixel order, TIFF strips of 5 rows, deflate compression"),
        std::string::npos)
        << r.output;
}

TEST(TiffFiles, JpegCompressionRoundTripsThroughStreaming) {
    Kind rgb{"rgb", 8, U, 3, false, 0, 0, 8, NONE, RGB};
    ASSERT_TRUE(writeFixture(path("plain-rgb.tif"), rgb, kW, kH));
    ToolRun a = zel({"copy", path("plain-rgb.tif"), "-o", path("j.tif"), "--compress", "jpeg"});
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_NE(zel({"info", path("j.tif")}).output.find("jpeg compression"), std::string::npos);
    ToolRun m = zel({"blur", path("j.tif"), "-o", path("jm.png"), "--window", "3x3"});
    ToolRun s =
        zel({"blur", path("j.tif"), "-o", path("js.png"), "--window", "3x3", "--memory", "4K"});
    ASSERT_EQ(m.status, 0) << m.output;
    ASSERT_EQ(s.status, 0) << s.output;
    EXPECT_TRUE(sameFile(path("jm.png"), path("js.png")));
}

// Each refusal is one line and a non-zero exit, leaving no output, loaded
// whole or streamed.
TEST(TiffFiles, UnsupportedAndDamagedFilesAreRefusedInOneLine) {
    struct Bad {
        const char *name;
        Kind kind;
        const char *message;
    } bad[] = {
        {"palette",
         {"", 8, U, 1, false, 0, 0, 5, NONE, PHOTOMETRIC_PALETTE},
         "unsupported TIFF kind: palette"},
        {"ycbcr",
         {"", 8, U, 3, false, 0, 0, 8, NONE, PHOTOMETRIC_YCBCR},
         "unsupported TIFF kind: YCbCr"},
        {"4-bit",
         {"", 4, U, 1, false, 0, 0, 5, NONE, GRAY},
         "unsupported TIFF kind: 4-bit unsigned samples"},
        {"64-bit float",
         {"", 64, F, 1, false, 0, 0, 5, NONE, GRAY},
         "unsupported TIFF kind: 64-bit float samples"},
        {"5 channels",
         {"", 8, U, 5, false, 0, 0, 5, NONE, GRAY},
         "unsupported TIFF kind: 5 samples per pixel"},
        {"white-is-zero 8-bit",
         {"", 8, U, 1, false, 0, 0, 5, NONE, PHOTOMETRIC_MINISWHITE},
         "unsupported TIFF kind: white-is-zero"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Bad &b : bad) {
        std::string f = path(std::string("bad-") + b.name + ".tif");
        ASSERT_TRUE(writeFixture(f, b.kind, kW, kH)) << b.name;
        files.push_back({f, b.message});
    }
    // Strips and tiles declared but never written.
    for (Kind k : {Kind{"", 8, U, 3, false, 0, 0, 4, LZW, RGB},
                   Kind{"", 16, U, 1, false, 16, 16, 0, NONE, GRAY}}) {
        std::string cut = path(k.tileW ? "cut-tiled.tif" : "cut-strips.tif");
        ASSERT_TRUE(writeFixture(cut, k, kW, kH, 3));
        files.push_back({cut, "bad TIFF file"});
    }
    // Compressed blocks that decode to more bytes than their rows hold, or
    // to fewer: libtiff alone would stop at the buffer's end unnoticed, or
    // leave zeros.
    const struct {
        const char *name;
        Kind source, declared;
        const char *message;
    } reblocked[] = {
        {"lzw-strips-too-long",
         {"", 8, U, 3, false, 0, 0, 8, LZW, RGB},
         {"", 8, U, 3, false, 0, 0, 4, LZW, RGB},
         "strip 0 expands past its declared size"},
        {"deflate-tiles-too-long",
         {"", 16, U, 1, false, 32, 32, 0, ZIP, GRAY},
         {"", 16, U, 1, false, 16, 16, 0, ZIP, GRAY},
         "tile 0 expands past its declared size"},
        {"packbits-strips-too-long",
         {"", 8, U, 1, false, 0, 0, 6, COMPRESSION_PACKBITS, GRAY},
         {"", 8, U, 1, false, 0, 0, 5, COMPRESSION_PACKBITS, GRAY},
         "strip 0 expands past its declared size"},
        {"separate-planes-too-long",
         {"", 8, U, 3, true, 0, 0, 9, ZIP, RGB},
         {"", 8, U, 3, true, 0, 0, 8, ZIP, RGB},
         "strip 0 expands past its declared size"},
        {"lzw-strips-too-short",
         {"", 8, U, 3, false, 0, 0, 3, LZW, RGB},
         {"", 8, U, 3, false, 0, 0, 4, LZW, RGB},
         "bad TIFF file: LZWDecode"},
        {"deflate-tiles-too-short",
         {"", 16, U, 1, false, 16, 16, 0, ZIP, GRAY},
         {"", 16, U, 1, false, 32, 16, 0, ZIP, GRAY},
         "bad TIFF file: ZIPDecode"},
    };
    for (const auto &r : reblocked) {
        std::string f = path(std::string("bad-") + r.name + ".tif");
        ASSERT_TRUE(reblock(path("reblock-source.tif"), f, r.source, r.declared, kW, kH)) << r.name;
        files.push_back({f, r.message});
    }
    for (const auto &f : files)
        for (const char *memory : {"1G", "4K"}) {
            SCOPED_TRACE(f.first + " --memory " + memory);
            std::string out = path("refused.png");
            ToolRun r = zel({"blur", f.first, "-o", out, "--memory", memory});
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find(f.second), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
            EXPECT_FALSE(exists(out));
            EXPECT_FALSE(exists(out + ".part"));
        }
}

// A mask is read a band of rows at a time into bits, whatever its depth: a
// bilevel file's own bits are the mask (in memory and streamed), and a mask
// whose bits would take more than a quarter of the budget is refused.
TEST(Masks, BilevelMaskFilesAndMasksPastTheBudget) {
    Kind gray{"", 8, U, 1, false, 0, 0, 5, NONE, GRAY},
        bilevel{"", 1, U, 1, false, 0, 0, 7, LZW, GRAY};
    ASSERT_TRUE(writeFixture(path("masked-src.tif"), gray, kW, kH));
    ASSERT_TRUE(writeFixture(path("mask-bits.tif"), bilevel, kW, kH));
    std::vector<uint8_t> source = expectedSamples(gray, kW, kH),
                         bits = expectedSamples(bilevel, kW, kH);
    std::vector<uint8_t> want(source.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = bits[i] ? source[i] : 0;
    for (const char *memory : {"1G", "4K"}) {
        SCOPED_TRACE(memory);
        ToolRun r = zel({"copy", path("masked-src.tif"), "-o", path("masked.tif"), "--mask",
                         path("mask-bits.tif"), "--memory", memory});
        ASSERT_EQ(r.status, 0) << r.output;
        int b = 0, c = 0;
        bool separate = false;
        EXPECT_TRUE(samplesOf(path("masked.tif"), &b, &c, &separate) == want);
    }
    // 4000 x 4000 bits are 2 MB: more than a quarter of 4 MB.
    ASSERT_TRUE(writeFixture(path("mask-large.tif"), Kind{"", 1, U, 1, false, 0, 0, 64, ZIP, GRAY},
                             4000, 4000));
    ToolRun r = zel({"copy", path("masked-src.tif"), "-o", path("refused.tif"), "--mask",
                     path("mask-large.tif"), "--memory", "4M"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("4000 x 4000 takes 2 MB as a 1-bit image, more than a quarter of the "
                            "memory budget (4 MB"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    EXPECT_FALSE(exists(path("refused.tif")));
}

// Warps write their destination a row of tiles at a time; with room for
// one tile, rows go out as they complete, tiles left out hold zeros, and
// the bytes are those of the in-memory run.
TEST(Streaming, WarpsUnderTinyBudgetsMatchInMemoryRun) {
    Kind rgb{"", 8, U, 3, false, 0, 0, 16, NONE, RGB};
    std::string in = path("warp-src.tif");
    ASSERT_TRUE(writeFixture(in, rgb, 300, 200));
    const std::vector<std::vector<std::string>> warps = {
        {"--quad", "30,20,280,5,260,190,10,180"},
        {"--quad", "-60,-30,340,0,320,230,-10,210", "--inverse"},
        {"--matrix", "0.9,0.15,20,-0.1,0.95,40,0.0002,0.0001,1"},
        {"--quad", "30,20,280,5,260,190,10,180", "--blend"},
    };
    for (const auto &w : warps)
        for (const std::vector<std::string> &budget : {std::vector<std::string>{"--memory", "4K"},
                                                       {"--memory", "4K", "--tiles", "64x32"},
                                                       {"--memory", "20K", "--tiles", "32x8"}}) {
            std::vector<std::string> memoryArgs = {"warp",         in,         "-o",
                                                   path("wm.tif"), "--interp", "linear"};
            memoryArgs.insert(memoryArgs.end(), w.begin(), w.end());
            std::vector<std::string> streamArgs = memoryArgs;
            streamArgs[3] = path("ws.tif");
            streamArgs.insert(streamArgs.end(), budget.begin(), budget.end());
            SCOPED_TRACE(w[1] + " " + budget.back());
            ToolRun m = zel(memoryArgs), s = zel(streamArgs);
            ASSERT_EQ(m.status, 0) << m.output;
            ASSERT_EQ(s.status, 0) << s.output;
            EXPECT_TRUE(sameFile(path("wm.tif"), path("ws.tif")));
        }
}

#if defined(__SANITIZE_ADDRESS__)
#  define ZEL_SANITIZED 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ZEL_SANITIZED 1
#  endif
#endif

// 8000 x 8000 RGB (192 MB) against a budget of 32 MB: from a PPM, a tiled
// TIFF and a PNG, every operation gives the bytes of the in-memory run.
TEST(Streaming, LargeImageUnderSmallBudgetMatchesInMemoryRun) {
    const int w = 8000, h = 8000;
    std::string ppm = path("large.ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        std::vector<char> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < w * 3; ++i)
                row[static_cast<size_t>(i)] =
                    static_cast<char>((i * 7 + y * 3 + ((i ^ y) & 31)) & 255);
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
    }
    std::string tif = path("large.tif"), png = path("large.png");
    ToolRun t = zel({"copy", ppm, "-o", tif, "--tiff-tiles", "256x256", "--memory", "32M"});
    ASSERT_EQ(t.status, 0) << t.output;
    ToolRun p = zel({"copy", ppm, "-o", png, "--memory", "32M"});
    ASSERT_EQ(p.status, 0) << p.output;
    const std::vector<std::vector<std::string>> ops = {
        {"blur", "--window", "5x5", "--border", "reflect"},
        {"resize", "--scale", "1/4", "--interp", "super"},
        {"warp", "--quad", "300,200,7600,10,7560,7470,20,7420", "--interp", "linear"},
    };
    for (const auto &op : ops) {
        // The in-memory run once: the three files hold the same pixels.
        std::vector<std::string> memoryArgs = {op[0], ppm, "-o", path("m.tif")};
        memoryArgs.insert(memoryArgs.end(), op.begin() + 1, op.end());
        ToolRun m = zel(memoryArgs);
        ASSERT_EQ(m.status, 0) << m.output;
        for (const std::string &in : {ppm, tif, png}) {
            SCOPED_TRACE(in + " " + op[0]);
            std::vector<std::string> streamArgs = memoryArgs;
            streamArgs[1] = in;
            streamArgs[3] = path("s.tif");
            streamArgs.insert(streamArgs.end(), {"--memory", "32M"});
            ToolRun s = zel(streamArgs);
            ASSERT_EQ(s.status, 0) << s.output;
            EXPECT_TRUE(sameFile(path("m.tif"), path("s.tif")));
#ifndef ZEL_SANITIZED
            // The budget, with room for the program and its libraries.
            EXPECT_LT(s.peakKilobytes, 64 * 1024);
#endif
        }
    }
    for (const char *f : {"large.ppm", "large.tif", "large.png", "m.tif", "s.tif"})
        std::remove(path(f).c_str());
}

// The files of a batch in flight at once share the budget: four images
// that each fit 24 MB but not a quarter of it are streamed, and the batch
// stays within the budget with the bytes of the in-memory runs.
TEST(Streaming, BatchSharesTheBudgetBetweenFilesInFlight) {
    const int w = 2000, h = 2000;  // 12 MB of RGB each
    std::vector<std::string> args = {"blur"};
    for (int i = 0; i < 4; ++i) {
        std::string name = path("batch-" + std::to_string(i) + ".ppm");
        std::ofstream out(name, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        std::vector<char> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w * 3; ++x)
                row[static_cast<size_t>(x)] = static_cast<char>((x * (i + 3) + y * 5) & 255);
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        args.push_back(name);
    }
    mkdir(path("batch-m").c_str(), 0777);
    mkdir(path("batch-s").c_str(), 0777);
    std::vector<std::string> memoryArgs = args, streamArgs = args;
    memoryArgs.insert(memoryArgs.end(), {"-o", path("batch-m") + "/", "--window", "5x5",
                                         "--threads", "4", "--memory", "1G"});
    streamArgs.insert(streamArgs.end(), {"-o", path("batch-s") + "/", "--window", "5x5",
                                         "--threads", "4", "--memory", "24M", "-q"});
    ToolRun m = zel(memoryArgs), s = zel(streamArgs);
    ASSERT_EQ(m.status, 0) << m.output;
    ASSERT_EQ(s.status, 0) << s.output;
    for (int i = 0; i < 4; ++i) {
        std::string name = "/batch-" + std::to_string(i) + ".ppm";
        EXPECT_TRUE(sameFile(path("batch-m") + name, path("batch-s") + name)) << name;
        std::remove((path("batch-m") + name).c_str());
        std::remove((path("batch-s") + name).c_str());
        std::remove(path(name.substr(1)).c_str());
    }
#ifndef ZEL_SANITIZED
    // Four whole images and their results would take about 96 MB.
    EXPECT_LT(s.peakKilobytes, 48 * 1024);
#endif
}

// A large file that breaks off is refused once the missing rows are
// reached, and nothing is written.
// Strips and tiles are read ahead on helper threads: a damaged one is still
// reported in one line by the run, which leaves no output.
TEST(Streaming, DamagedLargeFileLeavesNoOutput) {
    const struct {
        Kind kind;
        int blocks;
        std::vector<std::string> op;
    } cases[] = {
        // 1600 of 2000 rows
        {{"", 8, U, 3, false, 0, 0, 16, NONE, RGB}, 100, {"resize", "--scale", "1/2"}},
        // the last of 32 x 32 tiles missing: it is read ahead
        {{"", 8, U, 3, false, 64, 64, 0, NONE, RGB}, 32 * 32 - 1, {"resize", "--scale", "1/2"}},
        {{"", 8, U, 3, false, 64, 64, 0, NONE, RGB},
         32 * 32 - 1,
         {"warp", "--quad", "100,50,1900,0,1999,1999,0,1900"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op[0] + (c.kind.tileW ? " tiles" : " strips"));
        ASSERT_TRUE(writeFixture(path("damaged-cut.tif"), c.kind, 2000, 2000, c.blocks));
        std::vector<std::string> args = {
            c.op[0], path("damaged-cut.tif"), "-o", path("d.png"), "--memory", "1M"};
        args.insert(args.end(), c.op.begin() + 1, c.op.end());
        ToolRun r = zel(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("bad TIFF file"), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(exists(path("d.png")));
        EXPECT_FALSE(exists(path("d.png.part")));
    }
}

// The rows of a streamed output are encoded and written while the library
// works on: a write that fails there (the file system takes no more) is
// still a one-line report, and no file is left.
TEST(Streaming, WriteFailureWhileStreamingLeavesNoOutput) {
    const int w = 1000, h = 600;  // 1.8 MB: past the budget
    std::string ppm = path("wfail.ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int i = 0; i < w * h * 3; ++i) out.put(static_cast<char>((i * 13) >> 3));
    }
    for (const char *ext : {"tif", "png", "ppm"}) {
        SCOPED_TRACE(ext);
        std::string out = path(std::string("wfail-out.") + ext);
        ToolRun r = zel(
            {"blur", ppm, "-o", out, "--window", "5x5", "--memory", "1M", "-q", "--png-level", "0"},
            200 * 1024);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_NE(r.output.find("write"), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out));
        EXPECT_FALSE(exists(out + ".part"));
    }
    std::remove(ppm.c_str());
}

}  // namespace
