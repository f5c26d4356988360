/*
 * Plays prepared pictures as if they came from a camera: while the device runs, a timer hands out
 * one frame per tick and starts over after the last. The frames come from a folder, from
 * setFrames, or from a generated sequence that moves a face over a fixed background, and
 * makeCameraDevice picks the source from a string. The timer runs only while the device is started
 * and the frame rate is above zero. Stills are taken from the last delivered frame and answered
 * later through the event loop.
 */
#include "platform/camera.h"

#include "platform/deployment_config.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

#include <cmath>

namespace lv {

FrameFileCamera::FrameFileCamera(QObject* parent) : CameraDevice(parent)
{
    // A coarse timer may be off by about five percent, which would make the frame pace uneven.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FrameFileCamera::deliverNextFrame);
    setFrameRate(15);
}

bool FrameFileCamera::loadFolder(const QString& folder)
{
    QDir dir(folder);
    QStringList names = dir.entryList({"*.png", "*.jpg", "*.jpeg", "*.bmp"}, QDir::Files);
    // Natural order ("2.png" before "10.png"): digit runs compared as numbers.
    auto key = [](const QString& name) {
        // Pads each digit run to 12 places, so "2.png" becomes "000000000002.png" and sorts before
        // "000000000010.png". Longer runs are kept whole.
        QString k;
        for (int i = 0; i < name.size();) {
            if (!name[i].isDigit()) {
                k += name[i++];
                continue;
            }
            int j = i;
            while (j < name.size() && name[j].isDigit()) ++j;
            k += name.mid(i, j - i).rightJustified(12, '0');
            i = j;
        }
        return k;
    };
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return key(a) < key(b); });
    QVector<QImage> frames;
    qint64 bytes = 0;
    for (const QString& n : names) {
        // The byte limit is tested before a picture is decoded, so the total can pass it by one
        // frame.
        if (frames.size() >= kMaxFolderFrames || bytes >= kMaxFolderBytes) break;
        QImageReader reader(dir.filePath(n));
        // The size comes from the reader before the pixels are decoded, so a huge picture can be
        // scaled while it is read. Files that report no size are skipped.
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) continue;
        // Frames larger than a camera would deliver are decoded scaled down.
        if (size.width() > kMaxFrameSide || size.height() > kMaxFrameSide)
            reader.setScaledSize(size.scaled(kMaxFrameSide, kMaxFrameSide, Qt::KeepAspectRatio));
        QImage img = reader.read();
        if (img.isNull()) continue;
        frames.append(img.convertToFormat(QImage::Format_ARGB32));
        bytes += frames.last().sizeInBytes();
    }
    // Returning before setFrames keeps the frames of an earlier load.
    if (frames.isEmpty()) return false;
    setFrames(std::move(frames));
    return true;
}

void FrameFileCamera::setFrames(QVector<QImage> frames)
{
    for (QImage& f : frames)
        if (f.format() != QImage::Format_ARGB32) f = f.convertToFormat(QImage::Format_ARGB32);
    frames_ = std::move(frames);
    index_ = 0;
}

// The interval is rounded to whole milliseconds: 15 frames a second give 67 ms. A rate of zero or
// less silences the timer but leaves running_ alone, so stills still work.
void FrameFileCamera::setFrameRate(double fps)
{
    if (fps > 0)
        timer_.setInterval(int(std::lround(1000.0 / fps)));
    else
        timer_.stop();
    if (fps > 0 && running_) timer_.start();
    fps_ = fps;
}

// An empty list means a device without a camera: the position becomes Unknown and start() does
// nothing.
void FrameFileCamera::setCameras(QVector<CameraPosition> cameras)
{
    cameras_ = std::move(cameras);
    position_ = cameras_.isEmpty() ? CameraPosition::Unknown : cameras_.first();
}

// Only the reported position changes; the same frames go on playing.
bool FrameFileCamera::selectCamera(CameraPosition position)
{
    if (!cameras_.contains(position)) return false;
    position_ = position;
    return true;
}

void FrameFileCamera::start()
{
    if (running_ || cameras_.isEmpty()) return;
    running_ = true;
    if (fps_ > 0) timer_.start();
    emit runningChanged(true);
}

void FrameFileCamera::stop()
{
    if (!running_) return;
    running_ = false;
    timer_.stop();
    emit runningChanged(false);
}

void FrameFileCamera::deliverNextFrame()
{
    // The index counts on and is wrapped here: with 3 frames, index 4 delivers frame 1. last_ is
    // kept for captureStill.
    if (!running_ || frames_.isEmpty()) return;
    last_ = frames_[index_ % frames_.size()];
    ++index_;
    emit frameReady(last_);
}

bool FrameFileCamera::captureStill()
{
    if (!running_ || capturing_) return false;
    capturing_ = true;
    // The request then stays open: no signal follows, and further calls answer false because
    // capturing_ stays set.
    if (!deliversStills_) return true;
    // Queued, so that stillCaptured arrives after this call has returned true.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a receiver may ask for the next still at once.
            capturing_ = false;
            // Before the first tick there is no last frame, so the first one of the list stands
            // in. Without frames the image is null and the text is "no frame".
            QImage still = last_.isNull() && !frames_.isEmpty() ? frames_.first() : last_;
            emit stillCaptured(still.copy(), still.isNull() ? QStringLiteral("no frame") : QString());
        },
        Qt::QueuedConnection);
    return true;
}

// ---- generated sequence --------------------------------------------------------

namespace {

QImage background(QSize size)
{
    QImage bg(size, QImage::Format_ARGB32);
    QPainter p(&bg);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(70, 96, 140));
    g.setColorAt(1, QColor(160, 150, 110));
    p.fillRect(bg.rect(), g);
    // The fixed seed repeats the same discs on every run. The size must not be empty, which the
    // caller checks.
    QRandomGenerator rng(7);
    for (int i = 0; i < 40; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(rng.bounded(256), rng.bounded(256), rng.bounded(256), 60));
        const int r = 10 + rng.bounded(40);
        p.drawEllipse(QPoint(rng.bounded(size.width()), rng.bounded(size.height())), r, r);
    }
    return bg;
}

}  // namespace

MovingFaceSequence makeMovingFaceSequence(const QImage& photo, const QRect& face, QSize size, int faceSide, int count)
{
    MovingFaceSequence seq;
    if (photo.isNull() || face.isEmpty() || size.isEmpty() || faceSide <= 0 || count <= 0) return seq;
    // The patch: the face square grown 1.8 times.
    const double k = 1.8;
    const int patchSide = int(std::lround(faceSide * k));
    const QPointF c = QRectF(face).center();
    const double srcSide = face.width() * k;
    // The cut is a square based on the face's width; where it reaches past the photo, copy() fills
    // in zero pixels.
    QImage patch = photo.copy(QRectF(c.x() - srcSide / 2, c.y() - srcSide / 2, srcSide, srcSide).toRect())
                       .scaled(patchSide, patchSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage bg = background(size);
    // The patch swings up to 4 pixels short of the edge. In 640x480 with a face side of 260 the
    // patch is 468, so ax is 82 and ay 2. A patch too large for the frame stays centred.
    const double ax = std::max(0.0, (size.width() - patchSide) / 2.0 - 4);
    const double ay = std::max(0.0, (size.height() - patchSide) / 2.0 - 4);
    for (int i = 0; i < count; ++i) {
        const double t = 2 * M_PI * i / count;
        // One full figure of eight over `count` frames, so the last leads smoothly back to the
        // first. With the numbers above, frame 30 of 120 is centred at (402, 240).
        const QPointF centre(size.width() / 2.0 + ax * std::sin(t), size.height() / 2.0 + ay * std::sin(2 * t) * 0.8);
        QImage frame = bg.copy();
        QPainter p(&frame);
        p.drawImage(QPointF(centre.x() - patchSide / 2.0, centre.y() - patchSide / 2.0), patch);
        // Ending the painter lets the list share the pixels; copying an image that is still being
        // painted makes a deep copy.
        p.end();
        seq.frames.append(frame);
        // The face square alone, not the larger patch; entry i belongs to frame i.
        seq.truth.append(QRect(int(std::lround(centre.x() - faceSide / 2.0)),
                               int(std::lround(centre.y() - faceSide / 2.0)), faceSide, faceSide));
    }
    return seq;
}

std::unique_ptr<CameraDevice> makeCameraDevice(const QString& source, QObject* parent)
{
    return makeCameraDevice(source, DeploymentConfig::process(), parent);
}

std::unique_ptr<CameraDevice> makeCameraDevice(const QString& sourceArg, const DeploymentConfig& config,
                                               QObject* parent)
{
    const QString source = sourceArg.isEmpty() ? config.getString("camera/source", QStringLiteral("qt")) : sourceArg;
    if (source == QLatin1String("qt")) return makeQtCameraDevice(parent);
    auto cam = std::make_unique<FrameFileCamera>(parent);
    if (source == QLatin1String("generated")) {
        const QImage photo(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png"));
        if (!photo.isNull()) {
            cam->setFrames(makeMovingFaceSequence(photo, QRect(178, 65, 94, 94), QSize(640, 480), 260, 120).frames);
        } else {
            // A drawn face: a skin disc with eyes and mouth.
            QImage face(200, 200, QImage::Format_ARGB32);
            face.fill(QColor(90, 90, 90));
            QPainter p(&face);
            p.setBrush(QColor(224, 180, 150));
            p.drawEllipse(30, 20, 140, 170);
            p.setBrush(QColor(40, 30, 30));
            p.drawEllipse(65, 80, 22, 12);
            p.drawEllipse(113, 80, 22, 12);
            p.drawRect(80, 145, 40, 8);
            p.end();
            cam->setFrames(makeMovingFaceSequence(face, QRect(50, 50, 100, 100), QSize(640, 480), 260, 120).frames);
        }
    } else if (!cam->loadFolder(source)) {
        // A folder that yields no picture leaves a device without cameras instead of a null
        // pointer.
        cam->setCameras({});
    }
    return cam;
}

}  // namespace lv
