#!/usr/bin/env bash
# Walks the selfie road in the real window, as a user would, under a virtual
# display, with a camera made of one photo (--camera <folder>): the Selfie
# tile -> the camera's first-use guide -> "Got it" -> the preview -> the
# shutter -> the beautify screen (middle strength) -> the strong strength ->
# the tick -> the result screen (saved, "Take more" and "Beautify") -> "Take
# more" back to the camera. One screenshot per step in the output folder
# (default build/walk-camera).
#
#   tools/walk/camera-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool and ImageMagick's import and convert (scripts/setup
# installs them) and the sample photo of python3-skimage. The program runs on
# a fresh home and pictures folder with --lang en at scale 1 (one point is one
# pixel).
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-camera convert -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures" "$work/camera"
# The camera's one frame: a 640 x 480 close-up of a face (large enough for the live face box).
convert /usr/lib/python3/dist-packages/skimage/data/astronaut.png -crop 300x225+90+10 +repage -resize '640x480^' -gravity center \
  -extent 640x480 "$work/camera/frame.jpg"
walk_launch "$work/camera"

# First start: the introduction paged away.
walk_skip_intro
# The Selfie tile: the camera with its first-use guide, then "Got it".
click 97 168
shot camera-guide 4
click 160 338
shot camera-preview 2
alive
# The shutter: the photo goes to the beautify screen (middle strength).
click 160 525
shot beautify 4
alive
# The strong strength, then the tick: the result screen.
click "${LUMVI_WALK_STRONG_X:-222}" 541
shot beautify-strong 3
click 297 541
shot result-screen 3
alive
# "Take more": back to the camera.
click 90 140
shot camera-again 3
alive
