#!/usr/bin/env bash
# Walks the share screens in the real window, as a user would, under a
# virtual display: the main road to the result screen (makeup page, a whole
# look, save) with the content sync's share promotion as its banner (the
# sync answered by tools/walk/settings_fake_server.py) -> the banner's web
# popup -> its upload command (the upload box, the answer page) -> its close
# button; then the page scrolled and its Weibo button
# without the Weibo app -> the compose page (the web sign-in simulated) -> a
# text over the limit -> back; then an
# invitation link handed to the running program -> the invitation screen ->
# its text-message row -> the composer sheet; then the own album and the
# cloud album: the album list's "Mine" -> the own album -> a photo's preview
# -> the cloud album -> the loopback cloud's authorisation page -> bound
# (empty) -> a photo backed up into the loopback disk (the program uploads
# nothing: the disk's own client would) -> the cloud album lists it -> its
# preview, fetched from the disk -> back all the way home. One screenshot per
# step in the output folder (default build/walk-share).
#
#   tools/walk/share-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/setup installs
# them) and the two sample photos of python3-skimage and
# python-matplotlib-data. The program runs on a fresh home and pictures
# folder with --lang en at scale 1 (one point is one pixel).
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-share -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" "${api_server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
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
# The share promotion: its banner picture and its page, on the same web server.
# The page taps its own button after six seconds (the browser engine's page
# takes no pointer input under the virtual display): its upload command sends
# the look, and the answer page (on the maker's host, loaded signed) follows.
mkdir -p "$work/site/promo"
convert -font DejaVu-Sans -size 280x120 gradient:'#ff7eb3-#ffb88c' -gravity center -fill white -pointsize 24 \
  -annotate +0-14 'Share your new look' -pointsize 15 -annotate +0+20 'Tap to join the spring contest' \
  "$work/site/promo/banner.png"
cat >"$work/site/promo/index.html" <<'HTML'
<html><head><meta name="viewport" content="width=device-width"></head>
<body style="background:#fff5f9;font:16px sans-serif;margin:16px;color:#4d4d4d">
<h2 style="color:#e0609a;margin-top:8px">Spring contest</h2>
<p>Share the look you just made and win a makeup kit.</p>
<p>Every share counts once a day. The winners are drawn on 1 April.</p>
<p style="text-align:center;margin-top:32px"><a id="join" href="lumvi://app/customized?promotionid=7"
 style="background:#e0609a;color:white;padding:10px 24px;border-radius:18px;text-decoration:none">Join with my look</a></p>
<script>setTimeout(function () { document.getElementById("join").click(); }, 6000);</script>
</body></html>
HTML
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >"$out/server.log" 2>&1) &
server=$!
# The maker's server, a loopback stand-in whose content sync holds only the
# share promotion (function list 2: the makeup try-on), the way the sync
# would keep it: the picture under Documents/SNSShare, its page on the web server.
api_port=$((port + 1))
cat >"$work/sync-info.json" <<JSON
{"actions": [{"id": 7, "url": "http://127.0.0.1:$port/promo/index.html", "redirect": 0,
  "pictureurl": "http://127.0.0.1:$port/promo/banner.png", "picturemd5": "", "forfunctions": [2]}]}
JSON
mkdir -p "$work/files"
cat >"$work/files/joined.html" <<'HTML'
<html><head><meta name="viewport" content="width=device-width"></head>
<body style="background:#fff5f9;font:16px sans-serif;margin:16px;color:#4d4d4d">
<h2 style="color:#e0609a;margin-top:8px">You are in!</h2><p>Your look joined the spring contest.</p></body></html>
HTML
printf '{"code": 1, "url": "http://127.0.0.1:%s/files/joined.html"}\n' "$api_port" >"$work/files/upload.json"
walk_api_server "$work/sync-info.json"
# Weibo without its app: the sign-in runs on the (simulated) web; its web interface is the local server.
printf '[social]\nsimulate_web=weibo\nsimulate_delay_ms=1500\nweibo_api=http://127.0.0.1:%s\nweibo_upload=http://127.0.0.1:%s\n' \
  "$port" "$port" >>"$work/lumvi.conf"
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
# Save (the bar's right button) -> the result screen, with the promotion banner.
click 290 22
shot result-screen 4
alive
# The banner -> the promotion's web popup: its upload (the upload box, then
# the answer page), then its close button.
click 160 "${LUMVI_WALK_BANNER_Y:-270}"
shot promotion-popup 4
shot promotion-uploading 3
shot promotion-joined 3
alive
click "${LUMVI_WALK_POPUP_CLOSE_X:-300}" "${LUMVI_WALK_POPUP_CLOSE_Y:-50}"
shot promotion-closed 1.5
alive
# The banner pushed the share buttons down: the page scrolled to its end.
window && xdotool mousemove --window "$win" 160 400 click --repeat 6 5
shot result-scrolled 1
# Weibo (second row, middle) without the Weibo app: the compose page.
click 160 "${LUMVI_WALK_WEIBO_Y:-453}"
shot compose-page 6
alive
window && xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool type --delay 5 " A long caption that goes on and on so that the counter runs past the one hundred and forty allowed"
shot compose-over-limit 1
# Send refuses it with the limit alert.
click 290 22
shot compose-limit-alert 1
click 160 "${LUMVI_WALK_ALERT_OK_Y:-336}"
shot compose-alert-closed 1
click 22 22
shot back-to-result 2
alive
# The program again, started with an invitation link (as a promotion page's jump would send).
kill "$pid"; wait "$pid" 2>/dev/null || true
"$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$work/no-camera" "lumvi://app/go?action=tjghy" >>"$out/program.log" 2>&1 &
pid=$!
sleep 3
window && xdotool windowmove "$win" 0 0
shot invitation 3
alive
click 160 "$((44 + 10 + 46 * 5 + 23))"
shot sms-composer 1.5
click 30 22
shot invitation-after-sms 1
click 22 22
shot home-after-invitation 2
alive

# The own album and the cloud album, in a new run with one more photo in the product album.
kill "$pid"; wait "$pid" 2>/dev/null || true
mkdir -p "$work/Pictures/澜朵相机"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/澜朵相机/IMG_0102.png"
"$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$work/no-camera" >>"$out/program.log" 2>&1 &
pid=$!
sleep 3
window && xdotool windowmove "$win" 0 0
shot home-again 1
# Beautify: the saved photos' grid over the album list.
click 97 290
shot beautify-grid 2
click 40 22
shot album-list-mine 1.5
alive
click "${LUMVI_WALK_MINE_X:-250}" 22
shot own-album 3
alive
# A thumbnail: the photo is read off the main thread, then its preview.
click 40 130
shot own-photo-preview 3
click 22 22
shot own-album-again 1.5
# The bar's cloud button: not bound yet, the cover.
click "${LUMVI_WALK_CLOUD_X:-285}" 22
shot cloud-not-bound 2
alive
click 160 306
shot cloud-bind-page 5
alive
click 160 "${LUMVI_WALK_ALLOW_Y:-240}"
shot cloud-bound-empty 4
alive
# A photo backed up into the loopback disk, then the cloud album listed again.
mkdir -p "$LUMVI_HOME/Library/CloudDisk/disk/Backup"
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$LUMVI_HOME/Library/CloudDisk/disk/Backup/IMG_0101.jpg"
click 22 22
shot own-album-after-bind 1.5
click "${LUMVI_WALK_CLOUD_X:-285}" 22
shot cloud-album-with-photo 3
alive
click 60 113
shot cloud-photo-preview 3
alive
# Back all the way: cloud album, own album, album list, home.
click 22 22
shot back-cloud-album 1.5
click 22 22
shot back-own-album 1.5
click 22 22
shot back-album-list 1.5
click 298 22
shot back-home 2
alive
echo "screenshots in $out"
