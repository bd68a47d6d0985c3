#!/usr/bin/env python3
"""Turns the benchmark JSON of one comparison run into docs/performance.md
and a bar chart.

    report.py RESULTS_DIR OUT.md OUT.png

RESULTS_DIR holds all.json (zel and every peer, interleaved) and
zel-<level>.json (zel alone at a lowered SIMD level)."""
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys

LARGE_IMAGES_HEADING = "## Images larger than memory"

PEERS = ("opencv", "libyuv")

# Targets: zel's throughput over the fastest single-thread peer's (for copy,
# over memcpy's).
TARGETS = {
    "copy/rgb8": 0.8,
    "blur3x3/rgb8": 1, "blur5x5/rgb8": 1, "blur15x15/rgb8": 1,
    "reduce_960x540_nn/rgb8": 1, "reduce_960x540_linear/rgb8": 1,
    "reduce_1280x720_nn/rgb8": 1, "reduce_1280x720_linear/rgb8": 1,
    "reduce_960x540_super/rgb8": 1, "reduce_1280x720_super/rgb8": 3,
    "enlarge_1920x1080_nn/rgb8": 1, "enlarge_1920x1080_linear/rgb8": 1,
    "enlarge_1920x1080_cubic/rgb8": 2,
    "enlarge_1600x1200_nn/rgb8": 1, "enlarge_1600x1200_linear/rgb8": 1,
    "enlarge_1600x1200_cubic/rgb8": 2,
    "warp_nn/rgb8": 2, "warp_linear/rgb8": 2, "warp_cubic/rgb8": 2,
    "yuv444_to_rgb24/planar8": 1,
}


def load(path):
    """run_name -> (median Mpx/s, spread of the repetitions' times)."""
    if not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    reps = {}
    order = {}
    for b in data.get("benchmarks", []):
        order.setdefault(b["run_name"], b.get("family_index", 0))
        if b.get("run_type") != "iteration" or "items_per_second" not in b:
            continue
        reps.setdefault(b["run_name"], []).append((b["items_per_second"], b["real_time"]))
    out = {}
    for name, values in reps.items():
        rates = [v[0] for v in values]
        times = [v[1] for v in values]
        med = statistics.median(times)
        spread = (max(times) - min(times)) / med if med > 0 else 0.0
        out[name] = (statistics.median(rates) / 1e6, spread, len(values))
    # Registration order, which random interleaving does not keep in the file.
    out = dict(sorted(out.items(), key=lambda kv: order.get(kv[0], 0)))
    return out, data.get("context", {})


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def simd_level():
    try:
        with open("/proc/cpuinfo") as f:
            flags = next((l for l in f if l.startswith("flags")), "")
    except OSError:
        flags = ""
    if " avx2" in flags:
        return "AVX2"
    if " sse2" in flags:
        return "SSE2"
    return "scalar"


def main():
    results_dir, md_path, png_path = sys.argv[1:4]
    allr, context = load(os.path.join(results_dir, "all.json"))
    levels = {}
    for level in ("scalar", "sse2"):
        levels[level], _ = load(os.path.join(results_dir, "zel-%s.json" % level))

    workloads = []
    for name in allr:
        w, contender = name.rsplit("/", 1)
        if w not in workloads:
            workloads.append(w)

    rows = []
    for w in workloads:
        zel = allr.get(w + "/zel")
        peers = {p: allr[w + "/" + p] for p in PEERS if w + "/" + p in allr}
        floor = allr.get(w + "/memcpy")
        if zel is None:
            continue
        if w.startswith("copy/") and floor:
            ref_name, ref = "memcpy", floor
        elif peers:
            ref_name, ref = max(peers.items(), key=lambda kv: kv[1][0])
        else:
            ref_name, ref = None, None
        ratio = zel[0] / ref[0] if ref else None
        target = TARGETS.get(w)
        rows.append((w, zel, peers, floor, ref_name, ratio, target))

    reps = max((v[2] for v in allr.values()), default=0)
    lines = [
        "# Performance",
        "",
        "Throughput in megapixels per second (destination pixels for scaling), one",
        "thread, 1920 × 1080 sources unless the workload says otherwise. zel and its",
        "peers ran in one process, their repetitions interleaved at random; each",
        "figure is the median of %d repetitions, and ± is the spread of those" % reps,
        "repetitions (max − min over median). The machines are shared and noisy:",
        "compare the ratios of one run, not absolute figures across runs.",
        "",
        "- CPU: %s (%s cores seen); zel dispatch level: %s" % (
            cpu_model(), context.get("num_cpus", "?"), simd_level()),
        "- Peers: OpenCV `cv::` calls with `cv::setNumThreads(1)`, libyuv, and `memcpy` "
        "of the same bytes as the floor.",
        "- Produced by `bench/run_comparison`.",
        "",
        "| workload | zel | zel sse2 | zel scalar | OpenCV | libyuv | memcpy | zel / best peer | target |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]

    def fmt(v):
        return "%.0f ± %.0f%%" % (v[0], 100 * v[1]) if v else "–"

    misses = []
    for w, zel, peers, floor, ref_name, ratio, target in rows:
        lv = [levels[l].get(w + "/zel") for l in ("sse2", "scalar")]
        if ratio is None:
            rtxt = "–"
        else:
            rtxt = "%.2f (%s)" % (ratio, ref_name)
        ttxt = "–"
        if target is not None and ratio is not None:
            ok = ratio >= target
            ttxt = ("≥ %g ✓" if ok else "≥ %g ✗") % target
            if not ok:
                misses.append("%s: %.2f of %s (target %g)" % (w, ratio, ref_name, target))
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            w, fmt(zel), fmt(lv[0]), fmt(lv[1]), fmt(peers.get("opencv")),
            fmt(peers.get("libyuv")), fmt(floor), rtxt, ttxt))
    lines += ["", "![zel and the fastest peer](%s)" % os.path.basename(png_path), ""]
    if misses:
        lines += ["Targets missed in this run:", ""] + ["- " + m for m in misses] + [""]
    # The section bench/large_images writes is its own run's: kept as it is.
    kept = ""
    if os.path.exists(md_path):
        with open(md_path) as f:
            old = f.read()
        start = old.find(LARGE_IMAGES_HEADING)
        if start >= 0:
            kept = old[start:]
    with open(md_path, "w") as f:
        f.write("\n".join(lines))
        if kept:
            f.write("\n" + kept)

    chart(rows, png_path)


def chart(rows, png_path):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("gnuplot not found: no chart")
        return
    data = png_path + ".dat"
    with open(data, "w") as f:
        for w, zel, peers, floor, ref_name, ratio, target in rows:
            ref = floor if w.startswith("copy/") else (
                max(peers.values(), key=lambda v: v[0]) if peers else None)
            f.write('"%s" %.1f %.1f\n' % (w.replace("_", " "), zel[0], ref[0] if ref else 0))
    script = """
set terminal png size 1400,700 font ",10"
set output '%s'
set title 'Megapixels per second, one thread: zel and the fastest peer (memcpy for copy)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set xtics rotate by -50 scale 0
set logscale y
set ylabel 'Mpx/s (log scale)'
set grid ytics
set key top right
plot '%s' using 2:xtic(1) title 'zel' lc rgb '#2a7ab0', '' using 3 title 'fastest peer' lc rgb '#c0c0c0'
""" % (png_path, data)
    subprocess.run([gnuplot], input=script.encode(), check=True)
    os.remove(data)


if __name__ == "__main__":
    main()
