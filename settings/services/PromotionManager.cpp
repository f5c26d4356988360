/*
 * Keeps a folder of promotion pictures in step with a given list and shows one of them as a splash
 * over the window. updateWithContent() downloads in the background and rewrites the store, a map
 * from id to record; tryPresent() reads that store, picks the least shown record that is in date,
 * counts the showing and runs the splash on a chain of timers. The flag processing_ holds
 * presentations back while an update runs, and presenting_ allows one splash at a time. The
 * pictures lie beside the store under names derived from their ids.
 */
#include "services/PromotionManager.h"

#include "services/AnalyticsHelper.h"
#include "services/RemoteModule.h"

#include "common/BeautyHelper.h"
#include "kit/Metrics.h"
#include "platform/crypto.h"
#include "platform/dispatch.h"
#include "platform/http_client.h"
#include "platform/image.h"
#include "platform/keyed_archive.h"
#include "platform/reachability.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace lv::settings {
namespace {

// Blocks until the reply is there, so it belongs on a background thread. An empty result stands
// for each kind of failure: another scheme, no answer or an error status.
QByteArray promotionFetch(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return {};
    HttpRequest r;
    r.url = url;
    r.timeoutSeconds = 30;
    r.maxBodyBytes = 8 * 1024 * 1024;
    const HttpResponse reply = HttpClient::perform(r);
    return reply.ok() ? reply.body : QByteArray();
}

// The splash: the picture filling the window (proportions kept, overflow
// cropped); a tap anywhere is the promotion's tap.
class SplashView : public QWidget {
public:
    SplashView(QImage image, std::function<void()> tapped, QWidget* parent)
        : QWidget(parent), image_(std::move(image)), tapped_(std::move(tapped))
    {
        setObjectName("PromotionSplash");
    }
    // Alpha 0..1 and scale (1 = fills the window) of the fades.
    void setLook(double alpha, double scale)
    {
        alpha_ = alpha;
        scale_ = scale;
        update();
    }
    double alpha() const { return alpha_; }
    // Animates from the present look to (alpha, scale) in `seconds` (the
    // callbacks' timing comes from the caller's clock, not from this).
    void fadeTo(double alpha, double scale, double seconds)
    {
        // The animation starts from the look at the time of the call. From (1, 1) to (0, 2),
        // halfway gives alpha 0.5 and scale 1.5.
        const int ms = kit::duration(int(seconds * 1000));
        if (ms <= 0) return setLook(alpha, scale);
        auto* anim = new QVariantAnimation(this);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(ms);
        connect(anim, &QVariantAnimation::valueChanged, this,
                [this, a0 = alpha_, s0 = scale_, alpha, scale](const QVariant& v) {
                    const double t = v.toDouble();
                    setLook(a0 + (alpha - a0) * t, s0 + (scale - s0) * t);
                });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(alpha_);
        // Moving the origin to the centre and back makes the picture grow around the middle of the
        // window; scaling alone would grow it from the top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale_, scale_);
        p.translate(-width() / 2.0, -height() / 2.0);
        p.fillRect(rect(), Qt::black);
        if (image_.isNull()) return;
        // A 600x800 picture in a 320x568 window becomes 426x568 and starts at x = -53, so 53 are
        // cut off on either side.
        const QSizeF s = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image_);
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (tapped_) tapped_();
    }

private:
    QImage image_;
    std::function<void()> tapped_;
    double alpha_ = 0, scale_ = 1;
};

}  // namespace

PromotionManager::PromotionManager(Services services, QObject* parent) : QObject(parent), s_(std::move(services))
{
    if (!s_.fetch) s_.fetch = promotionFetch;
}

QString PromotionManager::folder() const
{
    return s_.documentsDir + "/promotions";
}
QString PromotionManager::storeFile() const
{
    return folder() + "/promotions.data";
}
QString PromotionManager::iconFile(const QString& id) const
{
    return iconFileIn(folder(), id);
}

// The hash gives a name of fixed length whatever characters the id holds, a slash included. Lower
// case matches the keys of the store. It takes the folder as an argument so that the background
// job can use it without the manager.
QString PromotionManager::iconFileIn(const QString& folder, const QString& id)
{
    return folder + "/" + lv::crypto::md5Hex(id.toLower().toUtf8(), false) + ".icon";
}

QVariantMap PromotionManager::readStore() const
{
    return readStoreIn(folder());
}

// A missing or unreadable store, or one of another type, reads as empty, and entries that are not
// maps are dropped. Callers need no error path.
QVariantMap PromotionManager::readStoreIn(const QString& folder)
{
    const std::optional<QVariant> v = lv::KeyedArchive::readFile(folder + "/promotions.data");
    if (!v || v->typeId() != QMetaType::QVariantMap) return {};
    QVariantMap out;
    const QVariantMap m = v->toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it.value().typeId() == QMetaType::QVariantMap) out.insert(it.key(), it.value());
    return out;
}

void PromotionManager::updateWithContent(const QVariantList& list, Callback completed)
{
    // An empty list means no promotions: the store and the pictures go, and `completed` runs
    // before this call returns. With a filled list it runs after the background job.
    if (list.isEmpty()) {
        QDir(folder()).removeRecursively();
        if (completed) completed();
        return;
    }
    // Set before the job starts: tryPresent() writes the whole store back, which would clash with
    // the job's own rewrite.
    processing_ = true;
    struct Result {
        QVector<QPair<int, qint64>> timings;  // (bucket, elapsed ms) per fetch
    };
    // Read here because the job may not touch the manager. Without a reachability object the
    // connection counts as Wi-Fi.
    const int status = s_.reachability ? s_.reachability->statusCode() : 1;
    lv::runInBackground(
        this,
        [folder = folder(), list, fetch = s_.fetch] {
            // Runs off the main thread: it touches nothing of the manager.
            auto iconFile = [&folder](const QString& id) { return iconFileIn(folder, id); };
            Result res;
            QDir().mkpath(folder);
            const QVariantMap old = readStoreIn(folder);
            // Built from nothing: a promotion that does not make it into `fresh`, for lack of an
            // id, an icon or a usable picture, loses its old record too.
            QVariantMap fresh;
            bool changed = false;
            for (const QVariant& item : list) {
                const QVariantMap rec = item.toMap();
                const QString id = rec.value("id").toString().toLower();
                const QString icon = rec.value("icon").toString();
                if (id.isEmpty() || icon.isEmpty()) continue;
                const qint64 begin = RemoteModule::integerValue(rec.value("begindate"));
                const qint64 end = RemoteModule::integerValue(rec.value("enddate"));
                QVariantMap record{{"icon", icon}, {"begindate", begin}, {"enddate", end}, {"counter", 0}};
                if (rec.contains("url")) record.insert("url", rec.value("url").toString());
                const QVariantMap prev = old.value(id).toMap();
                const bool sameIcon =
                    !prev.isEmpty() && prev.value("icon").toString().compare(icon, Qt::CaseInsensitive) == 0;
                // The picture is reused only when its address is unchanged, ignoring case, and the
                // file is still there; otherwise it is fetched again.
                if (sameIcon && QFileInfo::exists(iconFile(id))) {
                    if (RemoteModule::integerValue(prev.value("begindate")) == begin &&
                        RemoteModule::integerValue(prev.value("enddate")) == end) {
                        // With the same dates the stored record is kept whole, its counter and url
                        // included.
                        fresh.insert(id, prev);
                    } else {
                        // New dates put in the new record, so the counter starts again at 0, but
                        // nothing is downloaded.
                        fresh.insert(id, record);
                        changed = true;
                    }
                    continue;
                }
                QElapsedTimer t;
                t.start();
                const QByteArray data = fetch(QUrl(icon));
                const qint64 ms = t.elapsed();
                // A failed fetch is timed as well and lands in bucket 0.
                res.timings.append({AnalyticsHelper::timingBucket(ms, !data.isEmpty()), ms});
                if (data.isEmpty() || lv::pictureFromData(data).isNull()) continue;
                // The picture is on disk before the store that names it is written.
                if (!lv::writeFileAtomically(iconFile(id), data)) continue;
                fresh.insert(id, record);
                changed = true;
            }
            // While `changed` is false, `fresh` holds only records taken over from `old`, so equal
            // sizes mean equal contents and a smaller one means that something dropped out.
            if (changed || fresh.size() != old.size()) {
                lv::KeyedArchive::writeFile(folder + "/promotions.data", fresh);
                QStringList keep;
                for (auto it = fresh.begin(); it != fresh.end(); ++it) keep << QFileInfo(iconFile(it.key())).fileName();
                // Pictures without a record are deleted. The filter leaves the store itself alone.
                const QFileInfoList files = QDir(folder).entryInfoList({"*.icon"}, QDir::Files);
                for (const QFileInfo& f : files)
                    if (!keep.contains(f.fileName())) QFile::remove(f.absoluteFilePath());
            }
            return res;
        },
        [this, completed, status](Result res) {
            for (const auto& [bucket, ms] : res.timings) {
                if (!s_.analytics) continue;
                s_.analytics->eventLabel(status == 1 ? "monitor_splash_wifi" : "monitor_splash_3g",
                                         QString::number(bucket));
                s_.analytics->eventDurations("selfcapture_checktime", bucket);
            }
            // Cleared before the callback, so that `completed` may call tryPresent() at once.
            processing_ = false;
            if (completed) completed();
        });
}

// Returns an empty id when no record is in date.
QString PromotionManager::chooseId(const QVariantMap& store) const
{
    const int today = s_.today ? s_.today() : int(BeautyHelper::today());
    QString best;
    qint64 bestCounter = 0;
    for (auto it = store.begin(); it != store.end(); ++it) {  // sorted by id
        const QVariantMap rec = it.value().toMap();
        const RemoteModule dates(rec, true, [today] { return today; });
        if (!dates.isAvaildate()) continue;
        const qint64 counter = RemoteModule::integerValue(rec.value("counter"));
        // Strictly less, so a tie goes to the first id in order: counters a = 2, b = 1, c = 1
        // choose b.
        if (best.isEmpty() || counter < bestCounter) {
            best = it.key();
            bestCounter = counter;
        }
    }
    return best;
}

// Runs either `notShown` alone or the other four callbacks in the order of the parameters; empty
// ones are skipped.
void PromotionManager::tryPresent(Callback notShown, Callback willPresent, Callback didPresent, Callback willEndPresent,
                                  Callback didEndPresent)
{
    auto none = [notShown] {
        if (notShown) notShown();
    };
    if (processing_ || presenting_) return none();
    QVariantMap store = readStore();
    const QString id = chooseId(store);
    if (id.isEmpty()) return none();
    QVariantMap rec = store.value(id).toMap();
    // Kept in a member because the tap comes later, while the splash is up.
    openUrl_ = rec.value("url").toString();
    const int counter = int(RemoteModule::integerValue(rec.value("counter")));
    // The counter stops at 2. With two records at 0 the first is shown, then the second, then each
    // once more; at 2 and 2 the tie goes to the first id.
    if (counter < 2) {
        rec.insert("counter", counter + 1);
        store.insert(id, rec);
    }
    // Written before the picture and the window are checked, so an attempt that ends there has
    // still been counted.
    lv::KeyedArchive::writeFile(storeFile(), store);
    const QString file = iconFile(id);
    if (lv::pictureFromFile(file).isNull() || !s_.window || !s_.window()) return none();
    if (willPresent) willPresent();
    // The announced time must stay equal to the one beginPresent() works out from the same
    // counter.
    emit presented(id, counter == 0 ? 2.5 : 2.0);
    beginPresent(file, counter, std::move(didPresent), std::move(willEndPresent), std::move(didEndPresent));
}

// Needs a window, which tryPresent() has checked. By the times noted below, a first showing calls
// didPresent at 0.1 s, willEndPresent at 2.6 s and didEndPresent at 2.9 s; later showings end half
// a second sooner.
void PromotionManager::beginPresent(const QString& imageFile, int counter, Callback didPresent, Callback willEndPresent,
                                    Callback didEndPresent)
{
    if (s_.analytics) s_.analytics->eventLabel("overall_splashshow", QString());
    const double shown = counter == 0 ? 2.5 : 2.0;
    presenting_ = true;
    QWidget* window = s_.window();
    auto* view = new SplashView(
        lv::pictureFromFile(imageFile), [this] { showUrl(); }, window);
    view->setGeometry(window->rect());
    // Starts fully transparent, so the first frame does not flash before the fade.
    view->setLook(0, 1);
    view->show();
    view->raise();
    splash_ = view;
    // In over 0.1 s; shown for the display time; out over 0.3 s growing to twice the size.
    view->fadeTo(1, 1, kFadeIn);
    // The steps are nested so that each wait begins when the one before has ended. The callbacks
    // are captured by value because this call returns long before they run.
    lv::after(
        kFadeIn, this,
        [this, shown, didPresent, willEndPresent, didEndPresent] {
            if (didPresent) didPresent();
            lv::after(
                shown, this,
                [this, willEndPresent, didEndPresent] {
                    if (willEndPresent) willEndPresent();
                    // The view is tested again at each step, since it is a child of the window and
                    // can be destroyed with it.
                    if (auto* v = static_cast<SplashView*>(splash_.data())) v->fadeTo(0, 2, kFadeOut);
                    lv::after(
                        kFadeOut, this,
                        [this, didEndPresent] {
                            if (splash_) splash_->deleteLater();
                            splash_ = nullptr;
                            // Cleared before the last callback, which may then start another
                            // presentation.
                            presenting_ = false;
                            if (didEndPresent) didEndPresent();
                        },
                        s_.clock);
                },
                s_.clock);
        },
        s_.clock);
}

// A tap does not end the splash; its timers run on. The click is reported before the scheme is
// tested, so it counts even when the address is not opened.
void PromotionManager::showUrl()
{
    if (openUrl_.isEmpty()) return;
    if (s_.analytics) s_.analytics->eventLabel("overall_splashclick", QString());
    const QUrl url(openUrl_);
    const QString scheme = url.scheme().toLower();
    if ((scheme == "http" || scheme == "https") && s_.opener) s_.opener->openSystem(url);
}

}  // namespace lv::settings
