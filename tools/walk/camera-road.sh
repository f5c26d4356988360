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

here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$here/build/default}")
out=$(realpath -m "${2:-$build/walk-camera}")
program=$build/app/lumvi
[ -x "$program" ] || { echo "no program at $program (build the lumvi target)" >&2; exit 2; }
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup)" >&2; exit 2; }
done

if [ -z "${LUMVI_WALK_INSIDE:-}" ]; then
  mkdir -p "$out"
  rm -f "$out"/*.png
  export LUMVI_WALK_INSIDE=1
  exec xvfb-run -a -s "-screen 0 640x800x24" "$0" "$build" "$out"
fi

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures" "$work/camera"
# The camera's one frame: a 640 x 480 close-up of a face (large enough for the live face box).
convert /usr/lib/python3/dist-packages/skimage/data/astronaut.png -crop 300x225+90+10 +repage -resize '640x480^' -gravity center \
  -extent 640x480 "$work/camera/frame.jpg"
export LUMVI_HOME=$work/home LUMVI_PICTURES=$work/Pictures XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$program" --lang en --scale 1 --camera "$work/camera" >"$out/program.log" 2>&1 &
pid=$!

win=$(xdotool search --sync --name '^Lumvi$' | head -1)
xdotool windowmove "$win" 0 0
xdotool windowfocus --sync "$win" || true
sleep 1

step=0
shot() {  # shot <name>: a screenshot of the window
  step=$((step + 1))
  sleep "${2:-1.2}"
  import -window root -crop 320x568+0+0 "$out/$(printf '%02d' "$step")-$1.png"
}
window() { win=$(xdotool search --name '^Lumvi$' | head -1); [ -n "$win" ]; }
click() {  # click <x> <y> in points
  window || { echo "the window is gone at step $step" >&2; exit 1; }
  xdotool mousemove --window "$win" "$1" "$2" click 1
}
key() {  # key <keys...>: typed into the window, focused first
  window || { echo "the window is gone at step $step" >&2; exit 1; }
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  xdotool key --clearmodifiers "$@"
}
alive() { kill -0 "$pid" 2>/dev/null || { echo "the program ended at step $step" >&2; cat "$out/program.log" >&2; exit 1; }; }

# First start: the introduction paged away.
sleep 3
key Right
key Right
key Right
key Return
shot home 2
alive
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
