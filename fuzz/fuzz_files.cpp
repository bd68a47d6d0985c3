// The zel tool's file readers on any bytes (PNG, JPEG, PGM/PPM/PBM/PAM,
// PFM; told apart by their first bytes, which the corpus covers), then
// every writer and the mask conversion on what was read. A small memory
// budget and run.sh's memory limits turn a file that takes more than its
// declared size allows into a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "image_formats.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zeltool::setMemoryBudget(64LL << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f) return 0;
    try {
        zeltool::Picture p;
        std::string error;
        bool ok = zeltool::readPicture(f, &p, &error);
        std::fclose(f);
        if (!ok) {
            if (error.empty()) __builtin_trap();  // every refusal says why
            return 0;
        }
        zeltool::Picture mask;
        zeltool::maskFromPicture(p, &mask, &error);
        for (const char *format : {"png", "jpg", "pam", "pgm", "ppm", "pfm"}) {
            FILE *out = std::fopen("/dev/null", "wb");
            if (!out) return 0;
            zeltool::WriteSettings settings;
            settings.format = format;
            settings.pngLevel = 0;
            zeltool::writePicture(out, p, settings, &error);
            std::fclose(out);
        }
    } catch (const std::bad_alloc &) {
        // A refusal of the allocator: reported by the tool as out of memory.
    }
    return 0;
}
