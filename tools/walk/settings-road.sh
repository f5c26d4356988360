#!/usr/bin/env bash
# Looks at the settings side in the real window against a loopback stand-in of
# the maker's server (tools/walk/settings_fake_server.py): the start-up content
# sync shows a splash promotion, then the home screen with the server's
# background and the feedback badge; settings, the drawer-style panel and
# back; about with a version check answered by the update alert, the
# new-version look and a Weibo follow (simulated app); the feedback chat with
# a card picture; a type-4 push (from a second start) shows the
# new-template popup. One screenshot per step in the output folder
# (default build/walk-settings).
#
#   tools/walk/settings-road.sh [build dir] [output dir]
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-settings convert -- "$@"

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/files" "$work/Pictures"
convert -font DejaVu-Sans -size 320x568 gradient:'#ffd6e8-#8fd3ff' -gravity north -pointsize 22 -fill '#554466' \
  -annotate +0+40 'Server background' "$work/files/bg.jpg"
convert -font DejaVu-Sans -size 125x125 xc:'#ffcc55' -gravity center -pointsize 18 -annotate +0+0 'Function' "$work/files/fn.png"
convert -font DejaVu-Sans -size 320x568 gradient:'#ff6a88-#ffcc70' -gravity center -pointsize 30 -fill white \
  -annotate +0+0 'PROMOTION' "$work/files/promo.png"
convert -font DejaVu-Sans -size 130x130 gradient:'#a8e063-#56ab2f' -gravity center -pointsize 20 -fill white \
  -annotate +0+0 'Card' "$work/files/card.png"
cat >"$work/files/tpl.html" <<'HTML'
<html><body style="background:#fde2ee;font:18px sans-serif;margin:16px">
<h3 style="color:#d490c3">New makeup template</h3><p>Try the new look today.</p></body></html>
HTML

port=$((20000 + RANDOM % 20000))
python3 "$here/tools/walk/settings_fake_server.py" "$port" "$work/files" >"$out/server.log" 2>&1 &
server=$!
printf '[server]\napi_host=http://127.0.0.1:%s\nweb_host=http://127.0.0.1:%s\nsigning_secret=00112233445566778899AABBCCDDEEFF\n' \
  "$port" "$port" >"$work/lumvi.conf"
printf '[update]\ncheck_url=http://127.0.0.1:%s/update\n[analytics]\nlog_host=http://127.0.0.1:%s\n' \
  "$port" "$port" >>"$work/lumvi.conf"
printf '[social]\nsimulate=weibo,qq,wechat\nsimulate_delay_ms=300\nweibo_api=http://127.0.0.1:%s\n' \
  "$port" >>"$work/lumvi.conf"
export LUMVI_CONF=$work/lumvi.conf
# a private temporary folder: the single-instance socket lives there, apart from other runs
export TMPDIR=$work/tmp LUMVI_HOME=$work/home LUMVI_PICTURES=$work/Pictures XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"
sleep 0.5

start() {
  "$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$work/no-camera" "$@" >>"$out/program.log" 2>&1 &
  pid=$!
  win=$(xdotool search --sync --name '^Lumvi$' | head -1)
  xdotool windowmove "$win" 0 0
  xdotool windowfocus --sync "$win" || true
}
step=0
shot() {
  step=$((step + 1))
  sleep "${2:-1.2}"
  import -window root -crop 320x568+0+0 "$out/$(printf '%02d' "$step")-$1.png"
}
window() { win=$(xdotool search --name '^Lumvi$' | head -1); [ -n "$win" ]; }
click() { window; xdotool mousemove --window "$win" "$1" "$2" click 1; }
key() { window; xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"; xdotool key --clearmodifiers "$@"; }

# First start: the sync stores the promotion; the introduction is paged away.
start
sleep 4
shot first-start 0
walk_finish_intro
shot home-first-start 2
kill "$pid"; wait "$pid" 2>/dev/null || true

# Second start: the stored promotion shows over the launch screen, then home
# with the server's background and the feedback badge.
start
shot splash-promotion 2.6
shot home-with-server-content 3
# The version the first start recorded is seen again on Wi-Fi: the update alert, closed.
click 260 207
shot update-alert-closed 1
# Settings -> the drawer-style panel -> back (the veil beside the panels).
click 286 537
shot settings 1.5
click 290 22
shot settings-panel 1.5
click 25 300
shot panel-closed 1
# About -> contact popup -> version check with the update alert -> Weibo follow -> back.
click 160 "${LUMVI_WALK_ABOUT_Y:-360}"
shot about 1.5
click 258 "${LUMVI_WALK_CONTACT_Y:-350}"
shot contact-popup 1
click 20 20
shot contact-closed 1
# The page keeps the new-version look (the check button then opens the new
# version's address); "Details" shows the update alert.
click 205 208
shot update-alert 1.5
click 260 "${LUMVI_WALK_ALERT_CLOSE_Y:-207}"
shot about-new-version 1
click 61 348
shot weibo-follow 1.6
click 30 22
shot back-to-settings 1
click 30 22
shot back-home 1
# Feedback: the chat, the composer, a message and the fake's auto reply.
click 234 537
shot feedback-chat 2
click 160 535
shot composer 1.5
click 150 230
xdotool type --delay 40 "The collage saves too small."
shot composer-text 0.5
click 290 22
shot chat-with-auto-reply 3

# A start opened from a type-4 push: the new-template popup over the home screen.
kill "$pid"; wait "$pid" 2>/dev/null || true
start --push "{\"type\":4,\"param\":\"http://127.0.0.1:$port/files/tpl.html|x\"}"
shot new-template-popup 8
click 260 135
shot popup-closed 1
