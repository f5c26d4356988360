#!/usr/bin/env bash
# Regenerates the stump model tables converted from OpenCV's Haar cascades
# (Debian package opencv-data) into resources/models/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
src="${HAAR_DIR:-/usr/share/opencv4/haarcascades}"
out="$root/resources/models"
mkdir -p "$out"
conv="$here/convert_haar.py"
python3 "$conv" "$src/haarcascade_frontalface_alt.xml" "$out/QFD_StumpModel0.bin"
python3 "$conv" "$src/haarcascade_profileface.xml" "$out/QFD_StumpModel1.bin"
python3 "$conv" "$src/haarcascade_profileface.xml" "$out/QFD_StumpModel2.bin" \
  --mirror-of "$src/haarcascade_profileface.xml"
