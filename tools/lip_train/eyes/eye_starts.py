# Turns the points of fits on the training faces into the eye trainer's
# measured starts (lumvi_eye_train's LIP_STARTS). Usage, from the source tree:
#   LUMVI_EVAL_SET=train LUMVI_EVAL_DUMP=fits.txt sh tools/points_eval/hard-eval ~/.cache/lumvi/outlinedata_eyes
#   python3 tools/lip_train/eyes/eye_starts.py fits.txt eye_starts.txt [MAX_EYE]
# The eye trees tried with them (docs/MODELS.md, "Eye trees on the fit's
# outline"; not kept):
#   cmake --build build/default --target lumvi_eye_train
#   LIP_STARTS=eye_starts.txt LIP_STARTS_SHARE=0.5 LIP_OVERSAMPLE=96 LIP_CENTRE_NOISE=0.09 LIP_SEED=701 \
#       build/default/tools/lip_train/lumvi_eye_train ~/.cache/lumvi/outlinedata_eyes resources/models/eye_trees.bin
#   git apply tools/lip_train/eyes/engine.patch   (the engine's side: the trees on the final outline)
# A line each: the two eye centres' offsets from the teacher's (in the frame of
# the teacher's eyes), then the 24 eye points' offsets from the teacher's in the
# frame of the fitted eyes, in eye distances; every fit also mirrored. Fits
# whose either eye centre lies more than MAX_EYE (0.25) eye distances off are
# left out.
import math
import sys

MIRROR = [57, 56, 55, 54, 53, 52, 51, 62, 61, 60, 59, 58, 45, 44, 43, 42, 41, 40, 39, 50, 49, 48, 47, 46]


def frame(lx, ly, rx, ry):
    iod = math.hypot(rx - lx, ry - ly)
    return ((lx + rx) / 2, (ly + ry) / 2, (rx - lx) / iod, (ry - ly) / iod, iod)


def vec(fr, dx, dy):
    _, _, ux, uy, iod = fr
    return ((dx * ux + dy * uy) / iod, (-dx * uy + dy * ux) / iod)


def centres(p):
    return ((p[39][0] + p[45][0]) / 2, (p[39][1] + p[45][1]) / 2, (p[51][0] + p[57][0]) / 2, (p[51][1] + p[57][1]) / 2)


maxeye = float(sys.argv[3]) if len(sys.argv) > 3 else 0.25
out = []
fits = kept = 0
for line in open(sys.argv[1]):
    w = line.split()
    if len(w) < 4 + 4 * 95:
        continue
    v = [float(x) for x in w[4:4 + 4 * 95]]
    fit = [(v[4 * i], v[4 * i + 1]) for i in range(95)]
    tea = [(v[4 * i + 2], v[4 * i + 3]) for i in range(95)]
    fits += 1
    cf, ct = centres(fit), centres(tea)
    ft, ff = frame(*ct), frame(*cf)
    e = vec(ft, cf[0] - ct[0], cf[1] - ct[1]) + vec(ft, cf[2] - ct[2], cf[3] - ct[3])
    if max(math.hypot(e[0], e[1]), math.hypot(e[2], e[3])) > maxeye:
        continue
    kept += 1
    off = [vec(ff, fit[39 + i][0] - tea[39 + i][0], fit[39 + i][1] - tea[39 + i][1]) for i in range(24)]
    out.append(list(e) + [c for o in off for c in o])
    # the mirror image: left and right swapped, x turned round
    me = [-e[2], e[3], -e[0], e[1]]
    mo = [(-off[MIRROR[i] - 39][0], off[MIRROR[i] - 39][1]) for i in range(24)]
    out.append(me + [c for o in mo for c in o])
with open(sys.argv[2], 'w') as f:
    for r in out:
        f.write(' '.join('%.5f' % x for x in r) + '\n')
print('%d fits, %d kept, %d starts' % (fits, kept, len(out)), file=sys.stderr)
