// Draws the default makeup models of all 16 kinds and writes them as one
// model data blob ("makeup_basic"): records of kind, anchors, values, size,
// format and planes, little-endian, back to back.
//
//   lumvi_makeup_models resources/models/makeup_basic.dat
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Pt {
    int x, y;
};

struct Model {
    int kind;
    std::vector<Pt> anchors;
    std::vector<int32_t> values;
    int w, h, format;  // 51: 3 bytes a pixel; 17..20: 1..4 planes of 1 byte
    std::vector<std::vector<uint8_t>> planes;
    int pitch;
};

uint32_t g_seed = 20261212u;
double Rand()
{
    g_seed = g_seed * 1664525u + 1013904223u;
    return (g_seed >> 8) / 16777216.0;
}

double Clamp01(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
double Smooth(double e0, double e1, double x)
{
    double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Height of an arc through (xl, y0), (xm, ypeak), (xr, y0), as a function of x.
double Arc(double x, double xl, double xr, double y0, double ypeak, double power = 1.0)
{
    double xm = (xl + xr) / 2, hw = (xr - xl) / 2;
    double u = (x - xm) / hw;
    if (std::fabs(u) >= 1) return y0;
    return y0 + (ypeak - y0) * std::pow(1 - u * u, power);
}

Model Gray(int kind, int w, int h, int pitch)
{
    Model m{kind, {}, {}, w, h, 17, {std::vector<uint8_t>((size_t)pitch * h, 0)}, pitch};
    return m;
}

void Put(Model& m, int x, int y, double v, int plane = 0)
{
    if (x < 0 || y < 0 || x >= m.w || y >= m.h) return;
    int b = (int)std::lround(Clamp01(v) * 255);
    uint8_t& p = m.planes[plane][(size_t)y * m.pitch + x];
    if (b > p) p = (uint8_t)b;
}

// Dark-on-white models (lashes, lines, brows, sparkle) are drawn bright on
// black with Put and turned over at the end: 255 is their background.
void Invert(Model& m)
{
    for (auto& pl : m.planes)
        for (auto& v : pl) v = (uint8_t)(255 - v);
}

// Almond between an upper arc and a lower arc, with a soft rim of `rim` pixels.
double Almond(double x, double y, double xl, double xr, double yc, double yUp, double yLow, double rim)
{
    double top = Arc(x, xl, xr, yc, yUp, 0.8), bot = Arc(x, xl, xr, yc, yLow, 0.8);
    double inside = std::min(y - top, bot - y);
    double side = std::min(x - xl, xr - x);
    return Smooth(-rim, 0.5, std::min(inside, side));
}

Model EyeRegion()
{
    Model m = Gray(14, 128, 64, 128);
    m.anchors = {{16, 34}, {64, 16}, {112, 34}, {64, 50}};
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) Put(m, x, y, Almond(x, y, 16, 112, 34, 16, 50, 6));
    return m;
}

void LipBands(double x, double y, double& upper, double& lower)
{
    // corners (8, 48), (152, 48); top 14 with a cupid's bow; bottom 86; the opening
    // runs between inner corners at x 24 and 136, 44..54 in the middle, and is closed
    // by lip on every side.
    double top = Arc(x, 8, 152, 48, 14, 0.6) + 5 * std::exp(-std::pow((x - 80) / 9, 2));
    double bot = Arc(x, 8, 152, 48, 86, 0.7);
    double upIn = Arc(x, 24, 136, 48, 44, 0.5);
    double lowIn = Arc(x, 24, 136, 48, 54, 0.5);
    double side = std::min(x - 8, 152 - x);
    double outline = Smooth(-1.0, 1.5, std::min(std::min(y - top, bot - y), side));
    double gap = (x > 24 && x < 136) ? std::min(y - upIn, lowIn - y) : -10.0;  // > 0 inside the opening
    double open = Smooth(-0.5, 1.0, gap);
    double lip = outline * (1.0 - open);
    double mid = (upIn + lowIn) / 2;
    upper = y <= mid ? lip : 0.0;
    lower = y > mid ? lip : 0.0;
}

std::vector<Pt> LipAnchors()
{
    return {{8, 48}, {80, 19}, {152, 48}, {80, 86}, {80, 44}, {80, 54}};
}

Model LipShape()
{
    Model m = Gray(10, 160, 96, 160);
    m.anchors = LipAnchors();
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double u, l;
            LipBands(x + 0.5, y + 0.5, u, l);
            Put(m, x, y, std::max(u, l));
        }
    return m;
}

Model Gloss()
{
    Model m = Gray(15, 160, 96, 160);
    m.anchors = LipAnchors();
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double u, l;
            LipBands(x + 0.5, y + 0.5, u, l);
            double hl = std::exp(-std::pow((x - 80) / 26.0, 2) - std::pow((y - 68) / 7.0, 2));
            double hu = 0.6 * std::exp(-std::pow((x - 62) / 14.0, 2) - std::pow((y - 34) / 4.0, 2)) +
                        0.6 * std::exp(-std::pow((x - 98) / 14.0, 2) - std::pow((y - 34) / 4.0, 2));
            Put(m, x, y, l * hl + u * hu);
        }
    return m;
}

Model Tattoo()
{
    Model m{11, LipAnchors(), {}, 160, 96, 51, {std::vector<uint8_t>(480 * 96, 0)}, 480};
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            // the whole mouth inside the outer lip line, the opening included:
            // where the mouth is open the renderer fades what lies over the
            // dark opening (a grey opening would stop that fill at its seed)
            const double px = x + 0.5, py = y + 0.5;
            const double top = Arc(px, 8, 152, 48, 14, 0.6) + 5 * std::exp(-std::pow((px - 80) / 9, 2));
            const double bot = Arc(px, 8, 152, 48, 86, 0.7);
            const double a = Smooth(-1.0, 1.5, std::min(std::min(py - top, bot - py), std::min(px - 8, 152 - px)));
            // small hearts on a rose ground
            double cx = std::fmod(x + 0.5, 16.0) - 8, cy = std::fmod(y + 0.5, 16.0) - 8;
            double hx = cx / 5, hy = -cy / 5 + 0.3;
            double heart = std::pow(hx * hx + hy * hy - 1, 3) - hx * hx * hy * hy * hy <= 0 ? 1 : 0;
            double r = 190 + 60 * heart, g = 40 + 20 * heart, b = 80 + 40 * heart;
            uint8_t* p = &m.planes[0][(size_t)y * m.pitch + 3 * x];
            // bytes blue, green, red; mid grey (the blend's neutral) around the lips
            p[0] = (uint8_t)std::lround(128 + (b - 128) * a);
            p[1] = (uint8_t)std::lround(128 + (g - 128) * a);
            p[2] = (uint8_t)std::lround(128 + (r - 128) * a);
        }
    return m;
}

Model Blush()
{
    // Anchors: contour point beside the cheek (P3), outer eye corner (P39),
    // mouth corner (P75). The blob is laid out in the frame these span: a
    // model point A1 + a (A0 - A1) + b (A2 - A1) lands on P39 + a (P3 - P39) +
    // b (P75 - P39). Outlines place P3 anywhere from eye height (a hand
    // layout) to just above the mouth line (the 16-key-point construction),
    // so the ellipse's spread in (a, b) is chosen to stay a rounded patch on
    // the apple of the cheek over that range: centred at a = 0.1, b = 0.4.
    Model m = Gray(0, 200, 200, 200);
    m.anchors = {{60, 70}, {120, 40}, {140, 160}};
    const double ax = -60, ay = 30, bx = 20, by = 120, det = ax * by - bx * ay;
    const double sa = 0.34, sb = 0.21, rho = -0.65;  // spread in a, b and their correlation
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const double px = x - 120.0, py = y - 40.0;
            const double a = (px * by - py * bx) / det - 0.1, b = (ax * py - ay * px) / det - 0.4;
            const double za = a / sa, zb = b / sb;
            const double r2 = (za * za - 2 * rho * za * zb + zb * zb) / (1 - rho * rho);
            Put(m, x, y, std::exp(-0.5 * r2) * Smooth(9.0, 4.0, r2));
        }
    m.values = {0x6D80E1};
    return m;
}

std::vector<Pt> ShadowAnchors()
{
    return {{16, 70}, {64, 52}, {112, 70}, {64, 86}};
}

Model Shadow()
{
    Model m = Gray(7, 128, 96, 128);
    m.anchors = ShadowAnchors();
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double lid = Arc(x, 16, 112, 70, 52, 0.8);
            double d = lid - y;  // above the upper lid
            // full over the lid's crease (a sixth of the eye's width), fading out
            // towards the brow: a colour that shows on the lid, not a rim above it
            // reaching a little under the lid line: the renderer clears the eye's
            // opening itself, and the colour meets the lashes with no bare rim
            // at most three quarters: a wash the lid's skin shows through, not paint
            double v = d < 0 ? Smooth(-8, -3, d) : (d < 12 ? 1.0 : std::exp(-std::pow((d - 12) / 18.0, 2)));
            v *= Smooth(0, 14, x) * Smooth(128, 100, x);
            v *= 0.75 * (0.6 + 0.4 * Smooth(100, 20, x));  // darker toward the outer corner (anchor 0)
            Put(m, x, y, v);
        }
    m.values = {0x45423E};
    return m;
}

// Glitter (kind 8): bright dots on black placed by the two eye corners.
// Sparkle (kind 9): dark stars on white, cut by the eye shadow's own anchors.
Model Speckles(int kind, bool stars)
{
    Model m = Gray(kind, 128, 96, 128);
    if (!stars)
        m.anchors = {ShadowAnchors()[0], ShadowAnchors()[2]};
    else
        m.anchors = ShadowAnchors();
    int count = stars ? 28 : 260;
    for (int i = 0; i < count; ++i) {
        double x = 16 + Rand() * 96, y = 30 + Rand() * 40;
        double lid = Arc(x, 16, 112, 70, 52, 0.8);
        if (y > lid - 1) continue;
        double a = 0.5 + 0.5 * Rand();
        if (stars) {
            int r = 2 + (int)(Rand() * 3);
            for (int k = -r; k <= r; ++k) {
                double f = a * (1.0 - std::fabs(k) / (r + 1.0));
                Put(m, (int)x + k, (int)y, f);
                Put(m, (int)x, (int)y + k, f);
            }
        } else {
            Put(m, (int)x, (int)y, a);
        }
    }
    if (stars) Invert(m);
    return m;
}

// Lash and liner models share one frame: 288 pixels wide, the eye's corners
// at x 32 (anchor 0, the outer corner of the first eye) and 256, the lid a
// parabola through the corners and the middle anchor. Past the corners there
// is room for the outer lashes' lean and the liner's flick.
constexpr int kLidW = 288, kOuter = 32, kInner = 256, kSpan = kInner - kOuter;

std::vector<Pt> LidAnchors(int yc, int ylid)
{
    return {{kOuter, yc}, {(kOuter + kInner) / 2, ylid}, {kInner, yc}};
}

// The lid's height at x: through the corners at yc and the middle at ylid,
// meeting the corners at a shallow angle as a lid does.
double LidY(double x, double yc, double ylid)
{
    const double u = (x - (kOuter + kInner) / 2.0) / (kSpan / 2.0);
    return yc + (ylid - yc) * (1 - 1.5 * u * u + 0.5 * u * u * u * u);
}

// Its slope dy/dx at x.
double LidSlope(double x, double yc, double ylid)
{
    const double u = (x - (kOuter + kInner) / 2.0) / (kSpan / 2.0);
    return (ylid - yc) * (-3 * u + 2 * u * u * u) / (kSpan / 2.0);
}

// A soft round dab of radius r (pixels) and strength a, antialiased: strokes
// built from dabs keep their width when the model is scaled down onto a small
// eye and show no stair steps when scaled up onto a large one.
void Dab(Model& m, double cx, double cy, double r, double a)
{
    const double rr = std::max(r, 0.35);  // thinner strokes fade instead of vanishing
    const double k = r < rr ? r / rr : 1.0;
    for (int y = (int)std::floor(cy - rr - 1); y <= (int)std::ceil(cy + rr + 1); ++y)
        for (int x = (int)std::floor(cx - rr - 1); x <= (int)std::ceil(cx + rr + 1); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            Put(m, x, y, a * k * Smooth(rr + 0.6, rr - 0.6, d));
        }
}

// A random stream of its own per model, so that one model's strokes do not
// move when another model changes.
struct Stream {
    uint32_t s;
    double Next()
    {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

// One lash: a tapering stroke from its root along a quadratic curve whose tip
// turns by `curl` (radians, positive turns toward the lid's outward normal).
void LashStroke(Model& m, double x0, double y0, double dirx, double diry, double len, double curl, double root,
                double ink)
{
    // the tip's direction: the root direction turned by the curl
    const double c = std::cos(curl), s = std::sin(curl);
    const double tx = dirx * c - diry * s, ty = dirx * s + diry * c;
    const double x2 = x0 + len * (0.55 * dirx + 0.45 * tx), y2 = y0 + len * (0.55 * diry + 0.45 * ty);
    const double x1 = x0 + len * 0.5 * dirx, y1 = y0 + len * 0.5 * diry;
    const int steps = std::max(8, (int)(len * 4));
    for (int i = 0; i <= steps; ++i) {
        const double u = (double)i / steps, v = 1 - u;
        const double x = v * v * x0 + 2 * u * v * x1 + u * u * x2, y = v * v * y0 + 2 * u * v * y1 + u * u * y2;
        Dab(m, x, y, root * (1.0 - 0.85 * u), ink * (1.0 - 0.35 * u * u));
    }
}

Model Lash(bool upper)
{
    // Upper lashes: single curved lashes rooted along the lid, short and
    // upright at the inner corner, longer, denser and sweeping out toward the
    // outer corner, each of its own length, lean and curl, over the dark line
    // their roots make. Lower lashes: fewer, shorter and lighter, pointing down
    // and out from the outer two thirds of the lower lid.
    Stream rnd{upper ? 7771u : 9127u};
    const int h = upper ? 128 : 64;
    Model m = Gray(upper ? 3 : 4, kLidW, h, kLidW);
    const double yc = upper ? 112 : 6, ylid = upper ? 67 : 37;  // lid rise a fifth of the span, drop a seventh
    m.anchors = LidAnchors((int)yc, (int)ylid);
    const double out = upper ? -1.0 : 1.0;  // away from the eye: up for the upper lid
    // the roots' line along the lid, thin at the inner corner
    for (double x = kOuter + 3; x <= kInner - 1; x += 0.25) {
        const double t = (x - kOuter) / kSpan;  // 0 outer corner, 1 inner
        const double reach = upper ? Smooth(1.0, 0.9, t) : Smooth(0.8, 0.55, t) * Smooth(0.02, 0.1, t) * 0.6;
        if (reach <= 0) continue;
        const double r = upper ? 0.8 + 0.8 * (1 - t) : 0.8;
        Dab(m, x, LidY(x, yc, ylid) + out * r * 0.8, r, (upper ? 0.6 : 0.55) * reach);
    }
    // few enough that they read as single lashes, not a band, on a small eye
    const int n = upper ? 34 : 24;
    for (int i = 0; i < n; ++i) {
        // denser toward the outer corner: t spaced on a square
        const double q = (i + 0.5 + 0.5 * (rnd.Next() - 0.5)) / n;
        double t = upper ? 0.04 + 0.93 * q * (0.7 + 0.3 * q) : 0.1 + 0.58 * q;
        const double o = 1.0 - t;  // 1 at the outer corner
        const double x0 = kOuter + t * kSpan, y0 = LidY(x0, yc, ylid);
        // the lid's outward normal at the root, turned toward the outer corner
        // (smaller x) by the lash's lean
        const double slope = LidSlope(x0, yc, ylid);
        const double normal = std::atan2(out, -slope * out);  // normal of (1, slope), away from the eye
        const double lean = (upper ? -0.12 + 0.72 * o * o : 0.25 + 0.6 * o) + (upper ? 0.3 : 0.14) * (rnd.Next() - 0.5);
        const double angle = normal + out * lean;
        const double dx = std::cos(angle), dy = std::sin(angle);
        double len;
        if (upper) {
            const double profile = 0.32 + 0.68 * Smooth(0.95, 0.3, t) - 0.12 * Smooth(0.12, 0.0, t);
            len = 0.21 * kSpan * profile * (0.7 + 0.6 * rnd.Next());
        } else {
            len = 0.075 * kSpan * (0.5 + 0.5 * o) * (0.7 + 0.6 * rnd.Next());
        }
        // upper lashes curl back toward the lid's normal at the tip; lower ones barely
        const double curl = upper ? (0.3 + 0.35 * rnd.Next()) * (lean >= 0 ? -out : out) : 0.12 * (rnd.Next() - 0.5);
        const double root = upper ? 0.75 + 0.3 * o : 0.8;
        const double ink = upper ? 0.65 + 0.25 * rnd.Next() : 0.7 + 0.25 * rnd.Next();
        LashStroke(m, x0, y0 + out * 0.5, dx, dy, len, curl, root, ink);
    }
    Invert(m);
    return m;
}

Model Line(bool upper)
{
    // Upper liner: a stroke whose lower edge runs along the lid, a hairline at
    // the inner corner thickening toward the outer one and flicking out a
    // little past it, up and out, to a point. Lower liner: a soft thin line under
    // the outer two thirds of the lower lid, fading out toward the inner corner.
    const int h = upper ? 80 : 48;
    Model m = Gray(upper ? 5 : 6, kLidW, h, kLidW);
    const double yc = upper ? 70 : 6, ylid = upper ? 25 : 37;
    m.anchors = LidAnchors((int)yc, (int)ylid);
    const double out = upper ? -1.0 : 1.0;
    // the outer end of the upper line is the flick's (a round end on the corner
    // ran out flat past it)
    for (double x = upper ? kOuter + 4 : kOuter; x <= kInner; x += 0.2) {
        const double t = (x - kOuter) / kSpan;  // 0 outer corner, 1 inner
        double r, a;
        if (upper) {
            r = 0.9 + 4.8 * std::pow(1 - t, 1.5);
            a = Smooth(1.0, 0.92, t);
        } else {
            r = 0.7 + 1.1 * (1 - t);
            a = 0.8 * Smooth(0.72, 0.4, t) * Smooth(0.0, 0.1, t);
        }
        if (a <= 0) continue;
        Dab(m, x, LidY(x, yc, ylid) + out * r, r, a);
    }
    if (upper) {
        // the flick: from the line's middle at the outer corner out and up
        // toward the brow's tail, its width running down to a point, so that its
        // lower edge rises smoothly from the lid's corner
        const double r0 = 0.9 + 4.8, len = 0.075 * kSpan;
        const double x0 = kOuter, y0 = LidY(kOuter, yc, ylid) - r0;
        const double x1 = x0 - 0.5 * len, y1 = y0 - 0.3 * len;
        const double x2 = x0 - len, y2 = y0 - 0.7 * len;
        for (double u = 0; u <= 1.0; u += 0.01) {
            const double v = 1 - u;
            const double x = v * v * x0 + 2 * u * v * x1 + u * u * x2, y = v * v * y0 + 2 * u * v * y1 + u * u * y2;
            Dab(m, x, y, r0 * (1 - u) + 0.35 * u, 1.0);
        }
    }
    Invert(m);
    return m;
}

Model Brow()
{
    Model m = Gray(13, 128, 48, 128);
    // outer end (the thin tail), middle, inner end (the thick head), in the
    // order of the eyebrow points of the first brow
    m.anchors = {{5, 28}, {55, 14}, {119, 32}};
    // The centre line from head (t = 0) to tail (t = 1) and its half width; the
    // brow is the union of discs along it, so both ends come out round. No
    // stroke pattern: the hair texture is the photo's own.
    struct Sample {
        double x, y, half, density;
    };
    std::vector<Sample> line;
    for (int k = 0; k <= 400; ++k) {
        const double t = k / 400.0, x = 10 + 110 * t;
        const double centre = 4 + (t < 0.56 ? 28 - (28 - 12) * std::sin(t / 0.56 * M_PI / 2)
                                            : 12 + (25 - 12) * std::pow((t - 0.56) / 0.44, 1.3));
        const double half = 8.0 * (1 - 0.65 * t) + 1.2;
        // a soft head, the body fullest, the tail fading
        const double density = (0.55 + 0.45 * Smooth(0, 0.3, t)) * (1 - 0.35 * Smooth(0.75, 1, t));
        line.push_back({x, centre, half, density});
    }
    for (int y = 0; y < m.h; ++y)
        for (int xi = 0; xi < m.w; ++xi) {
            const int x = 127 - xi;  // drawn head first, then turned over
            double v = 0;
            for (const Sample& s : line) {
                const double d = std::hypot(x + 0.5 - s.x, y + 0.5 - s.y);
                v = std::max(v, s.density * Smooth(s.half + 1.5, s.half - 1.5, d));
            }
            Put(m, xi, y, v);
        }
    Invert(m);
    return m;
}

// The iris colour's weight: none on the pupil, full across the iris, a little
// less at the rim; the iris's own texture comes from the photo.
Model Iris()
{
    Model m = Gray(2, 64, 64, 64);
    m.anchors = {{32, 32}, {63, 32}};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double dx = x + 0.5 - 32, dy = y + 0.5 - 32, r = std::sqrt(dx * dx + dy * dy) / 31.0;
            double v = Smooth(0.28, 0.42, r) * (1 - 0.2 * Smooth(0.8, 0.98, r)) * Smooth(1.04, 0.96, r);
            Put(m, x, y, v);
        }
    return m;
}

// A tinted lens: a soft ring of colour with a faint radial print, clear over
// the pupil and outside the rim (black is clear).
Model Lens()
{
    Model m{1, {{32, 32}, {63, 32}}, {}, 64, 64, 51, {std::vector<uint8_t>(192 * 64, 0)}, 192};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double dx = x + 0.5 - 32, dy = y + 0.5 - 32, r = std::sqrt(dx * dx + dy * dy) / 31.0;
            double a = std::atan2(dy, dx);
            double pattern = 0.9 + 0.05 * std::sin(a * 29 + 2 * std::sin(a * 7)) + 0.05 * std::sin(a * 17 + r * 9);
            double ring = Smooth(0.3, 0.45, r) * Smooth(1.02, 0.92, r);
            double rim = 1 - 0.3 * Smooth(0.82, 0.95, r);  // a darker limbal ring
            uint8_t* p = &m.planes[0][(size_t)y * m.pitch + 3 * x];
            p[0] = (uint8_t)(205 * pattern * ring * rim);  // blue
            p[1] = (uint8_t)(150 * pattern * ring * rim);  // green
            p[2] = (uint8_t)(95 * pattern * ring * rim);   // red
        }
    return m;
}

// A soft round spot: bright core, smooth falloff, nothing at the square's edge.
Model CatchLight()
{
    Model m = Gray(12, 32, 32, 32);
    m.anchors = {{16, 16}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16) / 15.0;
            Put(m, x, y, std::exp(-d * d * 5) * Smooth(1.0, 0.8, d));
        }
    return m;
}

void W32(std::vector<uint8_t>& out, int32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

void Write(std::vector<uint8_t>& out, const Model& m)
{
    W32(out, m.kind);
    W32(out, (int32_t)m.anchors.size());
    for (auto p : m.anchors) {
        W32(out, p.x);
        W32(out, p.y);
    }
    W32(out, (int32_t)m.values.size());
    for (auto v : m.values) W32(out, v);
    W32(out, m.w);
    W32(out, m.h);
    W32(out, m.format);
    for (auto& pl : m.planes) {
        W32(out, m.pitch);
        out.insert(out.end(), pl.begin(), pl.end());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output .dat>\n", argv[0]);
        return 2;
    }
    std::vector<Model> models = {Blush(),
                                 Lens(),
                                 Iris(),
                                 Lash(true),
                                 Lash(false),
                                 Line(true),
                                 Line(false),
                                 Shadow(),
                                 Speckles(8, false),
                                 Speckles(9, true),
                                 LipShape(),
                                 Tattoo(),
                                 CatchLight(),
                                 Brow(),
                                 EyeRegion(),
                                 Gloss()};
    std::vector<uint8_t> blob;
    for (auto& m : models) Write(blob, m);
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(blob.data(), 1, blob.size(), f) != blob.size() || std::fclose(f) != 0) {
        std::perror(tmp.c_str());
        return 1;
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %zu models\n", argv[1], blob.size(), models.size());
    return 0;
}
