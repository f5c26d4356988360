#!/usr/bin/env bash
# Walks the store way of unlocking a locked makeup template in the real window,
# under a virtual display: the start-up sync names a new template version, the
# update installs a locked blush whose promotion page links to the store; the
# main road to the makeup page -> the blush bar -> the locked template -> its
# promotion page, which follows its store link (the store opens outside the
# program) -> another window has the focus for more than five seconds (the
# user in the store) -> the program's window is active again -> the blush is
# unlocked and applied on the makeup page. One screenshot per step in the
# output folder (default build/walk-store-unlock).
#
#   tools/walk/store-unlock-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool, ImageMagick's import, convert and display
# (scripts/setup installs them) and the two sample photos of python3-skimage
# and python-matplotlib-data. The program runs on a fresh home and pictures
# folder with --lang en (or $LUMVI_WALK_LANG) at scale 1.
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-store-unlock convert display -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" "${api_server:-}" "${store:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures" "$work/files" "$work/site/promo"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0001.png"
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0002.jpg"

port=$((20000 + RANDOM % 20000))
api_port=$((port + 1))
# The promotion page: a link to the store (the store's web host). It taps
# its own link after three seconds: under the virtual display the web
# engine's page takes no pointer or key input.
cat >"$work/site/promo/index.html" <<'HTML'
<html><head><meta name="viewport" content="width=device-width"></head>
<body style="background:#fff5f9;font:16px sans-serif;margin:16px;color:#4d4d4d">
<h2 style="color:#e0609a;margin-top:8px">Coral blush</h2>
<p>Have a look at our partner's app in the store and the blush is yours.</p>
<p style="text-align:center;margin-top:28px"><a id="go" href="https://store.lumvi.example/cn/app/id1?mt=8"
 style="background:#e0609a;color:white;padding:10px 24px;border-radius:18px;text-decoration:none">To the store</a></p>
<script>setTimeout(function () { document.getElementById("go").click(); }, 3000);</script>
</body></html>
HTML
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >"$out/server.log" 2>&1) &
server=$!
walk_locked_blush_launch
walk_to_locked_promotion
# The page follows its store link: the store opens outside the program.
shot store-link-followed 4
alive
# The user is in the store: another window has the focus for six seconds.
convert -size 320x200 xc:'#3d7bd9' "$work/store.png"
display -geometry 320x200+0+0 -title store "$work/store.png" &
store=$!
# (The program's shown window takes the focus first: without a window manager
# nothing gave it the focus yet.)
lumvi_focus() { for w in $(xdotool search --onlyvisible --name '^Lumvi$'); do xdotool windowfocus "$w" 2>/dev/null || true; done; }
lumvi_focus
sleep 0.5
storewin=$(xdotool search --sync --name '^store$' | head -1)
sleep 0.5
xdotool windowfocus "$storewin" 2>/dev/null || true
sleep 1
import -window root -crop 320x568+0+0 "$out/$(printf '%02d' $((step + 1)))-in-the-store.png"
step=$((step + 1))
sleep 6
kill "$store" 2>/dev/null || true
wait "$store" 2>/dev/null || true
store=
# Back: the program's window is the active one again; the blush is unlocked and applied.
lumvi_focus
shot back-from-store-applied 3
alive
