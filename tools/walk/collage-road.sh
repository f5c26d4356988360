#!/usr/bin/env bash
# Walks the collage road in the real window under a virtual display: home ->
# Collage tile -> album list -> saved photos -> three photos into the tray ->
# start -> editor -> More -> the style manager -> a new style's large preview
# (loading, then the picture) downloads it from a local fake server (its
# progress bar) -> Use -> swap two photos by dragging -> Save ->
# result screen. One screenshot per step in the output folder (default
# build/walk-collage).
#
#   tools/walk/collage-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool, ImageMagick's import and python3 (the fake server:
# "GetTemplates" and the style package written by lumvi_collage_bundle), and
# the sample photos of python3-skimage and python-matplotlib-data.
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-collage python3 -- "$@"
bundle=$build/tools/collage_bundle/lumvi_collage_bundle
[ -x "$bundle" ] || { echo "no $bundle (build lumvi_collage_bundle)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/Pictures" "$work/packages"
data=/usr/lib/python3/dist-packages/skimage/data
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0001.jpg"
cp $data/astronaut.png "$work/Pictures/IMG_0002.png"
cp $data/coffee.png "$work/Pictures/IMG_0003.png"
cp $data/chelsea.png "$work/Pictures/IMG_0004.png"
QT_QPA_PLATFORM=offscreen "$bundle" packages "$work/packages" >/dev/null 2>&1

# The fake server: the style list and the files it points at (the package slowly, to show progress).
port=$((20000 + RANDOM % 20000))
cat >"$work/server.py" <<'PY'
import http.server, os, sys, time
port, root = int(sys.argv[1]), sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def reply(self, body, kind):
        self.send_response(200); self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body))); self.end_headers()
        step = max(1, len(body) // 20) if kind == "application/zip" else len(body) or 1
        for i in range(0, len(body), step):
            self.wfile.write(body[i:i + step]); self.wfile.flush()
            if kind == "application/zip": time.sleep(0.3)
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.startswith("/qzpd/Service/GetTemplates"):
            text = open(root + "/catalogue.json").read().replace("{BASE}", "http://127.0.0.1:%d" % port)
            self.reply(text.encode(), "application/json")
        else:
            self.reply(b'{"code":0}', "application/json")
    def do_GET(self):
        path = root + self.path.split("?")[0]
        if not os.path.isfile(path):
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers(); return
        if "bigthumb" in path: time.sleep(1.5)  # the large preview's loading box shows meanwhile
        self.reply(open(path, "rb").read(), "application/zip" if path.endswith(".zip") else "image/jpeg")
http.server.ThreadingHTTPServer(("127.0.0.1", port), H).serve_forever()
PY
python3 "$work/server.py" "$port" "$work/packages" &
server=$!
mkdir -p "$work/home/Library"
cat >"$work/lumvi.conf" <<CONF
[server]
api_host=http://127.0.0.1:$port
web_host=http://127.0.0.1:$port
signing_secret=00112233445566778899AABBCCDDEEFF
CONF

export LUMVI_HOME=$work/home LUMVI_PICTURES=$work/Pictures XDG_RUNTIME_DIR=$work/run LUMVI_CONF=$work/lumvi.conf
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$work/no-camera" >"$out/program.log" 2>&1 &
pid=$!

win=$(xdotool search --sync --name '^Lumvi$' | head -1)
xdotool windowmove "$win" 0 0
sleep 1

step=0
shot() {
  step=$((step + 1))
  sleep "${2:-1.2}"
  import -window root -crop 320x568+0+0 "$out/$(printf '%02d' "$step")-$1.png"
}
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
key() { xdotool key --window "$win" "$@"; }
alive() { kill -0 "$pid" 2>/dev/null || { echo "the program ended at step $step" >&2; cat "$out/program.log" >&2; exit 1; }; }
drag() {  # drag <x1> <y1> <x2> <y2>: hold, then move onto the other cell and let go
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  sleep 0.8
  xdotool mousemove --window "$win" $(( ($1 + $3) / 2 )) $(( ($2 + $4) / 2 ))
  sleep 0.2
  xdotool mousemove --window "$win" "$3" "$4"
  sleep 0.3
  xdotool mouseup 1
}

# First start: the introduction, then home.
sleep 3
key Right; sleep 0.5; key Right; sleep 0.5; key Right; sleep 0.5; key Return
shot home 2
alive
# The Collage tile -> the camera roll's photos with the tray.
click "${LUMVI_WALK_TILE_X:-97}" "${LUMVI_WALK_TILE_Y:-430}"
shot photo-grid 2
alive
# Three photos into the tray.
click 40 "${LUMVI_WALK_PHOTO_Y:-120}"; sleep 0.6
click 120 "${LUMVI_WALK_PHOTO_Y:-120}"; sleep 0.6
click 200 "${LUMVI_WALK_PHOTO_Y:-120}"
shot tray-filled 1.5
alive
# The tray's start button -> the editor.
click "${LUMVI_WALK_START_X:-280}" "${LUMVI_WALK_START_Y:-470}"
shot editor 3
alive
# More -> the style manager; download the new style, then use it.
click 297 545
shot style-manager 2
# The new style's thumbnail -> its large preview; download it there, then use it.
click 72 "${LUMVI_WALK_THUMB_Y:-150}"
shot large-view 0.3
shot large-view-loaded 2
click 160 476
shot downloading 1.5
shot downloaded 7
click 160 476
shot new-style 3
alive
# Swap the first two photos by dragging.
drag 80 "${LUMVI_WALK_CELL_A_Y:-150}" 160 "${LUMVI_WALK_CELL_B_Y:-380}"
shot swapped 1.5
alive
# Save -> the result screen.
click 290 22
shot result-screen 4
alive
echo "screenshots in $out"
