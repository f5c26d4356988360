#pragma once
// The logic of a post's makeup card: the rating stars, the member count, and
// the try-on button's fetch of the makeup's style text. The text is fetched
// ahead of the tap through the facade's shared downloads (its bytes are never
// shown as a picture); a tap with the bytes ready hands them to the owner at
// once, a tap while the fetch runs shows the loading state and finishes by
// itself when the fetch ends.
#include "MakeupArt.h"

#include "server/lvs_models.h"
#include "server/lvs_task.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>

namespace lv {
class Reachability;
}
namespace lv::server {
class LVSManager;
}

namespace lv::makeup {

using MakeupPartPtr = std::shared_ptr<lv::server::LVSCourseSecionContentMakeupPart>;

class MakeupCardViewModel : public QObject {
    Q_OBJECT
public:
    // Called with the post's makeup part and its style text when the user tries it on.
    using Completion = std::function<void(const MakeupPartPtr&, const QByteArray&)>;

    MakeupCardViewModel(lv::server::LVSManager* manager, lv::Reachability* reachability, MakeupPartPtr part,
                        Completion completion, QObject* parent = nullptr);
    ~MakeupCardViewModel() override;

    // Star i: full above i + 0.7, half above i + 0.3, else empty.
    static std::array<StarKind, 5> starKinds(double score);
    std::array<StarKind, 5> stars() const { return starKinds(part_ ? part_->score : 0); }
    QString actorsText() const;
    bool hasButton() const { return bool(completion_); }
    bool loading() const { return loading_; }
    int32_t fetchTaskId() const { return taskId_; }
    std::optional<QByteArray> data() const { return data_; }

    // Every layout: a running fetch is dropped, and (with a try-on callback)
    // a new one starts; without one the bytes are dropped.
    void relayout();
    // The try-on button (`tap`: a real tap rather than the end of a fetch).
    void makeupClicked(bool tap = true);
    // Sets the loading state; the value given when nothing changed, else its
    // negation (turning loading off answers true exactly when it was on).
    bool loadingChanged(bool loading);

signals:
    void loadingStateChanged(bool loading);
    // An alert with this title (a localisation key or a text) and "OK".
    void alertRequested(const QString& title);

private:
    void fetchMakeupTemplate();
    void onTaskEnd(const lv::server::LVSTaskPtr& task, bool completed, const lv::server::LVSTaskResponsePtr& r);
    void dropFetch();

    QPointer<lv::server::LVSManager> manager_;
    lv::Reachability* reachability_;
    MakeupPartPtr part_;
    Completion completion_;
    bool loading_ = false;
    int32_t taskId_ = 0;
    std::optional<QByteArray> data_;
};

}  // namespace lv::makeup
