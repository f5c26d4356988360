#!/usr/bin/env python3
"""Converts OpenCV's stump-based 20 x 20 eye cascade (haarcascade_eye.xml,
Debian package opencv-data) into the locator's eye model (eye_cascade.bin).

    python3 tools/eye_model/convert_eye.py \
        /usr/share/opencv4/haarcascades/haarcascade_eye.xml resources/models/eye_cascade.bin

Layout (little endian): word 0 (unused, 0), int32 stage count S, window width,
window height; per stage: int32 feature count n, 11 int32 counts of feature
kinds 1..11, int32 stage threshold; then its features sorted by kind, each: two
(kind 5: three) rectangle descriptors of four uint8 (x, y, width, height), 48
int32 votes, int32 offset word (8192 - A), int32 slope B.

Each stump becomes a 48-bin lookup table: bins 0..23 hold the left leaf, 24..47
the right leaf, and the quantiser (A, B) puts the bin edge 24 exactly at the
stump threshold of the variance-normalised feature value u:
    v = (inv * raw + A) >> 14 with inv * raw = 2^28 u,
    bin = (B v + 2^20) >> 21 = 24 + 16 (u - t)   for B = 2048, A = 2^24 (23.5 - 16 t).
A feature whose OpenCV weights give the negated value of its kind gets B
negated and A = 2^14 - 1 - A(t): the engine's shift v = (p + A) >> 14 rounds
down, which for a negated value is one step of 2^-14 in u toward the other
side, so plainly negating A would move the bin edge by that step; many of
the model's single-pixel features have thresholds of that size (about one
grey level over the window's deviation), and their decisions flipped. With
2^14 - 1 - A(t) the right leaf holds exactly the windows with u >= t for both
signs, as in OpenCV. Votes and stage thresholds are scaled by 2^24 (the source's leaves lie
in [-1, 1]; the largest stage, 93 stumps, then stays inside 32 bits).

All 24 stages of the source are kept (the source has no 8-stage form); the
engine runs every stage of the model.
"""
import struct
import sys
import xml.etree.ElementTree as ET

VOTE_SCALE = 1 << 24


def classify(rects):
    """Returns (kind, sign, descriptors) for the OpenCV rectangle list."""
    full = rects[0]
    x0, y0, w0, h0, a = full
    if a != -1.0:
        raise ValueError("first rectangle weight %r" % a)
    if len(rects) == 3:
        # checkerboard: -1 full, +2 on one diagonal pair of half cells
        (x1, y1, w1, h1, b), (x2, y2, w2, h2, c) = rects[1], rects[2]
        if not (b == 2.0 and c == 2.0 and 2 * w1 == w0 and 2 * h1 == h0):
            raise ValueError("three-rectangle pattern %r" % (rects,))
        cells = {(x1, y1), (x2, y2)}
        tl, br = (x0, y0), (x0 + w1, y0 + h1)
        tr, bl = (x0 + w1, y0), (x0, y0 + h1)
        if cells == {tl, br}:
            sign = 1
        elif cells == {tr, bl}:
            sign = -1
        else:
            raise ValueError("checkerboard cells %r" % (rects,))
        return 5, sign, [full[:4], rects[1][:4], rects[2][:4]]
    x1, y1, w1, h1, b = rects[1]
    if b == 2.0 and h1 == h0 and y1 == y0 and 2 * w1 == w0:
        return 1, (1 if x1 == x0 else -1), [full[:4], rects[1][:4]]
    if b == 2.0 and w1 == w0 and x1 == x0 and 2 * h1 == h0:
        return 2, (1 if y1 == y0 else -1), [full[:4], rects[1][:4]]
    if b == 3.0 and h1 == h0 and y1 == y0 and 3 * w1 == w0 and x1 == x0 + w1:
        return 3, 1, [full[:4], rects[1][:4]]
    if b == 3.0 and w1 == w0 and x1 == x0 and 3 * h1 == h0 and y1 == y0 + h1:
        return 4, 1, [full[:4], rects[1][:4]]
    if b == 3.0 and h1 == h0 and y1 == y0 and 3 * w1 == w0:
        return 8, 1, [full[:4], rects[1][:4]]
    if b == 3.0 and w1 == w0 and x1 == x0 and 3 * h1 == h0:
        return 9, 1, [full[:4], rects[1][:4]]
    if b == 4.0 and h1 == h0 and y1 == y0 and 4 * w1 == w0:
        return 10, 1, [full[:4], rects[1][:4]]
    if b == 4.0 and w1 == w0 and x1 == x0 and 4 * h1 == h0:
        return 11, 1, [full[:4], rects[1][:4]]
    raise ValueError("unsupported pattern %r" % (rects,))


def clamp32(v):
    return max(-(1 << 31), min((1 << 31) - 1, int(v)))


def main(src, dst):
    root = ET.parse(src).getroot()
    cascade = root.find("cascade")
    width = int(cascade.find("width").text)
    height = int(cascade.find("height").text)
    features = []
    for f in cascade.find("features"):
        if f.find("tilted") is not None and f.find("tilted").text.strip() == "1":
            raise ValueError("tilted features are not supported")
        features.append([list(map(float, r.text.split())) for r in f.find("rects")])
    out = bytearray()
    stages = list(cascade.find("stages"))
    out += struct.pack("<Iiii", 0, len(stages), width, height)
    total = 0
    for st in stages:
        stage_thr = float(st.find("stageThreshold").text)
        recs = []
        for wc in st.find("weakClassifiers"):
            nodes = wc.find("internalNodes").text.split()
            leaves = list(map(float, wc.find("leafValues").text.split()))
            fidx, thr = int(nodes[2]), float(nodes[3])
            kind, sign, desc = classify(features[fidx])
            B = 2048 * sign
            A = int(round((1 << 24) * (23.5 - 16.0 * thr)))
            if sign < 0:
                A = (1 << 14) - 1 - A
            votes = [clamp32(round(leaves[0] * VOTE_SCALE))] * 24 + [clamp32(round(leaves[1] * VOTE_SCALE))] * 24
            body = b"".join(struct.pack("<BBBB", *map(int, d)) for d in desc)
            body += struct.pack("<48i", *votes) + struct.pack("<ii", clamp32(8192 - A), B)
            recs.append((kind, body))
        recs.sort(key=lambda r: r[0])  # stable: kind 1 first, stored order within a kind
        counts = [sum(1 for k, _ in recs if k == kind) for kind in range(1, 12)]
        out += struct.pack("<i", len(recs)) + struct.pack("<11i", *counts)
        out += struct.pack("<i", clamp32(round(stage_thr * VOTE_SCALE)))
        for _, body in recs:
            out += body
        total += len(recs)
    with open(dst, "wb") as fh:
        fh.write(out)
    print("%s: %d stages, %d features, %d bytes" % (dst, len(stages), total, len(out)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: convert_eye.py haarcascade_eye.xml eye_cascade.bin")
    main(sys.argv[1], sys.argv[2])
