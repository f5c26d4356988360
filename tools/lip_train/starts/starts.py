# Turns the instrumented hard evaluation's standard error into the lip
# trainer's measured starts (LIP_STARTS). Usage, from the source tree:
#   git apply tools/lip_train/starts/instrument.patch   (a temporary print, never committed)
#   LUMVI_EVAL_SET=train sh tools/points_eval/hard-eval 2> fits.txt
#   python3 tools/lip_train/starts/starts.py fits.txt lip_starts.txt [MAX_EYE [MAX_MOUTH]]
#   git apply -R tools/lip_train/starts/instrument.patch
import sys, math
import numpy as np
# instrumented eval stderr -> start records: eye offsets (4, teacher frame) + mouth start offsets (40, fitted frame)
def frame(lx, ly, rx, ry):
    iod = math.hypot(rx-lx, ry-ly); return ((lx+rx)/2, (ly+ry)/2, (rx-lx)/iod, (ry-ly)/iod, iod)
def tof(fr, x, y):
    ox, oy, ux, uy, iod = fr; dx, dy = x-ox, y-oy
    return ((dx*ux+dy*uy)/iod, (-dx*uy+dy*ux)/iod)
def norm(eyes, m):
    F = frame(*eyes); return np.array([tof(F, m[2*i], m[2*i+1]) for i in range(20)])
perm = [(6 - i) % 12 for i in range(12)] + [12 + (4 - j) % 8 for j in range(8)]
def mirror(n):
    o = n[perm].copy(); o[:, 0] *= -1; return o
maxeye = float(sys.argv[3]) if len(sys.argv) > 3 else 0.15
maxmouth = float(sys.argv[4]) if len(sys.argv) > 4 else 0.3
recs = []; calls = []; stats = []; nm = 0; nomatch = 0; allcalls = 0
for line in open(sys.argv[1]):
    w = line.split()
    if not w: continue
    if w[0] == 'LIPFACE': face = w[1:]; calls = []; cur = None
    elif w[0] == 'LIPSTART': v = [float(x) for x in w[2:]]; cur = (v[:4], v[4:])
    elif w[0] == 'LIPEND': v = [float(x) for x in w[2:]]; calls.append((cur[0], cur[1], v[4:], int(w[1])))
    elif w[0] == 'LIPTEACH':
        if w[1] != '1': continue
        v = [float(x) for x in w[2:]]
        t = np.array([(v[4*i], v[4*i+1]) for i in range(95)]); p = np.array([(v[4*i+2], v[4*i+3]) for i in range(95)])
        mid = lambda a, b, s: ((s[a]+s[b])/2)
        Tl, Tr = mid(39, 45, t), mid(51, 57, t); Pl, Pr = mid(39, 45, p), mid(51, 57, p)
        ft = frame(Tl[0], Tl[1], Tr[0], Tr[1]); fp = (Pl[0], Pl[1], Pr[0], Pr[1])
        fin = norm(fp, p[75:95].ravel()); teach = norm(fp, t[75:95].ravel())
        allcalls += len(calls)
        # the call whose answer is the final mouth
        best = None
        for c in calls:
            for mir in (False, True):
                out = norm(c[0], c[2]); out = mirror(out) if mir else out
                d = np.mean(np.hypot(*(out - fin).T))
                if best is None or d < best[0]: best = (d, c, mir)
        if best is None or best[0] > 0.03: nomatch += 1; continue
        d, c, mir = best
        st = norm(c[0], c[1]); st = mirror(st) if mir else st
        nm += mir
        off = (st - teach)
        def vec(dv):
            ox, oy, ux, uy, iod = ft; return ((dv[0]*ux+dv[1]*uy)/iod, (-dv[0]*uy+dv[1]*ux)/iod)
        e = vec(Pl - Tl) + vec(Pr - Tr)
        cx, cy = off[:, 0].mean(), off[:, 1].mean()
        err = np.mean(np.hypot(*off.T)); errf = np.mean(np.hypot(*(fin - teach).T))
        stats.append((cx, cy, err, max(abs(x) for x in e), errf, d))
        if max(abs(x) for x in e) <= maxeye and math.hypot(cx, cy) <= maxmouth:
            recs.append(list(e) + list(off.ravel()))
with open(sys.argv[2], 'w') as f:
    for r in recs: f.write(' '.join('%.5f' % x for x in r) + '\n')
st = np.array(stats)
print('faces matched', len(stats), 'mirrored looks', nm, 'unmatched', nomatch, 'calls', allcalls, 'kept', len(recs))
print('start mouth centre RMS across %.3f down %.3f; mean %.3f %.3f; start point err mean %.3f median %.3f; final err mean %.3f median %.3f; eye off median %.3f; match d median %.4f' % (
    np.sqrt(np.mean(st[:,0]**2)), np.sqrt(np.mean(st[:,1]**2)), st[:,0].mean(), st[:,1].mean(), st[:,2].mean(), np.median(st[:,2]), st[:,4].mean(), np.median(st[:,4]), np.median(st[:,3]), np.median(st[:,5])))
# every record also mirrored (the face's mirror image starts as its mirror)
with open(sys.argv[2], 'a') as f:
    for r in recs:
        e = r[:4]; off = np.array(r[4:]).reshape(20, 2)
        me = [-e[2], e[3], -e[0], e[1]]
        mo = mirror(off)
        f.write(' '.join('%.5f' % x for x in me + list(mo.ravel())) + '\n')
