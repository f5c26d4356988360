#!/usr/bin/env bash
# Walks the page jumps of promotion pages and pushes in the real window, as a
# user would, under a virtual display, against the loopback fake community
# server: "/go" commands handed to the running program (as a web page's or a
# push's jump arrives) -> the community entrance ("nsxy") -> the own account
# page ("mypage") -> a topic by its id ("article", type 201) -> a course by
# its id (type 101) -> the collage's camera roll ("pt"); then the course
# feed's pull and load-more; then the makeup road to the result screen and its
# two community buttons: "learn makeup" (the lessons' group) and the community
# card (the photo group's post page with the picture). One screenshot per
# step in the output folder (default build/walk-jumps).
#
#   [LUMVI_WALK_LANG=zh-Hans] tools/walk/jumps-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/setup installs
# them), the targets lumvi and lumvi_fake_server, and the sample photos of
# python3-skimage and python-matplotlib-data.
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-jumps python3 -- "$@"
server_tool=$build/tools/fake_server/lumvi_fake_server
[ -x "$server_tool" ] || { echo "no $server_tool (build lumvi_fake_server)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/replies/files" "$work/Pictures"
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0001.jpg"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0002.png"
(cd "$work" && exec "$server_tool" --conf "$work/lumvi.conf" --replies "$work/replies" >"$out/server.log" 2>&1) &
server=$!
for _ in $(seq 50); do grep -q api_host "$work/lumvi.conf" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/^api_host *= *//p' "$work/lumvi.conf" | head -1)

python3 - "$work/replies" "$base" <<'PY'
import json, sys
folder, base = sys.argv[1], sys.argv[2]
pic = lambda i: "%s/images/p%d.png" % (base, i)
titles = ["如何画出自然的野生眉？三步搞定 🌿", "Five-minute everyday makeup for busy mornings ☀️",
          "夏日清透底妆：持妆一整天不脱妆的秘密", "猫系眼妆 Cat-eye liner 🐱", "日系少女腮红位置大公开",
          "How to pick a lipstick shade for your skin tone 💄", "护肤小课堂：防晒到底要怎么涂",
          "新手也能学会的韩式平眉", "约会妆容 Date night look ✨", "卸妆的正确步骤"]
author = lambda i: {"userid": "u%d" % i, "nickname": ["小朵", "Lily 🌸", "美妆达人Coco", "Ann"][i % 4], "icon": pic(40 + i % 4)}
def course(i, ctype=101):
    return {"cid": "c%d" % i, "stype": 0, "ctype": ctype, "title": titles[i % 10], "description": "Free download",
            "thumburl": pic(i % 10), "likes": i * 7, "ishot": 0, "adddate": "20261213%02d3000" % (8 + i % 10),
            "replydate": "20261213110000", "istop": 0, "isessence": 0, "haveimg": i % 2, "author": author(i)}
def write(name, reply):
    json.dump(reply, open("%s/%s.json" % (folder, name), "w"), ensure_ascii=False)
write("CourseList", {"code": 1, "totalnum": 40, "list": [course(i) for i in range(10)],
                     "bannerlist": [{"bid": "b1", "type": 3, "ctype": 101, "cid": "c3", "thumburl": pic(20)}]})
write("ArticleList", {"code": 1, "totalnum": 8, "list": [course(i, 201) for i in range(8)]})
write("BannerList", {"code": 1, "list": [{"bid": "g1", "type": 3, "ctype": 101, "cid": "c2", "thumburl": pic(22)}]})
sections = [{"sectionid": s, "likes": s, "comments": 1, "adddate": "20261213080000", "author": author(1),
             "list": [{"type": "text", "content": ["第一步：用眉刷把眉毛梳理整齐 Brush the brows upward first.",
                                                   "第二步：用眉笔勾勒眉形 🌿", "Finish with a clear brow gel."][s]}],
             "commentlist": [{"commentid": "k%d" % s, "content": "好实用！收藏了 👍", "author": author(2)}]}
            for s in range(3)]
write("CourseInfo", {"code": 1, "list": [{"cid": "c0", "title": titles[0], "ctype": 201, "comments": 3, "gid": 203,
    "adddate": "20261213080000", "author": author(1), "css_fontsize": 30, "section": sections, "link": [],
    "commentlist": []}]})
PY

export LUMVI_CONF=$work/lumvi.conf
walk_launch "$work/no-camera"
walk_skip_intro

# A "/go" command handed to the running program, as a page's or a push's jump arrives.
jump() {
  "$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$work/no-camera" "lumvi://app/go?$1" \
    >>"$out/program.log" 2>&1 &
}
jump "action=nsxy"
shot jump-community 3
alive
jump "action=mypage"
shot jump-own-page 3
alive
jump "action=article&ctype=201&cid=c0"
shot jump-topic 3
alive
jump "action=article&ctype=101&cid=c0"
shot jump-course 3
alive
jump "action=pt"
shot jump-collage-camera-roll 3
alive
click 298 22    # home
shot home-after-jumps 2

# The course feed: pull to refresh, then up to the end for more.
jump "action=nsxy"
sleep 2
click 120 21    # the topics tab: the course feed
shot feed 3
xdotool mousemove --window "$win" 160 100 mousedown 1   # on the banner: an upright drag pulls the list
for y in 120 140 160 180; do xdotool mousemove --window "$win" 160 $y; sleep 0.1; done
shot feed-pulled 0.3
xdotool mouseup 1
shot feed-refreshed 2
for _ in $(seq 12); do xdotool mousemove --window "$win" 160 300 click 5; done
shot feed-more 3
alive
click 298 22    # home
sleep 2

# The makeup road to the result screen, then its two community buttons.
click 222 300   # the Makeup tile: the model-photo panel
sleep 2
click 160 538   # use my own photo: the album list
sleep 1.5
click 160 78    # the saved photos
sleep 2
click 40 120    # the first photo: detection, then the makeup page
sleep 8
click 160 200   # the first-use guide goes
sleep 1
click 290 22    # save: the result screen
shot result-screen 4
alive
click 95 141    # "learn makeup": the lessons' group over the community entrance
shot learn-makeup 3
alive
click 22 22; sleep 1.5   # back to the entrance
click 282 22; sleep 2     # its home button
click 222 300; sleep 2; click 160 538; sleep 1.5; click 160 78; sleep 2; click 40 120; sleep 8
click 290 22
shot result-screen-again 4
click 160 312   # the community card: the photo group's post page with the picture
shot community-post 3
alive
echo "screenshots in $out"
