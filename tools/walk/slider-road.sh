#!/usr/bin/env bash
# Drags the makeup page's strength slider in the real window, with no server:
# the astronaut on the makeup page, the blush bar's second template, the
# slider released at the top and at the bottom, then five quick releases one
# after the other. Fails when the frame shown after the quick releases is not
# the frame the same value gives when released once more on its own (a frame
# of an older value left on screen), or when the top and bottom frames are the
# same (the slider rendered nothing). One screenshot per step in the output
# folder (default build/walk-slider), and the face at 3x after each release.
#
#   tools/walk/slider-road.sh [build dir] [output dir]
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-slider convert compare -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0001.png"

# The slider's handle: the middle of the white run in its groove's column.
handle_y() {
  import -window root "$work/handle.png" 2>/dev/null
  convert "$work/handle.png" -crop 1x230+294+108 txt:- 2>/dev/null |
    awk -F'[,:() ]+' '/^[0-9]/ { if ($3+0 > 235 && $4+0 > 235 && $5+0 > 235) { s += $2; n++ } }
      END { if (n) print int(108 + s / n); else print 0 }'
}
# drag_to <y> [step delay]: grabs the handle, moves it in steps, lets go.
drag_to() {
  local y d
  y=$(handle_y)
  d=$(($1 > y ? 5 : -5))
  xdotool mousemove 295 "$y"
  sleep 0.05
  xdotool mousedown 1
  sleep 0.05
  while [ $(((y - $1) * d)) -lt 0 ]; do
    y=$((y + d))
    xdotool mousemove 295 "$y"
    sleep "${2:-0.02}"
  done
  xdotool mousemove 295 "$1"
  sleep 0.05
  xdotool mouseup 1
}
# press_handle: a press and release on the handle (the same value released again).
press_handle() {
  xdotool mousemove 295 "$(handle_y)"
  sleep 0.05
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
last() { printf '%s/%02d-%s.png' "$out" "$step" "$1"; }
face() {  # face <name>: the face of the last screenshot at 3x
  convert "$(last "$1")" -crop 120x130+100+130 +repage -scale 300% "$out/$(printf '%02d' "$step")-$1-face.png"
}
photo_differs() {  # photo_differs <a.png> <b.png>: the photo's pixels differ
  [ "$(compare -metric AE "$1[320x320+0+118]" "$2[320x320+0+118]" null: 2>&1 || true)" != "0" ]
}

walk_launch "$work/no-camera"
walk_skip_intro
# Makeup, one's own photo: the astronaut.
click 222 300
shot model-photo-panel 2
click 160 538
sleep 1.5
click 160 78
shot photo-grid 2
click 40 120
shot makeup-page-guide 10
alive
click 160 200
shot guide-closed 1.5
# Blush, its second template: the strength slider shows.
click 170 540
shot blush-bar 2
click 90 472
shot template-chosen 3
[ "$(handle_y)" != 0 ] || { echo "the strength slider did not show" >&2; exit 1; }
# The first press after the bar opened is taken as a click only.
press_handle
sleep 1

drag_to 130
shot released-top 2.5
face released-top
top=$(last released-top)
drag_to 320
shot released-bottom 2.5
face released-bottom
photo_differs "$top" "$(last released-bottom)" || { echo "the top and bottom releases show the same frame" >&2; exit 1; }

# Quick releases one after the other; the last one's frame must stay.
for y in 140 300 130 310 180; do drag_to "$y" 0.005; done
shot quick-releases 2.5
face quick-releases
quick=$(last quick-releases)
press_handle
shot same-value-again 2.5
face same-value-again
if photo_differs "$quick" "$(last same-value-again)"; then
  echo "the frame after the quick releases is not their last value's frame" >&2
  exit 1
fi
alive
echo "screenshots in $out"
