#!/bin/sh
# Remakes the pictures of guide.md from the demo's test card with the zel tool.
#   docs/make_images.sh [path/to/zel]
set -eu
cd "$(dirname "$0")"
zel=${1:-../build/tools/zel}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$zel" demo "$tmp" >/dev/null
card=$tmp/card.png
out=images
half() { "$zel" decimate "$1" -o "$2" --scale 1/2 --interp super -q; }

half "$card" $out/card.png
# Regions, channels and masks.
"$zel" copy "$card" -o "$tmp/roi.png" --roi 80,60,480,360 -q && half "$tmp/roi.png" $out/copy-roi.png
"$zel" copy "$card" -o "$tmp/masked.png" --mask "$tmp/mask.png" -q && half "$tmp/masked.png" $out/copy-mask.png
"$zel" copy "$card" -o "$tmp/coi.png" --coi 2 -q && half "$tmp/coi.png" $out/copy-coi2.png
"$zel" blur "$card" -o "$tmp/blurmask.png" --window 15x15 --border replicate --mask "$tmp/mask.png" -q
half "$tmp/blurmask.png" $out/blur-mask.png
# Borders: a wide blur near the edges shows each rule.
for b in constant:128 replicate reflect wrap; do
  name=$(echo $b | cut -d: -f1)
  "$zel" blur "$card" -o "$tmp/b.png" --window 61x61 --border $b -q
  half "$tmp/b.png" $out/border-$name.png
done
# Interpolations side by side: a 64 x 48 piece of the fine lines, 5 times larger.
for i in nn linear cubic; do
  "$zel" resize "$card" -o $out/zoom-$i.png --roi 296,284,64,48 --size 320x240 --interp $i -q
done
for i in nn linear cubic super; do
  "$zel" decimate "$card" -o $out/reduce-$i.png --scale 2/5 --interp $i -q
done
# Warps.
"$zel" warp "$card" -o "$tmp/w.png" --quad 60,40,600,10,560,470,20,420 --interp cubic -q && half "$tmp/w.png" $out/warp.png
"$zel" warp "$card" -o "$tmp/wb.png" --quad 60,40,600,10,560,470,20,420 --interp cubic --blend -q && half "$tmp/wb.png" $out/warp-blend.png
"$zel" warp "$card" -o "$tmp/wi.png" --quad 100,100,500,60,600,400,40,460 --inverse --interp linear -q && half "$tmp/wi.png" $out/warp-inverse.png
# Tiles: the same bytes as the plain run.
"$zel" resize "$card" -o "$tmp/p.png" --scale 3/2 --interp cubic -q
"$zel" resize "$card" -o "$tmp/t.png" --scale 3/2 --interp cubic --tiles 64x32 -q
cmp "$tmp/p.png" "$tmp/t.png" && echo "tiled and plain resize: identical"
./make_sampling.sh "$zel" >/dev/null
# The Python example's postcard, when the module is built beside the tool.
module=$(dirname "$zel")/../python
if [ -d "$module/zel" ]; then
  PYTHONPATH=$module /usr/bin/python3 ../python/examples/postcard.py $out/card.png $out/python-postcard.png
fi
echo "pictures written to docs/images"
