#!/usr/bin/env bash
# Renders the PNG icons of public/ from the brand mark. The PNGs are committed,
# so the build needs no SVG renderer; run this again after changing the mark.
# Needs rsvg-convert (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../public"
mark=brand/calvero-mark.svg
for size in 16 32 64 128 192 256 512 1024; do
  rsvg-convert -w "$size" -h "$size" "$mark" -o "icon-$size.png"
done
cp icon-32.png favicon.png
rsvg-convert -w 180 -h 180 "$mark" -o apple-touch-icon.png

# A maskable icon keeps its content inside the central safe circle, so the
# mark is drawn at 76 per cent around the centre on a full white square.
maskable=$(mktemp --suffix=.svg)
trap 'rm -f "$maskable"' EXIT
sed -e 's|<path|<g transform="translate(122.88 122.88) scale(0.76)"><path|' \
    -e 's|\(<rect x="716"[^>]*/>\)|\1</g>|' "$mark" > "$maskable"
rsvg-convert -w 512 -h 512 "$maskable" -o icon-maskable-512.png

rsvg-convert -w 1024 -h 1024 brand/calvero-mark-transparent.svg -o brand/calvero-mark-transparent-1024.png
rsvg-convert -w 256 -h 256 "$mark" -o brand/calvero-icon-256.png
rsvg-convert -w 1200 -h 400 brand/calvero-lockup-horizontal.svg -o brand/calvero-lockup-horizontal.png
