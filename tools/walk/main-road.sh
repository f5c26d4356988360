#!/usr/bin/env bash
# Walks the program's main road in the real window, as a user would, under a
# virtual display: first-start introduction (paged by keys) -> home -> Makeup
# tile -> album list -> saved photos -> a photo -> face detection -> makeup
# page -> a whole look -> save -> result screen -> back -> home. Leaves one
# screenshot per step in the output folder (default build/walk) and fails
# when a step's screen does not come.
#
#   [LUMVI_WALK_SHARE=1] tools/walk/main-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/setup installs
# them) and the two sample photos of python3-skimage and
# python-matplotlib-data. The program runs on a fresh home and pictures
# folder with --lang en at scale 1 (one point is one pixel).
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures"
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0001.jpg"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0002.png"

# The server's pages: a local web server with one page for "Photo tips".
mkdir -p "$work/site/res/nsmj"
port=$((20000 + RANDOM % 20000))
cat >"$work/site/res/nsmj/index.htm" <<'HTML'
<html><body style="background:#fde2ee;font:20px sans-serif;margin:24px">
<h2 style="color:#d490c3">Photo tips</h2><p>Face the light, hold still.</p></body></html>
HTML
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >"$out/server.log" 2>&1) &
server=$!
printf '[server]\napi_host=http://127.0.0.1:%s\nweb_host=http://127.0.0.1:%s\n' "$port" "$port" >"$work/lumvi.conf"
# With LUMVI_WALK_SHARE=1 the social apps are simulated and the result screen shares to WeChat moments.
[ -n "${LUMVI_WALK_SHARE:-}" ] && printf '[social]\nsimulate=wechat,qq,weibo\nsimulate_delay_ms=2500\n' >>"$work/lumvi.conf"
export LUMVI_CONF=$work/lumvi.conf
walk_launch "$work/no-camera"

# First start: the introduction, paged by the keyboard and by a click.
sleep 3
shot intro-1
key Right
shot intro-2
click 280 300
shot intro-3
key Right
shot intro-4
key Return
shot home 2
alive

# Home -> Makeup tile (second row, right): the first time, the model-photo
# panel over the album list.
click 222 300
shot model-photo-panel 2
alive
# "Use my own photo" -> the album list.
click 160 538
shot album-list 1.5
alive
# The first row of the list: the saved photos.
click 160 "${LUMVI_WALK_ALBUM_ROW_Y:-78}"
shot photo-grid 2
alive
# The first photo of the grid.
click 40 "${LUMVI_WALK_PHOTO_Y:-120}"
shot face-detection 1.5
alive
sleep 6
shot makeup-page 3
alive
# The first-use guide goes with a tap.
click 160 200
shot makeup-page-guide-closed 1
# Whole looks: the whole-look button, then the second look.
click 38 540
shot whole-looks 2
click "${LUMVI_WALK_LOOK_X:-103}" 472
shot whole-look-applied 4
alive
# Save (the bar's right button) -> the result screen.
click 290 22
shot result-screen 4
alive
if [ -n "${LUMVI_WALK_SHARE:-}" ]; then
  # Moments: the progress display while the simulated app answers, then its answer.
  click 160 376
  shot sharing 0.6
  shot shared 3.5
  alive
  # After a successful share the rating prompt: "No, thanks".
  click "${LUMVI_WALK_RATING_NO_X:-92}" "${LUMVI_WALK_RATING_NO_Y:-320}"
  shot rating-declined 1
fi
# Back to the page, then home from the result screen again.
click 22 22
shot back-to-makeup-page 2
click 290 22
shot result-screen-again 3
click 298 22
shot home-again 2
alive
# The Selfie tile without a camera: "no camera found", not the permission walkthrough.
click 97 168
shot no-camera-found 1.5
click 160 336
shot home-after-no-camera 1
alive
# "Photo tips": a web page of the server: it loads and shows (also as root);
# with the server gone it says it is offline.
click 222 425
shot web-page 6
alive
click 22 22
shot home-after-web-page 2
kill "$server"; wait "$server" 2>/dev/null || true
click 222 425
shot web-page-offline 6
alive
click 160 "${LUMVI_WALK_ALERT_OK_Y:-316}"
shot web-page-offline-alert-closed 2
alive
echo "screenshots in $out"
