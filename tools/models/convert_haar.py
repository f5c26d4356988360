#!/usr/bin/env python3
"""Converts a stump-based 20 x 20 Haar cascade of OpenCV's XML format into the
engine's stump model table (little-endian 32-bit words).

    tools/models/convert_haar.py SOURCE.xml OUT.bin [--mirror-of PARENT.xml]

Every feature must be one of the engine's kinds 1-5 (a whole rectangle with
weight -1 and its half, third or two opposite quarters with weight 2 or 3).
A feature measuring the opposite contrast (right half, bottom half, the other
pair of quarters) is stored as the engine's kind with its step table flipped.

Each stump becomes an exact 48-bin step table: with slope 8192 the bin is
floor((p + 128) / 256) for p = (value x factor + offset) >> 14, so bins 24..47
hold exactly the windows with value x factor >= E when offset = 6016 x 2^14 - E,
where E = round(threshold x 2^28) is the source threshold in the engine's
normalisation (factor = 2^28 / (N x standard deviation)). p stays within
+-2^17, so p x 8192 never leaves 32 bits.

With --mirror-of the output is the left-right mirror image of the source, laid
out as a chained model (kind-1 and kind-5 votes only; the others are read
from the parent).
"""
import struct
import sys
import xml.etree.ElementTree as ET

SLOPE = 8192
EDGE_P = 6016  # p at which bin 24 starts
Q28 = 1 << 28


def lround(x):
    """Rounds half away from zero (as C's lround)."""
    import math
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def fail(msg):
    sys.exit("convert_haar: " + msg)


def nums(text):
    return [float(t) for t in text.split()]


def read_cascade(path):
    root = ET.parse(path).getroot()
    c = root.find("cascade")
    if c is None:
        fail("no cascade element")
    if c.findtext("featureType").strip() != "HAAR":
        fail("not a Haar cascade")
    W, H = int(c.findtext("width")), int(c.findtext("height"))
    if (W, H) != (20, 20):
        fail("window must be 20 x 20")
    feats = []
    for f in c.find("features"):
        if (f.findtext("tilted") or "0").strip() not in ("0", ""):
            fail("tilted features are not supported")
        rects = []
        for r in f.find("rects"):
            v = nums(r.text)
            rects.append((int(v[0]), int(v[1]), int(v[2]), int(v[3]), v[4]))
        feats.append(rects)
    stages = []
    for s in c.find("stages"):
        thr = float(s.findtext("stageThreshold"))
        weak = []
        for w in s.find("weakClassifiers"):
            node = w.findtext("internalNodes").split()
            leaves = nums(w.findtext("leafValues"))
            if len(node) != 4 or int(node[0]) != 0 or int(node[1]) != -1 or len(leaves) != 2:
                fail("only stumps are supported")
            weak.append((int(node[2]), float(node[3]), leaves[0], leaves[1]))
        stages.append((thr, weak))
    return feats, stages


def mirror_rect(r):
    x, y, w, h, wt = r
    return (20 - x - w, y, w, h, wt)


def classify(rects):
    """Returns (kind, stored rectangles, sign) with value_source = sign x value_kind."""
    whole = [r for r in rects if r[4] < 0]
    parts = [r for r in rects if r[4] > 0]
    if len(whole) != 1 or abs(whole[0][4] + 1) > 1e-6:
        fail("feature without a whole rectangle of weight -1: %r" % (rects,))
    x0, y0, w0, h0, _ = whole[0]
    W = (x0, y0, w0, h0)
    if len(parts) == 1:
        x, y, w, h, wt = parts[0]
        if abs(wt - 2) < 1e-6:
            if y == y0 and h == h0 and 2 * w == w0:
                if x == x0:
                    return 1, [W, (x0, y0, w, h0)], 1
                if x == x0 + w:
                    return 1, [W, (x0, y0, w, h0)], -1
            if x == x0 and w == w0 and 2 * h == h0:
                if y == y0:
                    return 2, [W, (x0, y0, w0, h)], 1
                if y == y0 + h:
                    return 2, [W, (x0, y0, w0, h)], -1
        if abs(wt - 3) < 1e-6:
            if y == y0 and h == h0 and 3 * w == w0:
                if x == x0 + w:
                    return 3, [W, (x, y0, w, h0)], 1
                if x in (x0, x0 + 2 * w):
                    return 8, [W, (x, y0, w, h0)], 1
            if x == x0 and w == w0 and 3 * h == h0:
                if y == y0 + h:
                    return 4, [W, (x0, y, w0, h)], 1
                if y in (y0, y0 + 2 * h):
                    return 9, [W, (x0, y, w0, h)], 1
    if len(parts) == 2 and all(abs(p[4] - 2) < 1e-6 for p in parts) and w0 % 2 == 0 and h0 % 2 == 0:
        a, b = w0 // 2, h0 // 2
        q = sorted((p[0], p[1], p[2], p[3]) for p in parts)
        tl, tr = (x0, y0, a, b), (x0 + a, y0, a, b)
        bl, br = (x0, y0 + b, a, b), (x0 + a, y0 + b, a, b)
        if q == sorted([tl, br]):
            return 5, [W, tl, br], 1
        if q == sorted([tr, bl]):
            return 5, [W, tl, br], -1
    fail("feature is none of the kinds 1-5, 8, 9: %r" % (rects,))


def pack_rect(r):
    x, y, w, h = r
    return x | (y << 8) | (w << 16) | (h << 24)


def stump_record(t, leaf_lo, leaf_hi, sign):
    """Offset, slope and the 48 votes (as floats) of one stump."""
    T = lround(t * Q28)
    if sign > 0:
        E, low, high = T, leaf_lo, leaf_hi  # value >= T -> leaf 1
    else:
        E, low, high = 1 - T, leaf_hi, leaf_lo  # source value < t  <=>  value > -T
    offset = EDGE_P * (1 << 14) - E
    stored = 8192 - offset
    if not (-2**31 <= stored < 2**31):
        fail("threshold out of range")
    return stored, SLOPE, [low] * 24 + [high] * 24


def convert(feats, stages, mirror):
    words = [0, len(stages), 20, 20]
    for thr, weak in stages:
        items = []
        for fi, t, lo, hi in weak:
            rects = feats[fi]
            if mirror:
                rects = [mirror_rect(r) for r in rects]
            kind, stored, sign = classify(rects)
            off, slope, votes = stump_record(t, lo, hi, sign)
            items.append((kind, stored, off, slope, votes))
        items.sort(key=lambda it: it[0])  # stable: kind order, then source order
        peak = max(max(abs(v) for v in it[4]) for it in items) or 1.0
        scale = 32767.0 / peak
        counts = [sum(1 for it in items if it[0] == k) for k in range(1, 12)]
        # pass iff integer sum >= threshold x scale  <=>  sum - (ceil(...) - 1) >= 1
        stage_thr = -int((-thr * scale) // 1) - 1
        words += [len(items)] + counts + [stage_thr]
        for kind, stored, off, slope, votes in items:
            words += [pack_rect(r) for r in stored] + [off, slope]
        def vote_words(vs):
            q = [max(-32767, min(32767, lround(v * scale))) for v in vs]
            return list(struct.unpack("<24i", struct.pack("<48h", *q)))
        for it in items:
            if it[0] in (1, 5):
                words += vote_words(it[4])
        if not mirror:
            for it in items:
                if it[0] not in (1, 5):
                    words += vote_words(it[4])
    return words


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--mirror-of"):
        sys.exit(__doc__)
    feats, stages = read_cascade(argv[1])
    mirror = len(argv) == 5
    if mirror:
        pfeats, pstages = read_cascade(argv[4])
        if pfeats != feats or pstages != stages:
            fail("a mirror is made from its parent's own source")
    words = convert(feats, stages, mirror)
    with open(argv[2] + ".tmp", "wb") as f:
        f.write(struct.pack("<%di" % len(words), *[w if w < 2**31 else w - 2**32 for w in words]))
    import os
    os.replace(argv[2] + ".tmp", argv[2])
    print("%s: %d stages, %d features, %d bytes" % (argv[2], len(stages), sum(len(w) for _, w in stages), 4 * len(words)))


if __name__ == "__main__":
    main(sys.argv)
