#!/usr/bin/env bash
# Walks the community's reading screens in the real window, as a user would,
# under a virtual display, against the loopback fake community server with
# pages of real text lengths (long titles, emoji, Chinese and English):
# home -> Community tile (entrance, groups tab) -> makeup group's articles ->
# a topic -> its first floor's makeup card (the try-on sheet) -> the model
# photo (detection, the makeup page trying the look on) -> close -> cancel
# (the topic again) -> its sort popup -> back -> topics tab (course feed) -> a course ->
# like -> its picture (the viewer) -> favourite (the sign-in sheet, nobody being signed in) -> a long press
# (report popup) -> WeChat on the sign-in sheet (the simulated app; the
# profile editor of a first sign-in) -> done (the favourite goes through) ->
# the me tab (own user page) -> its account sheet -> edit profile -> a new head
# picture from the album (cropped) -> saved (uploaded, then the profile) -> the
# own page with it -> her messages -> a message's comment thread -> a
# quick reply quoting the comment -> back -> the makeup group -> write a topic: title, text, the
# camera opened from the photo sheet (closed, then a photo through one-tap beautify), two
# photos through the album's tray, a look designed on a model face, a photo in
# the picture editor, an emoji -> send -> the topic leads the group's list.
# Leaves one screenshot per step in the output folder (default
# build/walk-community).
#
#   tools/walk/community-road.sh [build dir] [output dir]
#
# Needs xvfb-run, xdotool and ImageMagick's import (scripts/setup installs
# them) and the targets lumvi and lumvi_fake_server.
set -euo pipefail

. "$(dirname "$0")/walk-lib.sh"
walk_begin walk-community python3 convert -- "$@"
server_tool=$build/tools/fake_server/lumvi_fake_server
[ -x "$server_tool" ] || { echo "no $server_tool (build lumvi_fake_server)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "${pid:-}" "${server:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/replies/files" "$work/Pictures"
# the album's photos (for the head picture and the post)
cp /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg "$work/Pictures/IMG_0001.jpg"
cp /usr/lib/python3/dist-packages/skimage/data/astronaut.png "$work/Pictures/IMG_0002.png"
cp /usr/lib/python3/dist-packages/skimage/data/chelsea.png "$work/Pictures/IMG_0003.png"
# The makeup of the first floor (the server serves the files it finds at its start).
printf '[Lipstick]\r\nEnable=1\r\nnIntensity=70\r\nColor=#b8325a\r\n[Blush]\r\nEnable=1\r\nnIntensity=45\r\nColorNum=1\r\nColor_0=#e8707a\r\nTemplate=dual_jiace.ini\r\n' \
  >"$work/replies/files/look.ini"
(cd "$work" && exec "$server_tool" --conf "$work/lumvi.conf" --replies "$work/replies" >"$out/server.log" 2>&1) &
server=$!
for _ in $(seq 50); do grep -q api_host "$work/lumvi.conf" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/^api_host *= *//p' "$work/lumvi.conf" | head -1)

python3 - "$work/replies" "$base" <<'PY'
import json, sys
folder, base = sys.argv[1], sys.argv[2]
pic = lambda i: "%s/images/p%d.png" % (base, i)
titles = ["如何画出自然的野生眉？三步搞定 🌿", "Five-minute everyday makeup for busy mornings ☀️",
          "夏日清透底妆：持妆一整天不脱妆的秘密，干皮油皮都适用的完整教程", "猫系眼妆 Cat-eye liner 🐱",
          "日系少女腮红位置大公开", "How to pick a lipstick shade for your skin tone 💄",
          "护肤小课堂：防晒到底要怎么涂", "新手也能学会的韩式平眉", "约会妆容 Date night look ✨", "卸妆的正确步骤"]
author = lambda i: {"userid": "u%d" % i, "nickname": ["小朵", "Lily 🌸", "美妆达人Coco", "Ann"][i % 4], "icon": pic(40 + i % 4)}
def course(i, ctype=101):
    return {"cid": "c%d" % i, "stype": 1 if i == 1 else (2 if i == 4 else 0), "ctype": ctype, "title": titles[i],
            "description": "限时免费下载 Free download", "thumburl": pic(i), "likes": [12, 0, 325, 8, 0, 12000, 3, 1, 57, 9][i],
            "ishot": 1 if i in (0, 3) else 0, "adddate": "20261213%02d3000" % (8 + i), "replydate": "20261213110000",
            "istop": 1 if i == 0 else 0, "isessence": 1 if i == 1 else 0, "haveimg": i % 2, "author": author(i)}
def write(name, reply):
    json.dump(reply, open("%s/%s.json" % (folder, name), "w"), ensure_ascii=False)
write("CourseList", {"code": 1, "totalnum": 10, "list": [course(i) for i in range(10)],
                     "bannerlist": [{"bid": "b1", "type": 3, "ctype": 101, "cid": "c3", "thumburl": pic(20)},
                                    {"bid": "b2", "type": 3, "ctype": 201, "cid": "c1", "thumburl": pic(21)}]})
write("ArticleList", {"code": 1, "totalnum": 8, "list": [course(i, 201) for i in range(8)]})
write("BannerList", {"code": 1, "list": [{"bid": "g1", "type": 3, "ctype": 101, "cid": "c2", "thumburl": pic(22)}]})
texts = ["第一步：用眉刷把眉毛梳理整齐，顺着毛流方向 Brush the brows upward first.",
         "第二步：用眉笔勾勒眉形，眉头淡眉尾深 🌿", "Finish with a clear brow gel.", "我也来晒一下今天的妆 💕"]
comments = ["好实用！收藏了 👍", "Thanks, this really helped with my uneven brows!", "求眉笔色号～"]
sections = []
for s in range(4):
    parts = [{"type": "text", "content": texts[s]}]
    if s == 0:  # the first floor shows a makeup: its card tries it on
        parts.append({"type": "makeup", "viewurl": pic(10), "thumburl": pic(10), "thumb_w": 640, "thumb_h": 400,
                      "mid": "m1", "score": 4.5, "actors": 1280, "makeupurl": base + "/files/look.ini"})
    elif s != 2: parts.append({"type": "image", "viewurl": pic(10 + s), "thumb_w": 640, "thumb_h": 400})
    n = [0, 5, 1, 2][s]
    sections.append({"sectionid": s, "likes": [3, 0, 1, 7][s], "comments": n, "adddate": "20261213080000",
                     "author": author(1), "list": parts,
                     "commentlist": [{"commentid": "k%d%d" % (s, j), "content": comments[j % 3],
                                      "author": author(1) if j == 0 else {"userid": "u9", "nickname": "路人甲"}}
                                     for j in range(min(2, n))]})
write("CourseInfo", {"code": 1, "list": [{"cid": "c0", "title": "如何画出自然的野生眉？三步搞定 How to get natural fluffy brows 🌿",
    "ctype": 101, "comments": 7, "gid": 203, "adddate": "20261213080000", "author": author(1), "css_fontsize": 30,
    "section": sections, "link": [course(5), course(6)],
    "commentlist": [{"commentid": "l1", "content": "学会了，明天就试试！Going to try this tomorrow.", "adddate": "20261213090000", "author": author(3)},
                    {"commentid": "l2", "content": "眉笔用什么颜色比较好？", "adddate": "20261213100000", "author": author(2)}]}]})
# the member who signs in, and her profile
write("AccountSync", {"code": 1, "userid": "u1", "nickname": "Lily", "isfirst": "1"})
write("UserProfile", {"code": 1, "userid": "u1", "nickname": "Lily", "icon": pic(41), "gender2": 0,
                      "birday_year": 1998, "birday_month": 5, "birday_day": 20, "province": "上海", "city": "上海",
                      "source": "weixin", "messages": 3, "followers": 12, "followings": 5, "favorites": 2,
                      "newmessages": 1, "topics": 0})
# her message: a reply to her comment on a course section
write("MyMessages", {"code": 1, "totalnum": 1, "list": [
    {"messageid": "g1", "type": 1, "cid": "c0", "ctype": 101, "sectionid": 1, "title": titles[0],
     "commentid": "k11", "content": "Thanks, this really helped with my uneven brows!", "y_content": "Brush them up first",
     "adddate": "20261213103000", "author": author(2)}]})
write("SectionInfo", {"code": 1, "sectionid": 1, "likes": 0, "adddate": "20261213080000", "author": author(1),
                      "list": [{"type": "text", "content": texts[1]},
                               {"type": "image", "viewurl": pic(11), "thumb_w": 640, "thumb_h": 400}]})
PY

export LUMVI_CONF=$work/lumvi.conf
export LUMVI_HOME=$work/home LUMVI_PICTURES=$work/Pictures XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The camera's one frame (the post's photo taken in the composer): a face close-up.
mkdir -p "$work/camera"
convert /usr/lib/python3/dist-packages/skimage/data/astronaut.png -crop 300x225+90+10 +repage -resize '640x480^' \
  -gravity center -extent 640x480 "$work/camera/frame.jpg"
"$program" --lang "${LUMVI_WALK_LANG:-en}" --scale 1 --camera "$work/camera" >"$out/program.log" 2>&1 &
pid=$!

win=$(xdotool search --sync --name '^Lumvi$' | head -1)
xdotool windowmove "$win" 0 0
xdotool windowfocus --sync "$win" || true
sleep 1

step=0
shot() {  # shot <name> [delay]: a screenshot of the window
  step=$((step + 1))
  sleep "${2:-1.5}"
  import -window root -crop 320x568+0+0 "$out/$(printf '%02d' "$step")-$1.png"
}
window() { win=$(xdotool search --name '^Lumvi$' | head -1); [ -n "$win" ]; }
click() { window && xdotool mousemove --window "$win" "$1" "$2" click 1; }
press() { window && xdotool mousemove --window "$win" "$1" "$2" mousedown 1 && sleep 0.9 && xdotool mouseup 1; }
key() { window && { xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"; } &&
        xdotool key --clearmodifiers "$@"; }
typetext() { window && { xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"; } &&
             xdotool type --delay 40 "$1"; }
alive() { kill -0 "$pid" 2>/dev/null || { echo "the program ended at step $step" >&2; cat "$out/program.log" >&2; exit 1; }; }

# The introduction, then home.
sleep 3
key Right; sleep 0.5; key Right; sleep 0.5; key Right; sleep 0.5; key Return
shot home 2
click 222 170
shot entrance-groups 3
alive
click 150 400   # the makeup group
shot group-articles 3
click 150 250   # a topic
shot topic 3
click 268 400   # the try-on button of the first floor's makeup card: the photo sheet
shot topic-try-on-sheet 3
alive
click 215 440   # the model photo: detection, then the makeup page trying the look on
shot try-on-detection 2
shot try-on-makeup-page 6
alive
click 160 200   # the first-use guide goes with a tap
sleep 1
click 32 22     # close: back to detection
shot try-on-closed 2
click 280 22    # its cancel: back to the topic
shot try-on-back-to-topic 2
alive
click 160 22    # the sort button
shot topic-sort 1.5
click 160 143   # "Pictures"
shot topic-pictures 2.5
press 150 90    # a long press on the title: the report popup
shot topic-report 1.5
click 160 541   # cancel
sleep 1.5
alive
click 22 22; sleep 2; click 22 22; sleep 2
click 120 21    # the topics tab: the course feed
shot feed 3
click 100 220   # the first course
shot course 3
click 213 465   # like the first section
shot course-liked 1.5
click 160 340   # the section's picture: the picture viewer
shot picture-viewer 2.5
click 160 300   # a click closes it
sleep 1
click 287 547   # favourite: the sign-in sheet
shot favourite-sign-in 2.5
alive
# Signing in with the simulated WeChat app: the code exchange and profile go to
# the fake server's social services, the account sync to the community server,
# whose first sign-in opens the profile editor.
click 90 165    # WeChat
shot wechat-profile-editor 5
click 160 437   # done
shot signed-in-course 3   # the favourite asked for before went through
alive
click 22 22     # back to the course feed
shot signed-in-feed 1.5
click 22 22     # the me tab: the own user page
shot me-own-page 3
click 290 76    # its account bar
shot me-account-sheet 1.5
click 160 540   # cancel
shot me-after-cancel 1.5
alive
# A new head picture: the account sheet's "Edit profile", the album, a photo, its crop.
click 290 76; sleep 1.5
click 160 419   # edit profile
shot edit-profile 2.5
click 70 130    # the head picture: its sheet
shot avatar-sheet 1.5
click 160 419   # choose from the album
sleep 2.5
click 150 77    # the camera roll
shot avatar-album 2.5
click 120 114   # a photo: the avatar crop
shot avatar-crop 4
click 285 22    # OK
shot edit-profile-new-avatar 3
click 285 22    # save: the picture is uploaded, then the profile
shot own-page-new-avatar 4
alive
# Her messages: the reply's thread, and a quick reply quoting it.
click 40 225    # the messages column
shot messages 3
click 200 100   # the message: its thread
shot comment-thread 3
click 160 487   # quick reply
shot quick-reply 2.5
click 22 22     # back with text: asked first
shot quick-reply-leave 1.5
click 227 317   # yes
sleep 1.5
click 22 22; sleep 1.5
click 22 22; sleep 1.5   # back on her page
alive
# A topic in the makeup group: title, text, two photos, a look on a model face.
click 22 22; sleep 2
click 197 21    # the groups tab
sleep 2
click 150 400   # the makeup group
shot group-before-post 3
click 295 22    # write
shot compose-topic 2.5
click 160 72; sleep 0.3
typetext "My spring peach look"
click 160 150; sleep 0.3
typetext "Two photos and the look I made on a model face."
shot compose-typed 1
click 81 233    # photos: the sheet
shot compose-photo-sheet 1.5
# The camera over the composer: its first-use guide, then closed by its back button.
click 160 473   # take a photo
shot compose-camera-guide 4
click 160 338   # "Got it"
shot compose-camera 2
click 37 529    # back: the composer again
shot compose-camera-closed 3
alive
# Again, and a photo: one-tap beautify over the composer, whose tick hands the photo in.
click 81 233; sleep 1.5
click 160 473
shot compose-camera-again 4
click 160 525   # the shutter
shot compose-camera-beautify 5
click 297 541   # the tick
shot compose-camera-photo 3
alive
click 81 233; sleep 1.5   # photos: the sheet
click 160 419   # from the album
sleep 2.5
click 150 77; sleep 2.5
click 40 114; sleep 1; click 200 114   # two photos into the tray
shot compose-album-tray 1.5
click 268 463   # done
shot compose-two-photos 2.5
alive
click 124 233   # the makeup button: the model faces
shot compose-model-sheet 2
click 159 438   # the second model: the makeup page on her
shot makeup-on-model 5
click 34 540; sleep 2
click 101 473   # a look
shot makeup-look 4
click 283 22    # next: the look photo
shot makeup-confirm 3
click 285 22    # next: back to the composer with the look photo first
shot compose-with-look 3
alive
click 120 310   # a thumbnail: the picture editor
shot compose-picture-editor 1.5
click 22 22     # closed without change
sleep 1
click 37 233    # the emoji panel
shot compose-emoji 1.5
click 30 384    # an emoji
click 160 150   # back to the keyboard
shot compose-ready 1.5
click 284 22    # send
shot compose-sending 1.2
shot group-with-post 4   # the new topic leads the list
alive
echo "screenshots in $out"
