#!/bin/sh
# Draws images/sampling.svg: a ramp enlarged and reduced by zel through each
# interpolation, against the centre-aligned convention most programs use.
#   docs/make_sampling.sh [path/to/zel]
set -eu
cd "$(dirname "$0")"
zel=${1:-../build/tools/zel}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The samples of the first row of a PGM zel wrote, one line.
row() { tail -c "$2" "$1" | od -An -v -tu1 | tr -s ' \n' '  ' | sed 's/^ *//; s/ *$//'; }

# Source ramps, four rows each (sampling along x only).
ramp() {  # name width values...
  name=$1; w=$2; shift 2
  printf 'P5\n%d 4\n255\n' "$w" >"$tmp/$name.pgm"
  for r in 1 2 3 4; do for v in "$@"; do printf "\\$(printf %03o "$v")"; done; done >>"$tmp/$name.pgm"
}
ramp up 6 0 51 102 153 204 255
ramp down 12 0 23 46 69 92 115 139 162 185 208 231 255
src_up="0 51 102 153 204 255"
src_down="0 23 46 69 92 115 139 162 185 208 231 255"

panels=""
for i in nn linear cubic; do
  "$zel" resize "$tmp/up.pgm" -o "$tmp/u-$i.pgm" --size 24x4 --interp $i -q
  "$zel" decimate "$tmp/down.pgm" -o "$tmp/d-$i.pgm" --scale 1/2 --interp $i -q
  panels="$panels up:$i:$(row "$tmp/u-$i.pgm" 24 | tr ' ' ,) down:$i:$(row "$tmp/d-$i.pgm" 6 | tr ' ' ,)"
done

echo "$panels" | tr ' ' '\n' | grep . | awk -v up="$src_up" -v down="$src_down" '
function clampi(i, n) { return i < 0 ? 0 : (i >= n ? n - 1 : i) }
function cub(t,   a) { a = -0.75; t = t < 0 ? -t : t;
  return t <= 1 ? ((a + 2) * t - (a + 3)) * t * t + 1 : (t < 2 ? ((a * t - 5 * a) * t + 8 * a) * t - 4 * a : 0) }
# The centre-aligned result at output pixel o of n from m source samples s[].
function centred(kind, o, n, m,   x, i, f, v, k) {
  x = (o + 0.5) * m / n - 0.5
  if (kind == "nn") return s[clampi(int((o + 0.5) * m / n), m)]
  i = int(x + 1000) - 1000; f = x - i
  if (kind == "linear") v = s[clampi(i, m)] * (1 - f) + s[clampi(i + 1, m)] * f
  else for (k = -1; k <= 2; k++) v += s[clampi(i + k, m)] * cub(k - f)
  v = int(v + 0.5); return v < 0 ? 0 : (v > 255 ? 255 : v)
}
BEGIN { W = 300; H = 150; pad = 40; names["nn"] = "nearest"; names["linear"] = "linear"; names["cubic"] = "cubic" }
{ split($0, p, ":"); dir[NR] = p[1]; kind[NR] = p[2]; vals[NR] = p[3] }
END {
  cols = 2; rows = NR / cols
  printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"12\">\n", cols * (W + pad) + pad, rows * (H + pad) + pad + 20
  printf "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
  printf "<text x=\"%d\" y=\"18\">zel (filled, solid) against centre-aligned sampling (open, dashed)</text>\n", pad
  for (r = 1; r <= NR; r++) {
    col = dir[r] == "up" ? 0 : 1; rowi = int((r - 1) / 2)
    ox = pad + col * (W + pad); oy = pad + 20 + rowi * (H + pad)
    m = split(dir[r] == "up" ? up : down, t, " "); for (k = 1; k <= m; k++) s[k - 1] = t[k]
    n = split(vals[r], z, ",")
    printf "<text x=\"%d\" y=\"%d\">%s: %s, %d to %d pixels</text>\n", ox, oy - 6, names[kind[r]], dir[r] == "up" ? "resize" : "decimate 1/2", m, n
    printf "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#999\"/>\n", ox, oy, W, H
    zl = ""; cl = ""
    for (o = 0; o < n; o++) {
      px = ox + (o + 0.5) * W / n
      zy = oy + H - z[o + 1] * H / 255; cv = centred(kind[r], o, n, m); cy = oy + H - cv * H / 255
      zl = zl sprintf("%.1f,%.1f ", px, zy); cl = cl sprintf("%.1f,%.1f ", px, cy)
      printf "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"#c33\"/>\n", px, zy
      printf "<rect x=\"%.1f\" y=\"%.1f\" width=\"6\" height=\"6\" fill=\"none\" stroke=\"#36c\"/>\n", px - 3, cy - 3
    }
    printf "<polyline points=\"%s\" fill=\"none\" stroke=\"#c33\"/>\n", zl
    printf "<polyline points=\"%s\" fill=\"none\" stroke=\"#36c\" stroke-dasharray=\"4 3\"/>\n", cl
  }
  print "</svg>"
}' >images/sampling.svg
echo "images/sampling.svg written"
