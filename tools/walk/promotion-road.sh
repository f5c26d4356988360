#!/usr/bin/env bash
# Walks a locked makeup template in the real window, as a user would, under a
# virtual display: the start-up content sync names a new template version, the
# template update (tools/walk/settings_fake_server.py serves the catalogue and
# the package) installs a locked blush whose promotion page is on a local web
# server; then the main road to the makeup page -> the blush bar -> the locked
# template -> its promotion page over the photo -> the page's upload command
# (the upload box, then the page the upload answers with, loaded signed) ->
# the page's unlock command -> the template unlocked and applied -> back, with
# the page's leave alert. One screenshot per step in the output folder
# (default build/walk-promotion).
#
#   tools/walk/promotion-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool and ImageMagick's import and convert (scripts/setup
# installs them) and the two sample photos of python3-skimage and
# python-matplotlib-data. The program runs on a fresh home and pictures
# folder with --lang en at scale 1 (one point is one pixel).
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-promotion convert -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" "${api_server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures" "$work/files" "$work/site/promo"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0001.png"
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0002.jpg"

port=$((20000 + RANDOM % 20000))
api_port=$((port + 1))
# The promotion page: an upload of the look, then the unlock. Each page taps
# its own button after three seconds: under the virtual display the web
# engine's page takes no pointer or key input.
cat >"$work/site/promo/index.html" <<'HTML'
<html><head><meta name="viewport" content="width=device-width"></head>
<body style="background:#fff5f9;font:16px sans-serif;margin:16px;color:#4d4d4d">
<h2 style="color:#e0609a;margin-top:8px">Coral blush</h2>
<p>Upload your look to the spring gallery and the blush is yours.</p>
<p style="text-align:center;margin-top:28px"><a id="go" href="lumvi://app/customized?promotionid=901"
 style="background:#e0609a;color:white;padding:10px 24px;border-radius:18px;text-decoration:none">Upload my look</a></p>
<script>setTimeout(function () { document.getElementById("go").click(); }, 3000);</script>
</body></html>
HTML
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >"$out/server.log" 2>&1) &
server=$!
# The page the upload answers with: on the maker's own host, so it loads signed.
cat >"$work/files/thanks.html" <<HTML
<html><head><meta name="viewport" content="width=device-width"></head>
<body style="background:#fff5f9;font:16px sans-serif;margin:16px;color:#4d4d4d">
<h2 style="color:#e0609a;margin-top:8px">Thank you!</h2>
<p>Your look is in the gallery.</p>
<p style="text-align:center;margin-top:28px"><a id="go" href="lumvi://app/unlock?id=901"
 style="background:#e0609a;color:white;padding:10px 24px;border-radius:18px;text-decoration:none">Get the blush</a></p>
<script>setTimeout(function () { document.getElementById("go").click(); }, 3000);</script>
</body></html>
HTML
printf '{"code": 1, "url": "http://127.0.0.1:%s/files/thanks.html"}\n' "$api_port" >"$work/files/upload.json"
walk_locked_blush_launch
walk_to_locked_promotion
# The page's upload command: the upload box, then the page the upload answers with.
shot upload-box 1.5
shot upload-answered 2.5
alive
# Its unlock command: the promotion goes and the blush is applied.
shot unlocked-and-applied 5
alive
# Home again through the page's back button and its alert.
click 22 22
shot leave-alert 1.5
