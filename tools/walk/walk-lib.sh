# What the walks share; sourced by a walk right after `set -euo pipefail`:
#
#   walk_begin <default output name> <extra tool...> -- "$@"
#       here, build, out and program from the walk's arguments ([build dir]
#       [output dir]); checks the program and the tools (xvfb-run, xdotool,
#       import and the extras); outside the virtual display, empties the
#       output folder and runs the walk again under xvfb-run.
#   walk_window   waits for the program's window and puts it at the corner.
#   shot <name> [delay]   a screenshot of the window, numbered by step.
#   window / click <x> <y> / key <keys...> / alive
#
# The window is looked up before every action: showing a web page makes the
# toolkit create the window anew (with another id).

walk_begin() {
  local name=$1
  shift
  local tools=(xvfb-run xdotool import)
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do tools+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  here=$(cd "$(dirname "$0")/../.." && pwd)
  build=$(realpath "${1:-$here/build/default}")
  out=$(realpath -m "${2:-$build/$name}")
  program=$build/app/lumvi
  [ -x "$program" ] || { echo "no program at $program (build the lumvi target)" >&2; exit 2; }
  local tool
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup)" >&2; exit 2; }
  done
  if [ -z "${LUMVI_WALK_INSIDE:-}" ]; then
    mkdir -p "$out"
    rm -f "$out"/*.png
    export LUMVI_WALK_INSIDE=1
    exec xvfb-run -a -s "-screen 0 640x800x24" "$0" "$build" "$out"
  fi
  step=0
}

walk_window() {
  win=$(xdotool search --sync --name '^Lumvi$' | head -1)
  xdotool windowmove "$win" 0 0
  xdotool windowfocus --sync "$win" || true
  sleep 1
}

shot() {  # shot <name> [delay]: a screenshot of the window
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

# The program on the walk's fresh home and pictures folder ($work/home,
# $work/Pictures), --lang en (or $LUMVI_WALK_LANG) at scale 1 (one point is one pixel), with the
# camera source given and any more arguments; pid is its process.
walk_launch() {
  local camera=$1
  shift
  export LUMVI_HOME=$work/home LUMVI_PICTURES=$work/Pictures XDG_RUNTIME_DIR=$work/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  "$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$camera" "$@" >"$out/program.log" 2>&1 &
  pid=$!
  walk_window
}

# The colour of the first-start introduction's page dot <1..4> as the
# window shows it now ("srgb(212,144,195)" when that page is shown).
intro_dot() {
  import -window root -crop 320x568+0+0 png:- 2>/dev/null |
    convert - -format "%[pixel:p{$((136 + ($1 - 1) * 16)),548}]" info: 2>/dev/null || true
}
# Waits (up to <seconds>) until intro_dot <page> is or is not (!) the shown page's colour.
intro_wait() {
  local page=$1 want=$2 seconds=$3 i
  for i in $(seq $((seconds * 4))); do
    if [ "$want" = "!" ]; then
      [ "$(intro_dot "$page")" != "srgb(212,144,195)" ] && return 0
    else
      [ "$(intro_dot "$page")" = "srgb(212,144,195)" ] && return 0
    fi
    sleep 0.25
  done
  return 1
}

# The first start's introduction, once it shows (a splash promotion may come
# first), paged to its last page by the keyboard and finished by Return;
# fails when it never shows or stays after Return.
walk_finish_intro() {
  intro_wait 1 = 20 || { echo "the first start's introduction did not show" >&2; exit 1; }
  key Right
  key Right
  key Right
  intro_wait 4 = 5 || { echo "the introduction did not page to its last page" >&2; exit 1; }
  key Return
  intro_wait 4 ! 5 || { echo "the introduction's Start did nothing: it still shows" >&2; exit 1; }
}

# The first start's introduction paged away by the keyboard, then home.
walk_skip_intro() {
  walk_finish_intro
  shot home 2
  alive
}

# The maker's server stand-in (settings_fake_server.py) on api_port, serving
# $work/files and answering the content sync with <sync info file>, waited
# for (the start-up sync must find it listening); lumvi.conf points the
# program at it and at the walk's web server on port. api_server is its process.
walk_api_server() {
  python3 "$here/tools/walk/settings_fake_server.py" "$api_port" "$work/files" "$1" >"$out/api-server.log" 2>&1 &
  api_server=$!
  for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$api_port") 2>/dev/null && break; sleep 0.1; done
  printf '[server]\napi_host=http://127.0.0.1:%s\nweb_host=http://127.0.0.1:%s\nsigning_secret=00112233445566778899AABBCCDDEEFF\n' \
    "$api_port" "$port" >"$work/lumvi.conf"
  export LUMVI_CONF=$work/lumvi.conf
}

# The locked blush of the promotion walks: its package (an icon and one
# variant) zipped into $work/files, the template catalogue naming it with its
# promotion page on $port, the start-up sync naming a new template version;
# then the API server on $api_port and the program. Needs $work, $port and
# $api_port.
walk_locked_blush_launch() {
  # The locked template's package: its folder with an icon and one variant.
  mkdir -p "$work/pkg/blush_coral"
  convert -size 96x96 xc:white -fill '#ff7f6e' -draw 'circle 48,48 48,14' "$work/pkg/blush_coral/icon.png"
  printf '[Blush]\r\nEnable=1\r\nnIntensity=60\r\nColorNum=1\r\nColor_0=#ff6f61\r\nTemplate=dual_jiace.ini\r\n' \
    >"$work/pkg/blush_coral/1.txt"
  (cd "$work/pkg" && python3 -c "import zipfile,sys
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for n in ('blush_coral/icon.png', 'blush_coral/1.txt'): z.write(n)" "$work/files/blush_coral.zip")
  md5=$(md5sum "$work/files/blush_coral.zip" | cut -d' ' -f1)
  cat >"$work/files/catalogue.json" <<JSON
{"code": 1, "list": [{"type": 3002, "id": 901, "name": "Coral", "name_en": "Coral",
  "packagename": "http://127.0.0.1:$api_port/files/blush_coral.zip", "packagemd5": "$md5",
  "url": "http://127.0.0.1:$port/promo/index.html"}]}
JSON
  echo '{"makeupversion": 5}' >"$work/sync-info.json"
  walk_api_server "$work/sync-info.json"
  walk_launch "$work/no-camera"
}

# From the first start to the locked blush's promotion page: the introduction
# paged away once the update fetched the package, then home -> Makeup tile ->
# "Use my own photo" -> the saved photos -> the astronaut -> the blush bar ->
# the locked template.
walk_to_locked_promotion() {
  # First start: the introduction paged away (the sync and the template update run meanwhile).
  walk_skip_intro
  # The package must be in before the makeup page reads the lists.
  for _ in $(seq 50); do grep -q 'blush_coral.zip' "$out/api-server.log" && break; sleep 0.2; done
  grep -q 'blush_coral.zip' "$out/api-server.log" || { echo "the template update never fetched the package" >&2; exit 1; }
  sleep 2
  # Home -> Makeup tile -> "Use my own photo" -> the saved photos -> the astronaut.
  click 222 300
  shot model-photo-panel 2
  click 160 538
  shot album-list 1.5
  click 160 "${LUMVI_WALK_ALBUM_ROW_Y:-78}"
  shot photo-grid 2
  click 40 "${LUMVI_WALK_PHOTO_Y:-120}"
  sleep 6
  shot makeup-page 3
  alive
  # The first-use guide goes with a tap.
  click 160 200
  shot makeup-page-guide-closed 1
  # The blush bar (third tab): the built-in blush, the new locked one, the custom entry.
  click "${LUMVI_WALK_BLUSH_X:-170}" 540
  shot blush-bar 2
  click "${LUMVI_WALK_LOCKED_X:-90}" 472
  shot promotion-page 2.5
  alive
}
