/*
 * Keeps the record of one face, with its rectangle and outline as fractions of the photo, and
 * converts it to and from text, archive and JSON forms. The accessors lock the record for one
 * field at a time and hand out copies, so the conversions built on them are not a single snapshot
 * while another thread writes. Turning the face and moving its display points hold the lock for
 * the whole change; the mutex is not recursive, so they work on the fields directly and must not
 * call the accessors. Data read back is checked for count and range, and what does not fit falls
 * back to a default or to no outline.
 */
#include "bridge/NivolaFace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariantMap>

#include "platform/keyed_archive.h"

// Entry k is the outline index behind display point k. Entries 19 and 22 hold 21 and 32, and each
// of them also stands for a partner five places further on, 26 and 37.
const std::array<int, NivolaFace::kDisplayPoints> NivolaFace::kDisplayMap = {
    3, 15, 39, 42, 45, 48, 51, 54, 57, 60, 67, 70, 75, 78, 81, 84, 89, 93, 19, 21, 24, 29, 32, 34};

namespace {
// Coordinates are rounded to single precision, which is what lets the nine digits written by num()
// bring back the same value.
float f(double v)
{
    return float(v);
}
QPointF fp(double x, double y)
{
    return QPointF(f(x), f(y));
}
}  // namespace

// A mutex cannot be copied, so the new face has its own and takes over just the values.
NivolaFace::NivolaFace(const NivolaFace& o)
{
    *this = o;
}

NivolaFace& NivolaFace::operator=(const NivolaFace& o)
{
    // Without this test, self-assignment would lock the same mutex twice.
    if (this == &o) return *this;
    // scoped_lock takes the two mutexes without risk of deadlock, even when another thread assigns
    // in the opposite direction.
    std::scoped_lock g(lock_, o.lock_);
    rect_ = o.rect_;
    outline_ = o.outline_;
    orientation_ = o.orientation_;
    inaccurate_ = o.inaccurate_;
    notComplete_ = o.notComplete_;
    return *this;
}

#define LOCKED std::lock_guard<std::mutex> g(lock_)
QRectF NivolaFace::faceRect() const
{
    LOCKED;
    return rect_;
}
void NivolaFace::setFaceRect(const QRectF& r)
{
    LOCKED;
    rect_ = r;
}
std::optional<PointList> NivolaFace::faceFeatureArray() const
{
    LOCKED;
    return outline_;
}
void NivolaFace::setFaceFeatureArray(const std::optional<PointList>& p)
{
    LOCKED;
    outline_ = p;
}
int32_t NivolaFace::faceOrientation() const
{
    LOCKED;
    return orientation_;
}
void NivolaFace::setFaceOrientation(int32_t o)
{
    LOCKED;
    orientation_ = o;
}
bool NivolaFace::outlineInacculate() const
{
    LOCKED;
    return inaccurate_;
}
void NivolaFace::setOutlineInacculate(bool v)
{
    LOCKED;
    inaccurate_ = v;
}
bool NivolaFace::notComplete() const
{
    LOCKED;
    return notComplete_;
}
void NivolaFace::setNotComplete(bool v)
{
    LOCKED;
    notComplete_ = v;
}
bool NivolaFace::hasFullOutline() const
{
    LOCKED;
    return outline_ && outline_->size() >= kOutlinePoints;
}
#undef LOCKED

// ---- text forms ----------------------------------------------------------------------------------

static QString num(double v)
{
    // Nine significant digits are enough to restore a float exactly.
    return QString::number(v, 'g', 9);
}

QString NivolaFace::rectText(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(num(r.x()), num(r.y()), num(r.width()), num(r.height()));
}
QString NivolaFace::pointText(const QPointF& p)
{
    return QStringLiteral("{%1, %2}").arg(num(p.x()), num(p.y()));
}

// Picks out the numbers and ignores braces, commas and spaces, so the layout of the text is not
// checked. "{0.5, 1e-3}" gives 0.5 and 0.001; the callers then insist on the right count.
static QList<double> numbersIn(const QString& t)
{
    static const QRegularExpression re(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> out;
    for (auto it = re.globalMatch(t); it.hasNext();) out.append(it.next().captured(0).toDouble());
    return out;
}

std::optional<QRectF> NivolaFace::rectFromText(const QString& t)
{
    const QList<double> n = numbersIn(t);
    if (n.size() != 4) return std::nullopt;
    return QRectF(f(n[0]), f(n[1]), f(n[2]), f(n[3]));
}
std::optional<QPointF> NivolaFace::pointFromText(const QString& t)
{
    const QList<double> n = numbersIn(t);
    if (n.size() != 2) return std::nullopt;
    return fp(n[0], n[1]);
}

// ---- archive and JSON ----------------------------------------------------------------------------

QVariant NivolaFace::encode() const
{
    // The two flags are not archived, so a decoded face has their defaults. The JSON form does
    // carry them.
    QVariantMap m;
    const auto pts = faceFeatureArray();
    if (pts) {
        QVariantList l;
        for (const QPointF& p : *pts) l.append(pointText(p));
        m.insert(QStringLiteral("faceFeatureArray"), l);
    }
    m.insert(QStringLiteral("faceOrientation"), faceOrientation());
    m.insert(QStringLiteral("faceRect"), rectText(faceRect()));
    return lv::KeyedArchive::object(QStringLiteral("NivolaFace"), m);
}

// One unreadable point, or a count other than kOutlinePoints, rejects the whole list, so callers
// can index the result freely.
static std::optional<PointList> outlineFrom(const QVariantList& l)
{
    PointList pts;
    for (const QVariant& v : l) {
        auto p = NivolaFace::pointFromText(v.toString());
        if (!p) return std::nullopt;
        pts.append(*p);
    }
    if (pts.size() != NivolaFace::kOutlinePoints) return std::nullopt;  // a partial outline is no outline
    return pts;
}

// Accepts 0 to 11; a missing, non-numeric or out-of-range value such as 12 becomes 0.
static int32_t orientationFrom(const QVariant& v)
{
    bool ok = false;
    const qlonglong o = v.toLongLong(&ok);
    return ok && o >= 0 && o <= 11 ? int32_t(o) : 0;
}

// Returns a face even for unusable input: what is missing or malformed becomes orientation 0, an
// empty rectangle or no outline.
std::shared_ptr<NivolaFace> NivolaFace::decode(const QVariant& archived)
{
    const QVariantMap m = archived.toMap();
    auto face = std::make_shared<NivolaFace>();
    face->setFaceOrientation(orientationFrom(m.value(QStringLiteral("faceOrientation"))));
    face->setFaceRect(rectFromText(m.value(QStringLiteral("faceRect")).toString()).value_or(QRectF()));
    const QVariant pts = m.value(QStringLiteral("faceFeatureArray"));
    if (pts.isValid()) face->setFaceFeatureArray(outlineFrom(pts.toList()));
    return face;
}

QByteArray NivolaFace::jsonData() const
{
    QJsonObject o;
    o.insert(QStringLiteral("faceOrientation"), faceOrientation());
    o.insert(QStringLiteral("faceRect"), rectText(faceRect()));
    // A missing outline is written as an empty array. updateFromData() rejects that by its count
    // and so ends up with no outline again.
    QJsonArray a;
    if (const auto pts = faceFeatureArray())
        for (const QPointF& p : *pts) a.append(pointText(p));
    o.insert(QStringLiteral("faceFeatureArray"), a);
    o.insert(QStringLiteral("outlineInacculate"), outlineInacculate());
    o.insert(QStringLiteral("notComplete"), notComplete());
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// Replaces the whole record and does not merge: a key that is absent resets its field. Text that
// is not valid JSON parses to an empty object and so resets everything.
void NivolaFace::updateFromData(const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    setFaceOrientation(orientationFrom(o.value(QStringLiteral("faceOrientation")).toVariant()));
    setFaceRect(rectFromText(o.value(QStringLiteral("faceRect")).toString()).value_or(QRectF()));
    setOutlineInacculate(o.value(QStringLiteral("outlineInacculate")).toBool());
    setNotComplete(o.value(QStringLiteral("notComplete")).toBool());
    if (!o.contains(QStringLiteral("faceFeatureArray"))) {
        setFaceFeatureArray(std::nullopt);
        return;
    }
    setFaceFeatureArray(outlineFrom(o.value(QStringLiteral("faceFeatureArray")).toArray().toVariantList()));
}

QString NivolaFace::description() const
{
    QString s = QStringLiteral("NivolaFace:FaceRect(%1)").arg(rectText(faceRect()));
    if (const auto pts = faceFeatureArray())
        for (const QPointF& p : *pts) s += QStringLiteral("\n%1").arg(pointText(p));
    return s;
}

// ---- turning -------------------------------------------------------------------------------------

int32_t NivolaFace::orientation(int32_t o, int32_t turn)
{
    // Orientations are twelve steps of 30 degrees, so a half turn adds 6 and the quarter turns add
    // 3 or 9. With turn 2, 10 becomes 13 % 12 = 1. Codes outside 0 to 11 pass through unchanged.
    if (o < 0 || o > 11) return o;
    switch (turn) {
    case 1:
        return (o + 6) % 12;
    case 2:
        return (o + 3) % 12;
    case 3:
        return (o + 9) % 12;
    default:
        return o;
    }
}

void NivolaFace::rotate(int32_t turn)
{
    std::lock_guard<std::mutex> g(lock_);
    orientation_ = orientation(orientation_, turn);
    if (turn < 1 || turn > 3) return;
    const double x = rect_.x(), y = rect_.y(), w = rect_.width(), h = rect_.height();
    // For the point (0.2, 0.3), turn 1 gives (0.8, 0.7), turn 2 gives (0.3, 0.8) and turn 3 gives
    // (0.7, 0.2).
    auto turnPoint = [turn](const QPointF& p) {
        if (turn == 1) return fp(1 - p.x(), 1 - p.y());
        if (turn == 2) return fp(p.y(), 1 - p.x());
        return fp(1 - p.y(), p.x());
    };
    // The new origin comes from whichever old corner ends up top left, and quarter turns swap
    // width and height. With turn 2, x 0.1 and width 0.2 give a new y of 1 - 0.3 = 0.7.
    if (turn == 1)
        rect_ = QRectF(f(1 - (x + w)), f(1 - (y + h)), w, h);
    else if (turn == 2)
        rect_ = QRectF(y, f(1 - (x + w)), h, w);
    else
        rect_ = QRectF(f(1 - (y + h)), x, h, w);
    PointList out;
    if (outline_)
        for (const QPointF& p : *outline_) out.append(turnPoint(p));
    outline_ = out;
}

// Returns the turn for rotate() that brings the face to within one step of upright: orientation 4
// gives turn 3, and (4 + 9) % 12 = 1. For 11, 0 and 1 no turn is needed.
int32_t NivolaFace::shouldRotateToPortraitUp() const
{
    const int32_t o = faceOrientation();
    if (o >= 2 && o <= 4) return 3;
    if (o >= 5 && o <= 7) return 1;
    if (o >= 8 && o <= 10) return 2;
    return 0;
}

QRectF NivolaFace::outerFaceRect() const
{
    const QRectF r = faceRect();
    const double dx = f(0.2 * r.width()), dy = f(0.2 * r.height());
    const QRectF grown(r.x() - dx, r.y() - dy, r.width() + 2 * dx, r.height() + 2 * dy);
    const QRectF c = grown.intersected(QRectF(0, 0, 1, 1));
    return QRectF(f(c.x()), f(c.y()), f(c.width()), f(c.height()));
}

// Scales the display points to size; a size of 1 x 1 leaves them as fractions. Without a full
// outline the list is empty.
PointList NivolaFace::displayPointsinSize(const QSizeF& size) const
{
    const auto pts = faceFeatureArray();
    if (!pts || pts->size() < kOutlinePoints) return {};
    PointList out;
    for (int k = 0; k < kDisplayPoints; ++k) {
        const int t = kDisplayMap[size_t(k)];
        QPointF p = pts->at(t);
        if (k == 19 || k == 22) p = QPointF((p.x() + pts->at(t + 5).x()) * 0.5, (p.y() + pts->at(t + 5).y()) * 0.5);
        out.append(fp(p.x() * size.width(), p.y() * size.height()));
    }
    return out;
}

// The reverse of displayPointsinSize(). Points past kDisplayPoints are ignored, and on false
// nothing has changed. The negated comparisons also refuse a size that is NaN.
bool NivolaFace::setDisplayPoints(const PointList& points, const QSizeF& size)
{
    if (points.size() < kDisplayPoints || !(size.width() > 0) || !(size.height() > 0)) return false;
    std::lock_guard<std::mutex> g(lock_);
    if (!outline_ || outline_->size() < kOutlinePoints) return false;
    PointList copy = *outline_;
    for (int k = 0; k < kDisplayPoints; ++k) {
        const int t = kDisplayMap[size_t(k)];
        const QPointF p = fp(points[k].x() / size.width(), points[k].y() / size.height());
        copy[t] = p;
        // Both partners get the same position, so the average taken by displayPointsinSize()
        // returns the point that was set.
        if (k == 19 || k == 22) copy[t + 5] = p;
    }
    outline_ = copy;
    return true;
}
