#!/usr/bin/env bash
# Walks the makeup and beautify pages in the real window, in English and in
# Chinese, with no server configured: a photo of three faces in the makeup
# page (the first-use guide, the face column, the looks bar with the face
# box closed above it, the blush bar with the custom tile), back to the
# album grid the photo came from; then beautify on a portrait (the shape
# items), back to the grid again. One screenshot per step in the output
# folder (default build/walk-faces/<language>); fails when back does not
# return to the grid.
#
#   tools/walk/faces-road.sh [build dir] [output dir]
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-faces convert -- "$@"

top=$out
scratch=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT

# The grid's month header shows its yellow-green mark at (2, 58); the pages do not.
grid_shown() {
  [ "$(import -window root -crop 320x568+0+0 png:- 2>/dev/null |
    convert - -format '%[pixel:p{2,58}]' info: 2>/dev/null)" = "srgb(199,217,63)" ]
}
back_to_grid() {  # back_to_grid <what>: the grid within 4 s, else the walk fails
  for _ in $(seq 16); do grid_shown && return 0; sleep 0.25; done
  echo "back from $1 did not return to the album grid ($LUMVI_WALK_LANG)" >&2
  exit 1
}

road() {
  export LUMVI_WALK_LANG=$1
  out=$top/$1
  work=$scratch/$1
  step=0
  mkdir -p "$out" "$work/Pictures"
  # Newest first in the grid: Hopper, the astronaut, the three faces.
  cp /usr/local/share/lumvi/testdata/tracking/examples/assets/faces.jpg "$work/Pictures/IMG_0001.jpg"
  touch -d '3 minutes ago' "$work/Pictures/IMG_0001.jpg"
  cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0002.png"
  touch -d '2 minutes ago' "$work/Pictures/IMG_0002.png"
  cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0003.jpg"
  walk_launch "$work/no-camera"
  walk_skip_intro

  # Makeup: the model-photo panel, then one's own photo: the three faces.
  click 222 300
  shot model-photo-panel 2
  click 160 538
  sleep 1.5
  click 160 78
  shot photo-grid 2
  click 199 115
  shot makeup-page-guide 10
  alive
  click 160 200
  shot guide-closed 1.5
  # The looks bar: the face box closes to the current face and the count above it.
  click 38 540
  shot looks-face-box-closed 2
  # The face box opens again, and a face chosen closes it.
  click 25 345
  shot face-column-open 1.5
  click 25 247
  shot other-face-chosen 3
  # Blush: the custom tile at the end of its bar.
  click 170 540
  shot blush-bar 2
  alive
  click 22 22
  shot back 1.5
  grid_shown || { click 92 320; shot leave-answered 1.5; }
  back_to_grid "the makeup page"
  shot back-at-grid 0.5

  # Beautify: the portrait, the shape items side by side.
  click 298 22
  shot home-again 1.5
  click 97 300
  shot beautify-grid 2
  click 120 115
  shot beautify-page 8
  alive
  click 236 541
  shot shape-items 1.5
  click 22 22
  shot back-from-beautify 1.5
  grid_shown || { click 92 320; shot leave-answered 1.5; }
  back_to_grid "the beautify page"
  shot beautify-back-at-grid 0.5
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

for lang in en zh-Hans; do road "$lang"; done
echo "screenshots in $top"
