#!/bin/sh
# Renders the program's icon to the PNG sizes the desktop asks for. The PNGs
# are committed, so a build needs no SVG renderer; run this after changing
# the SVG.
set -eu
cd "$(dirname "$0")"
id=io.github.tavrin.Tavrin
for size in 48 64 128 256; do
    mkdir -p "$size"
    rsvg-convert -w "$size" -h "$size" "$id.svg" -o "$size/$id.png"
done
