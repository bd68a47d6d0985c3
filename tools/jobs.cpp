/*
 * Turns parsed options into work on files: a batch, a single file, or a printed description of
 * each input. runBatch settles every output path and refuses bad combinations, then starts threads
 * that draw file numbers from a shared counter and store one result per file. Each file goes
 * through runOnThisThread, which either streams from file to file or loads, runs the operation and
 * writes, leaving any error message in a JobResult. runFileJob gives other callers the same path.
 * Threads and memory are divided among the files in flight, and the TIFF output settings must be
 * in place before the threads start.
 */
#include "jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#ifdef _WIN32
#  include <direct.h>
#  include <io.h>
#  define ZEL_ISATTY _isatty
#  define ZEL_FILENO _fileno
#else
#  include <unistd.h>
#  define ZEL_ISATTY isatty
#  define ZEL_FILENO fileno
#endif

#include "operations.h"
#include "picture.h"
#include "stream.h"
#include "stream_files.h"
#include "tiff_file.h"
#include "zel.h"

namespace zeltool {
namespace {

std::string baseName(const std::string &path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFolder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFDIR);
}

}  // namespace

// Makes one level only, so the parent must exist; a folder already there counts as success. On
// failure errno is left for the caller to report.
bool makeFolder(const std::string &path) {
    if (isFolder(path)) return true;
#ifdef _WIN32
    return _mkdir(path.c_str()) == 0;
#else
    return mkdir(path.c_str(), 0777) == 0;
#endif
}

namespace {

WriteSettings writeSettings(const Options &o) {
    WriteSettings s;
    s.format = o.format;
    s.jpegQuality = o.jpegQuality;
    s.pngLevel = o.pngLevel;
    return s;
}

JobResult runOnThisThread(const Options &opts, const std::string &input,
                          const std::string &output) {
    JobResult r;
    // An exception that leaves a std::thread's function ends the whole process; caught here,
    // running out of memory fails this file alone.
    try {
        // The output is opened first: one that cannot be written is found
        // before the work.
        // Large images, and every run through tiles, are streamed from file
        // to file.
        bool stream = false;
        if (!wantsStreaming(opts, input, &stream, &r.message)) return r;
        if (stream) {
            r.ok = runStreamed(opts, input, output, &r.message, &r.milliseconds);
            return r;
        }
        OutputFile file;
        Picture in, mask, out;
        // From here on each early return destroys file, which removes its unfinished .part file.
        if (!file.open(output, writeSettings(opts), &r.message)) return r;
        if (!loadPicture(input, &in, &r.message)) return r;
        if (!opts.maskFile.empty() &&
            !loadMask(opts.maskFile, streamBudget(opts), &mask, &r.message))
            return r;
        // A mask that was not loaded converts to false, and the operation then gets a null
        // pointer.
        bool ok = runOperation(opts, in, mask ? &mask : nullptr, &out, &r.message, &r.milliseconds);
        if (!ok) {
            r.message = (input == "-" ? std::string("standard input") : input) + ": " + r.message;
            return r;
        }
        r.ok = file.write(out, &r.message);
    } catch (const std::bad_alloc &) {
        r.ok = false;
        r.message = input + ": out of memory";
    }
    return r;
}

}  // namespace

// Splits at runs of white space; quotes have no meaning.
std::vector<std::string> splitWords(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

JobResult runFileJob(const Options &opts, const std::string &input, const std::string &output) {
    return runOnThisThread(opts, input, output);
}

// Returns 2 for a command refused before any file is processed, 1 when the folder or a file
// failed, and 0 otherwise. opts.inputs must not be empty: the thread share below divides by the
// number of workers, which is at most the number of inputs.
int runBatch(const Options &opts) {
    TiffOutput tiff;
    tiff.compression = opts.compression;
    tiff.tileWidth = opts.tiffTileWidth;
    tiff.tileHeight = opts.tiffTileHeight;
    setTiffOutput(tiff);
    size_t n = opts.inputs.size();
    std::vector<std::string> outputs(n);
    std::string error;
    size_t fromStdin =
        static_cast<size_t>(std::count(opts.inputs.begin(), opts.inputs.end(), std::string("-")));
    if (fromStdin > 1) {
        std::fprintf(stderr, "zel: standard input (-) can be read once\n");
        return 2;
    }
    const std::string &o = opts.output;
    bool folderNamed = !o.empty() && (o.back() == '/' || o.back() == '\\');
    if (o == "-") {
        if (n > 1) {
            std::fprintf(stderr, "zel: several inputs cannot all go to standard output\n");
            return 2;
        }
        outputs[0] = o;
    } else if (n == 1 && !folderNamed && !isFolder(o)) {
        outputs[0] = o;
    } else {
        // Several inputs (or a folder named): the output is a folder that
        // exists or a name ending in /, never a folder made from a file name.
        if (!folderNamed && !isFolder(o)) {
            std::fprintf(
                stderr,
                "zel: %zu inputs need an existing folder or a name ending in / for -o, not %s\n", n,
                o.c_str());
            return 2;
        }
        // A name like out/ becomes out, and a lone / becomes an empty string: the paths below then
        // start with / and no folder is made.
        std::string folder = folderNamed ? o.substr(0, o.size() - 1) : o;
        for (size_t i = 0; i < n; ++i) {
            if (opts.inputs[i] == "-") {
                std::fprintf(stderr,
                             "zel: standard input has no name to write into the folder %s\n",
                             o.c_str());
                return 2;
            }
            // The input keeps its file name and so its extension: a/cat.png with -o out/ is
            // written to out/cat.png.
            outputs[i] = folder + "/" + baseName(opts.inputs[i]);
        }
        // Inputs of one name from different folders would be written to one
        // file by two threads at once.
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < i; ++j)
                if (outputs[i] == outputs[j]) {
                    std::fprintf(stderr, "zel: %s and %s both write %s\n", opts.inputs[j].c_str(),
                                 opts.inputs[i].c_str(), outputs[i].c_str());
                    return 2;
                }
        if (!folder.empty() && !makeFolder(folder)) {
            std::fprintf(stderr, "zel: cannot create folder %s: %s\n", folder.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    for (const std::string &out : outputs)
        if (!writableFormat(out, writeSettings(opts), &error)) {
            std::fprintf(stderr, "zel: %s\n", error.c_str());
            return 2;
        }
    // hardware_concurrency may return 0 when the count is unknown; max turns that into one thread.
    unsigned workers = opts.threads > 0 ? static_cast<unsigned>(opts.threads)
                                        : std::max(1u, std::thread::hardware_concurrency());
    // The threads go to files first; each file's operation splits its image
    // over its share of the rest.
    const unsigned total = workers;
    workers = static_cast<unsigned>(std::min<size_t>(workers, n));
    // With 8 threads and 3 files there are 3 workers, and each operation may use 8 / 3 = 2
    // threads; a single file gets all 8.
    zelSetNumThreads(static_cast<int>(std::max(1u, total / workers)));
    // The files in flight share the budget: each decides between memory and
    // streaming, and streams, within its share.
    Options perFile = opts;
    perFile.memory = std::max(1LL, streamBudget(opts) / static_cast<long long>(workers));
    // Sized before the threads start, so each writes its own element without a lock and nothing
    // moves.
    std::vector<JobResult> results(n);
    std::atomic<size_t> next{0}, done{0};
    std::mutex printing;
    bool bar = !opts.quiet && n > 1 && ZEL_ISATTY(ZEL_FILENO(stderr));
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            // The atomic next++ hands each index to exactly one thread, and a thread that finishes
            // a small file simply takes the next, so uneven sizes balance out.
            for (size_t i; (i = next++) < n;) {
                results[i] = runOnThisThread(perFile, opts.inputs[i], outputs[i]);
                size_t d = ++done;
                if (bar) {
                    std::lock_guard<std::mutex> lock(printing);
                    // With 5 of 12 files done, 30 * 5 / 12 = 12 signs are printed, followed by 18
                    // blanks; the leading carriage return draws over the previous bar.
                    int filled = static_cast<int>(30 * d / n);
                    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled,
                                 "==============================", 30 - filled, "", d, n);
                    std::fflush(stderr);
                }
            }
        });
    for (std::thread &t : pool) t.join();
    if (bar) std::fputc('\n', stderr);
    size_t failed = 0;
    // Reported after the join, in the order of the inputs and clear of the progress bar.
    for (const JobResult &r : results)
        if (!r.ok) {
            ++failed;
            std::fprintf(stderr, "zel: %s\n", r.message.c_str());
        }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!opts.quiet && n > 1)
        std::fprintf(stderr, "zel: %zu of %zu files done, %zu failed, %.2f s on %u threads\n",
                     n - failed, n, failed, secs, workers);
    return failed ? 1 : 0;
}

// Goes on past a file it cannot read and returns 1 at the end; no input at all gives 2.
int runInfo(const Options &opts) {
    if (opts.inputs.empty()) {
        std::fprintf(stderr, "zel: info needs a file\n");
        return 2;
    }
    int status = 0;
    for (const std::string &path : opts.inputs) {
        Picture p;
        std::string error;
        // TIFF files are described from their header, whatever their size.
        TiffReader tiff;
        unsigned char head[4] = {0};
        // Standard input is not opened here, since bytes taken from it could not be put back for
        // loadPicture; n stays 0.
        FILE *f = path == "-" ? nullptr : std::fopen(path.c_str(), "rb");
        size_t n = f ? std::fread(head, 1, 4, f) : 0;
        if (f) std::fclose(f);
        // A TIFF that open refuses falls through to loadPicture, whose message is the one printed
        // if it fails too.
        if (isTiffSignature(head, n) && tiff.open(path, &error)) {
            std::printf("%s: %d x %d, %d channel%s%s, %s, %s order, %s\n", path.c_str(), tiff.width,
                        tiff.height, tiff.channels, tiff.channels == 1 ? "" : "s",
                        (tiff.channels == 2 || tiff.channels == 4) ? " (last is alpha)" : "",
                        depthName(tiff.depth).c_str(), tiff.planar ? "planar" : "pixel",
                        tiff.describe().c_str());
            continue;
        }
        if (!loadPicture(path, &p, &error)) {
            std::fprintf(stderr, "zel: %s\n", error.c_str());
            status = 1;
            continue;
        }
        std::printf("%s: %d x %d, %d channel%s%s, %s, %s order, row stride %d bytes\n",
                    path.c_str(), p.width(), p.height(), p.channels(), p.channels() == 1 ? "" : "s",
                    (p.channels() == 2 || p.channels() == 4) ? " (last is alpha)" : "",
                    depthName(p.depth()).c_str(), p.planar() ? "planar" : "pixel",
                    p.header()->widthStep);
    }
    return status;
}

}  // namespace zeltool
