#!/usr/bin/env bash
# Visits, in the real window, every screen that talks to the maker's server
# while no server can help: first with no server configured (a fresh machine),
# then with a loopback server that answers every request with status 500; each
# in English and in Chinese. Every screen must show content or say what went
# wrong (and offer another try), never a blank page or a false success:
# Photo tips, the community's groups, a group's topics, the Topics tab, the
# feedback chat, its common questions, a feedback message sent, Settings ->
# About -> "Check for updates" and the Weibo follow. One screenshot per step,
# in <output dir>/<none|500>-<lang>/ (default build/walk-offline).
#
#   tools/walk/offline-road.sh [build dir] [output dir]
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-offline python3 -- "$@"

top=$out
work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# The failing server: every request answered with 500.
port=$((20000 + RANDOM % 20000))
python3 - "$port" >"$top/server500.log" 2>&1 <<'PY' &
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def fail(self):
        n = int(self.headers.get("Content-Length") or 0)
        if n: self.rfile.read(n)
        body = b"<html><body>Internal Server Error</body></html>"
        self.send_response(500)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = fail
    def log_message(self, *a): sys.stderr.write("%s %s\n" % (self.command, self.path))
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
PY
server=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

road() {  # road <none|500> <lang>
  out=$top/$1-$2
  mkdir -p "$out"
  rm -rf "$work/home" "$work/run" "$work/Pictures"
  mkdir -p "$work/Pictures"
  if [ "$1" = 500 ]; then
    printf '[server]\napi_host=http://127.0.0.1:%s\nweb_host=http://127.0.0.1:%s\n' "$port" "$port" >"$work/lumvi.conf"
    printf '[update]\ncheck_url=http://127.0.0.1:%s/update\n' "$port" >>"$work/lumvi.conf"
  else
    : >"$work/lumvi.conf"
  fi
  export LUMVI_CONF=$work/lumvi.conf LUMVI_WALK_LANG=$2
  step=0
  walk_launch "$work/no-camera"
  walk_skip_intro
  # Photo tips: a page of the server; its alert's only way is home.
  click 222 420
  shot photo-tips 3
  click 160 320
  shot photo-tips-closed 1.5
  alive
  # The community: the groups (a banner of the server), a group's topics, the Topics tab.
  click 222 170
  shot community-groups 4
  click 160 300
  shot group-topics 5
  click 20 22
  shot back-to-groups 1
  click 100 18
  shot topics-tab 5
  click 288 22
  shot community-closed 1.5
  alive
  # Feedback: the chat, a message sent (the text stays for another try), the common questions.
  click 234 537
  shot feedback-chat 3
  click 160 535
  shot composer 1.5
  click 150 170
  xdotool type --delay 30 "The collage saves too small."
  click 290 22
  shot composer-sent 1
  shot composer-after 4
  click 160 320
  shot composer-alert-closed 1
  click 20 22
  shot chat-again 1
  click 160 535
  shot composer-again-keeps-text 1.5
  click 20 22
  sleep 1
  click 285 22
  shot common-questions 3
  click 160 320
  shot questions-alert-closed 1
  click 290 22
  shot questions-closed 1.5
  click 20 22
  shot home-again 1.5
  alive
  # Settings -> About -> Check for updates, the Weibo follow.
  click 286 537
  shot settings 1.5
  click 160 "${LUMVI_WALK_ABOUT_Y:-360}"
  shot about 1.5
  click 160 239
  shot check-for-updates 4
  click 92 328
  shot check-closed 1
  click 61 348
  shot weibo-follow 0.8
  alive
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

for lang in en zh-Hans; do
  road none "$lang"
  road 500 "$lang"
done
echo "screenshots in $top"
