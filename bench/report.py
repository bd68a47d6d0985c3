#!/usr/bin/env python3
"""Turns the benchmark JSON of one comparison run into docs/performance.md
and a heat map of the matrix.

    report.py RESULTS_DIR OUT.md OUT.png
    report.py --masked RESULTS_DIR OUT.md

RESULTS_DIR holds all.json (zel and every peer, interleaved) and, when the
run had them, zel-<level>.json (zel alone at a lowered SIMD level). With
--masked, RESULTS_DIR/masked.json holds a run of the masked/ rows alone
and only the section of OUT.md that they make is replaced.

Benchmarks are named operation/kind/contender (masked/operation/kind/variant
for the masked rows)."""
import json
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys

LARGE_IMAGES_HEADING = "## Images larger than memory"

PEERS = ("opencv", "libyuv")
KINDS = ("8uC1", "8uC3", "8uC4", "8uP3", "16uC1", "16uC3", "16uC4", "32fC1", "32fC3", "32fC4")
OPERATIONS = [
    ("reduce_half_nn", "reduce ½ nearest"),
    ("reduce_half_linear", "reduce ½ linear"),
    ("reduce_half_cubic", "reduce ½ cubic"),
    ("reduce_half_super", "reduce ½ super-sampling"),
    ("reduce_2_3_nn", "reduce ⅔ nearest"),
    ("reduce_2_3_linear", "reduce ⅔ linear"),
    ("reduce_2_3_cubic", "reduce ⅔ cubic"),
    ("reduce_2_3_super", "reduce ⅔ super-sampling"),
    ("enlarge_2_nn", "enlarge 2× nearest"),
    ("enlarge_2_linear", "enlarge 2× linear"),
    ("enlarge_2_cubic", "enlarge 2× cubic"),
    ("enlarge_2.5_nn", "enlarge 2.5× nearest"),
    ("enlarge_2.5_linear", "enlarge 2.5× linear"),
    ("enlarge_2.5_cubic", "enlarge 2.5× cubic"),
    ("blur_3x3", "blur 3×3"),
    ("blur_5x5", "blur 5×5"),
    ("blur_15x15", "blur 15×15"),
    ("warp_nn", "warp nearest"),
    ("warp_linear", "warp linear"),
    ("warp_cubic", "warp cubic"),
    ("decimate_blur_half_nn", "decimate-blur ½ nearest (2 × 2 box; peer: area)"),
    ("decimate_blur_half_linear", "decimate-blur ½ linear (2 × 2 box; peer: area)"),
    ("decimate_blur_half_cubic", "decimate-blur ½ cubic (2 × 2 box; peer: area)"),
    ("yuv_to_rgb", "YUV → RGB (C3: pixel order, P3: planar)"),
    ("copy", "copy (÷ memcpy)"),
    ("copy_masked", "copy with mask"),
]
# Target ratio per operation (zel over the fastest peer; copy over memcpy).
TARGETS = {op: 1.0 for op, _ in OPERATIONS}
TARGETS.update({"copy": 0.8, "enlarge_2_cubic": 2.0, "enlarge_2.5_cubic": 2.0})


MASKED_HEADING = "## Write masks and the channel of interest"
MASKED_KINDS = ("8uC1", "8uC3", "8uC4", "16uC3", "32fC3")
MASKED_OPERATIONS = [
    ("blur_5x5", "blur 5×5"),
    ("resize_half_linear", "resize ½ linear"),
    ("resize_half_cubic", "resize ½ cubic"),
    ("resize_2_linear", "resize 2× linear"),
    ("resize_2_cubic", "resize 2× cubic"),
    ("reduce_2_3_linear", "decimate ⅔ linear"),
    ("reduce_2_3_super", "decimate ⅔ super-sampling"),
    ("warp_linear", "warp linear"),
    ("copy", "copy"),
]


def masked_section(allr):
    """Lines of the masked / COI table from rows masked/OP/KIND/VARIANT, or []."""
    if not any(name.startswith("masked/") for name in allr):
        return []
    lines = [
        MASKED_HEADING,
        "",
        "Time of the same call through a disc-shaped 1-bit write mask of the",
        "destination's size (about 78% of the pixels), and on channel 2 alone",
        "(channel 1 of one-channel kinds), over its time on every pixel and",
        "channel: \"mask / COI\", one run, medians of the interleaved repetitions",
        "(target: at most 2). Decimation and warps do not consult masks (–);",
        "YUV to RGB takes neither a mask nor a ROI and has no row.",
        "",
        "| operation | " + " | ".join(MASKED_KINDS) + " |",
        "|---|" + "---:|" * len(MASKED_KINDS),
    ]
    over = []
    for op, label in MASKED_OPERATIONS:
        row = []
        for kind in MASKED_KINDS:
            key = "masked/%s/%s/" % (op, kind)
            plain = allr.get(key + "plain")
            if not plain:
                row.append("–")
                continue
            parts = []
            for variant in ("mask", "coi"):
                v = allr.get(key + variant)
                if not v:
                    parts.append("–")
                    continue
                ratio = plain[0] / v[0]  # rates: time over the plain call's time
                parts.append("%.2f" % ratio)
                if ratio > 2.0:
                    over.append("%s, %s, %s: %.2f" % (label, kind, "COI" if variant == "coi" else variant, ratio))
            row.append(" / ".join(parts))
        lines.append("| %s | %s |" % (label, " | ".join(row)))
    lines.append("")
    if over:
        lines += ["Above 2 in this run:", ""] + ["- " + o for o in over] + [""]
    return lines


def replace_masked_section(md_path, section):
    """Puts the section into md_path in place of its old one, or before the
    throughput table."""
    with open(md_path) as f:
        old = f.read()
    text = "\n".join(section)
    start = old.find(MASKED_HEADING)
    if start >= 0:
        end = old.find("\n## ", start + len(MASKED_HEADING))
        new = old[:start] + text + (old[end + 1:] if end >= 0 else "")
    else:
        at = old.find("## Throughput")
        new = old[:at] + text + "\n" + old[at:] if at >= 0 else old + "\n" + text
    with open(md_path, "w") as f:
        f.write(new)


def load(path):
    """run_name -> (median Mpx/s, spread of the repetitions' times, count)."""
    if not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        data = json.load(f)
    reps = {}
    for b in data.get("benchmarks", []):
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
    level = os.environ.get("ZEL_SIMD")
    if level:
        return level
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


def cell(allr, op, kind):
    """(zel, {peer: value}, memcpy, reference name, ratio) of one cell."""
    key = op + "/" + kind + "/"
    zel = allr.get(key + "zel")
    peers = {p: allr[key + p] for p in PEERS if key + p in allr}
    floor = allr.get(key + "memcpy") or allr.get("copy/" + kind + "/memcpy")
    if zel is None:
        return None
    if op == "copy":
        ref_name, ref = ("memcpy", floor) if floor else (None, None)
    elif peers:
        ref_name, ref = max(peers.items(), key=lambda kv: kv[1][0])
    else:
        ref_name, ref = None, None
    ratio = zel[0] / ref[0] if ref else None
    return zel, peers, floor, ref_name, ratio


def main():
    if sys.argv[1] == "--masked":
        # The masked rows' own run: only their section of OUT.md changes.
        results_dir, md_path = sys.argv[2:4]
        allr, _ = load(os.path.join(results_dir, "masked.json"))
        section = masked_section(allr)
        if not section:
            sys.exit("no masked/ rows in " + os.path.join(results_dir, "masked.json"))
        replace_masked_section(md_path, section)
        return
    results_dir, md_path, png_path = sys.argv[1:4]
    allr, context = load(os.path.join(results_dir, "all.json"))
    levels = {}
    for level in ("sse2", "scalar"):
        levels[level], _ = load(os.path.join(results_dir, "zel-%s.json" % level))
    have_levels = any(levels.values())

    cells = {}
    for op, _ in OPERATIONS:
        for kind in KINDS:
            c = cell(allr, op, kind)
            if c is not None:
                cells[(op, kind)] = c

    ratios = [c[4] for c in cells.values() if c[4] is not None]
    geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios)) if ratios else 0.0
    above = sum(1 for r in ratios if r >= 1.0)
    reps = max((v[2] for v in allr.values()), default=0)
    short = {"opencv": "cv", "libyuv": "yuv", "memcpy": "mem"}

    lines = [
        "# Performance",
        "",
        "zel's throughput divided by the fastest single-thread peer's, per operation",
        "and image kind (for copy, by `memcpy` of the same bytes). 1920 × 1080",
        "sources; enlargements from 960 × 540 (2×) and 768 × 432 (2.5×); the letters",
        "name the fastest peer (cv: OpenCV, yuv: libyuv, mem: memcpy). zel and its",
        "peers ran in one process with their repetitions interleaved at random; each",
        "figure is the median of %d repetitions. The machines are shared and noisy:" % reps,
        "compare the ratios of one run, not absolute figures across runs.",
        "",
        "- CPU: %s (%s cores seen); zel dispatch level: %s" % (
            cpu_model(), context.get("num_cpus", "?"), simd_level()),
        "- Peers: OpenCV `cv::` calls with `cv::setNumThreads(1)` (one call per plane",
        "  for planar images), libyuv (ScalePlane, ScalePlane_16, RGBScale, ARGBScale,",
        "  I444Scale, ARGBBlur, I444ToRGB24), and `memcpy` of the same bytes.",
        "- Kinds: 8u/16u/32f depth, C = pixel order with 1, 3 or 4 channels (no alpha",
        "  channel: every contender processes all four), P3 = three planes.",
        "- Produced by `bench/run_comparison`.",
        "",
        "%d of %d cells at or above 1.0; geometric mean %.2f." % (above, len(ratios), geo),
        "",
        "| operation | " + " | ".join(KINDS) + " |",
        "|---|" + "---:|" * len(KINDS),
    ]
    for op, label in OPERATIONS:
        row = []
        for kind in KINDS:
            c = cells.get((op, kind))
            if c is None or c[4] is None:
                row.append("–")
            else:
                row.append("%.2f %s" % (c[4], short.get(c[3], c[3])))
        lines.append("| %s | %s |" % (label, " | ".join(row)))
    lines += ["", "![zel over the fastest peer](%s)" % os.path.basename(png_path), ""]

    misses = []
    for op, label in OPERATIONS:
        for kind in KINDS:
            c = cells.get((op, kind))
            if c is None or c[4] is None:
                continue
            if c[4] < TARGETS[op]:
                misses.append("%s, %s: %.2f of %s (target %g)" % (label, kind, c[4], c[3], TARGETS[op]))
    masked = []
    for kind in KINDS:
        plain, mask = cells.get(("copy", kind)), cells.get(("copy_masked", kind))
        if plain and mask:
            masked.append("%s %.2f" % (kind, mask[0][0] / plain[0][0]))
    if masked:
        lines += ["Masked copy over plain copy (target ≥ 0.5): " + ", ".join(masked) + ".", ""]
    if misses:
        lines += ["Cells below their target in this run:", ""] + ["- " + m for m in misses] + [""]
    lines += masked_section(allr)

    lines += [
        "## Throughput",
        "",
        "Megapixels per second (destination pixels for scaling), median, ± the",
        "spread of the repetitions' times (max − min over median).",
        "",
    ]
    head = "| operation | kind | zel |"
    rule = "|---|---|---:|"
    if have_levels:
        head += " zel sse2 | zel scalar |"
        rule += "---:|---:|"
    lines += [head + " OpenCV | libyuv | memcpy | zel / best |", rule + "---:|---:|---:|---:|"]

    def fmt(v):
        return "%.0f ± %.0f%%" % (v[0], 100 * v[1]) if v else "–"

    for op, label in OPERATIONS:
        for kind in KINDS:
            c = cells.get((op, kind))
            if c is None:
                continue
            zel, peers, floor, ref_name, ratio = c
            row = "| %s | %s | %s |" % (label, kind, fmt(zel))
            if have_levels:
                name = op + "/" + kind + "/zel"
                row += " %s | %s |" % (fmt(levels["sse2"].get(name)), fmt(levels["scalar"].get(name)))
            shown_floor = floor if op.startswith("copy") else None
            row += " %s | %s | %s | %s |" % (
                fmt(peers.get("opencv")), fmt(peers.get("libyuv")), fmt(shown_floor),
                "%.2f" % ratio if ratio is not None else "–")
            lines.append(row)
    lines.append("")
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

    heat_map(cells, png_path, geo)


def heat_map(cells, png_path, geo):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("gnuplot not found: no heat map")
        return
    data = png_path + ".dat"
    n = len(OPERATIONS)
    with open(data, "w") as f:
        for r, (op, _) in enumerate(OPERATIONS):
            for x, kind in enumerate(KINDS):
                c = cells.get((op, kind))
                if c is None or c[4] is None:
                    continue
                v = max(-3.0, min(3.0, math.log2(c[4])))
                f.write("%d %d %.4f \"%.2f\"\n" % (x, n - 1 - r, v, c[4]))
    ytics = ", ".join('"%s" %d' % (label.replace('"', ""), n - 1 - r)
                      for r, (_, label) in enumerate(OPERATIONS))
    xtics = ", ".join('"%s" %d' % (k, x) for x, k in enumerate(KINDS))
    script = """
set terminal pngcairo size 1300,%d font ",10"
set encoding utf8
set output '%s'
set title 'zel ÷ fastest single-thread peer (memcpy for copy); geometric mean %.2f'
set xrange [-0.5:%f]
set yrange [-0.5:%f]
set xtics (%s) scale 0
set ytics (%s) scale 0
set x2tics (%s) scale 0
unset xtics
set cbrange [-3:3]
set cbtics ("1/8" -3, "1/4" -2, "1/2" -1, "1" 0, "2" 1, "4" 2, "8" 3)
set palette defined (-3 '#b2182b', -1 '#ef8a62', 0 '#f7f7f7', 1 '#67a9cf', 3 '#2166ac')
set style fill solid 1.0 noborder
unset key
plot '%s' using 1:2:(0.5):(0.5):3 with boxxyerror fc palette, \\
     '' using 1:2:4 with labels
""" % (120 + 26 * n, png_path, geo, len(KINDS) - 0.5, n - 0.5, xtics, ytics, xtics, data)
    subprocess.run([gnuplot], input=script.encode(), check=True)
    os.remove(data)


if __name__ == "__main__":
    main()
