// Files made to fool or exhaust the tool's readers: malformed headers are
// refused, and declared sizes are checked before memory is taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "cli_support.h"

namespace {

using namespace zeltest;

uint32_t crc32(const std::string &bytes) {
    uint32_t c = 0xffffffffu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return c ^ 0xffffffffu;
}

void putBig(std::string *s, size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) (*s)[at + k] = static_cast<char>(v >> (8 * (bytes - 1 - k)));
}

class Files : public ScratchTest {
protected:
    Files() : ScratchTest("zel-files-") {}

    // A 16 x 16 progressive JPEG whose frame header is made to declare
    // w x h: small, and decodable up to its first scan.
    std::string jpegDeclaring(const std::string &name, int w, int h) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        unsigned char *mem = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &mem, &size);
        cinfo.image_width = 16;
        cinfo.image_height = 16;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_simple_progression(&cinfo);
        jpeg_start_compress(&cinfo, TRUE);
        std::vector<unsigned char> row(16 * 3, 0x60);
        while (cinfo.next_scanline < 16) {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&cinfo, &r, 1);
        }
        jpeg_finish_compress(&cinfo);
        std::string j(reinterpret_cast<char *>(mem), size);
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        size_t sof = j.find("\xff\xc2");
        EXPECT_NE(sof, std::string::npos);
        putBig(&j, sof + 5, static_cast<uint32_t>(h), 2);
        putBig(&j, sof + 7, static_cast<uint32_t>(w), 2);
        writeFile(path(name), j);
        return path(name);
    }
};

TEST_F(Files, MalformedHeadersAreRefused) {
    const struct {
        const char *name, *bytes, *message;
    } cases[] = {
        {"nomax.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nTUPLTYPE GRAYSCALE\nENDHDR\n\x01\x01",
         "no MAXVAL"},
        {"twice.pam", "P7\nWIDTH 2\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01\x01",
         "bad WIDTH"},
        {"noend.pam", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "no ENDHDR"},
        {"depth.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\x01\x01\x01\x01\x01",
         "DEPTH must be 1 to 4"},
        {"minus.pgm", "P5\n1-2 1\n255\n\x01\x01", "bad Netpbm header"},
        {"sign.pgm", "P5\n-2 1\n255\n\x01\x01", "bad Netpbm header"},
        {"zeromax.pgm", "P5\n2 1\n0\n\x01\x01", "bad maximum value"},
        {"short.ppm", "P6\n2 2\n255\n\x01\x01\x01", "truncated Netpbm file"},
        {"short.pfm", "Pf\n2 1\n-1\n\x01\x01\x01\x01", "truncated PFM file"},
        {"empty.pgm", "", "empty file"},
    };
    for (const auto &c : cases) {
        writeFile(path(c.name), c.bytes);
        ToolRun r = zel(std::string("copy ") + path(c.name) + " -o " + path("x.png"));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
        EXPECT_FALSE(exists(path("x.png"))) << c.name;
    }
}

TEST_F(Files, LargeDeclaredSizesCostNothingBeforeTheRefusal) {
    // A PNG cut short after a few rows of a declared 16384 x 16384: rows are
    // decoded into pages taken as they arrive.
    writeFile(path("strip.pgm"), "P5\n16384 4\n255\n" + std::string(16384 * 4, '\x33'));
    ASSERT_EQ(zel("copy " + path("strip.pgm") + " -o " + path("strip.png")).status, 0);
    std::string png = slurp(path("strip.png"));
    putBig(&png, 16 + 4, 16384, 4);  // IHDR height
    putBig(&png, 29, crc32(png.substr(12, 17)), 4);
    writeFile(path("tall.png"), png);
    // A JPEG of several scans declaring 40000 x 40000 in a few hundred bytes.
    std::string jpeg = jpegDeclaring("vast.jpg", 40000, 40000);
    for (const std::string &file : {path("tall.png"), jpeg}) {
        Measured m = measure("copy " + file + " -o " + path("x.png"));
        EXPECT_EQ(m.status, 1) << file;
        EXPECT_LT(m.peakKb, 128 * 1024) << file;
        EXPECT_FALSE(exists(path("x.png")));
    }
    ToolRun r = zel("info " + jpeg);
    EXPECT_NE(r.output.find("40000 x 40000 image of 3 channels needs 4.5 GB, more than the 2 GB"),
              std::string::npos)
        << r.output;
}

TEST_F(Files, TheMemoryBudgetFollowsTheProcessLimit) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
    // Under a 1 GB address-space limit the budget is 512 MB: a 20000 x 20000
    // JPEG of several scans (1.1 GB of pixels, 2.2 GB of coefficients) is
    // refused from its header, and one image within the budget still works.
    std::string jpeg = jpegDeclaring("big.jpg", 20000, 20000);
    ToolRun r = shell("ulimit -v 1048576 && zel copy " + jpeg + " -o " + path("x.png"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("more than the memory budget of 512.0 MB"), std::string::npos)
        << r.output;
    writeFile(path("mid.pgm"), "P5\n4000 4000\n255\n" + std::string(16000000, '\x21'));
    ToolRun ok = shell("ulimit -v 1048576 && zel resize " + path("mid.pgm") + " --scale 2 -o " +
                       path("x.pgm"));
    EXPECT_EQ(ok.status, 0) << ok.output;
}

}  // namespace

namespace {

TEST_F(Files, ImagesAreLimitedByMemoryNotBySide) {
    // 20000 x 14000 gray, 280 million samples: the tool writes it and reads
    // it back.
    writeFile(path("s.pgm"), "P5\n1000 700\n255\n" + std::string(700000, '\x5a'));
    ToolRun big = zel("resize " + path("s.pgm") + " --scale 20 --interp nn -o " + path("big.png"));
    ASSERT_EQ(big.status, 0) << big.output;
    ToolRun info = zel("info " + path("big.png"));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.output.find("20000 x 14000, 1 channel"), std::string::npos) << info.output;
}

}  // namespace
