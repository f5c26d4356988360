/*
 * Shows a bottom sheet that only reports which button was pressed, and separately opens the album
 * or camera picker. The sheet lays its buttons out once, emits a signal per choice and neither
 * hides itself nor starts a picker, so its owner connects the signals to that work. The picker
 * function first records the face type and photo source in the workflow, then builds the screen,
 * wires its result to the caller's callback and presents it in a new navigation stack.
 */
#include "sheet/MemberPhotoSheet.h"

#include "social/CommunityServices.h"

#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "kit/NavigationController.h"
#include "services/AlbumPicking.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace lv::members {

namespace {
QPushButton* sheetButton(QWidget* parent, const QString& text, const QString& bg, const QString& fg, int fontPx,
                         QRect frame)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(frame);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton{background:#%1;color:#%2;border:none;border-radius:3px;font-size:%3px;}")
            .arg(bg, fg)
            .arg(fontPx));
    return b;
}
}  // namespace

MemberPhotoSheet::MemberPhotoSheet(QWidget* host) : QWidget(host)
{
    setGeometry(host->rect());
    panel_ = new QWidget(this);
    // The panel sits on the bottom edge of the host's size at construction. Its rows add up to 17
    // + 40 + 14 + 40 + 26 + 35 = 172, which leaves 14 of the 186 points free below Cancel.
    panel_->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    panel_->setAutoFillBackground(true);
    panel_->setStyleSheet(QStringLiteral("background:white;"));
    const int x = (width() - 266) / 2;
    auto* album = sheetButton(panel_, kit::tr(QStringLiteral("从相册选择")), "808080", "ffffff", 18, {x, 17, 266, 40});
    auto* camera =
        sheetButton(panel_, kit::tr(QStringLiteral("拍一张")), "d490c3", "ffffff", 20, {x, 17 + 40 + 14, 266, 40});
    auto* cancel = sheetButton(panel_, kit::tr(QStringLiteral("Cancel")), "e5e5e5", "333333", 18,
                               {x, 17 + 40 + 14 + 40 + 26, 266, 35});
    connect(album, &QPushButton::clicked, this, &MemberPhotoSheet::albumChosen);
    connect(camera, &QPushButton::clicked, this, &MemberPhotoSheet::cameraChosen);
    connect(cancel, &QPushButton::clicked, this, &MemberPhotoSheet::cancelled);
    hide();
}

void MemberPhotoSheet::mousePressEvent(QMouseEvent* e)
{
    // A press between the buttons also arrives here, since a plain widget passes it up to its
    // parent, so the panel's area has to be excluded or a near miss would close the sheet.
    if (!panel_->geometry().contains(e->position().toPoint())) emit cancelled();
}

void MemberPhotoSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 51 of 255 dims the screen behind by a fifth.
    p.fillRect(rect(), QColor(0, 0, 0, 51));
}

kit::NavigationController* presentPhotoPicker(kit::ViewController* screen, const community::CommunityServices& services,
                                              DataSourceController::FaceType faceType, bool camera,
                                              std::function<void(const lv::Image&)> picked)
{
    auto* nav = screen->navigationController();
    if (!nav || !services.router) return nullptr;
    // The workflow is set before the router makes the screen, so the values are already in place
    // whenever that screen reads them. They stay set even if no screen is made.
    if (services.context && services.context->workflow()) {
        services.context->workflow()->setNivolaFaceType(faceType);
        services.context->workflow()->setNivolaPhotoSource(camera ? DataSourceController::PhotoSource::Camera
                                                                  : DataSourceController::PhotoSource::Album);
    }
    kit::ViewController* root = services.router->make(
        shell::ScreenRequest(camera ? QStringLiteral("CameraViewController") : QStringLiteral("AlbumViewController")));
    if (!root) return nullptr;
    auto* stack = new kit::NavigationController(root);
    auto* receiver = new albums::ImagePickReceiver(stack);
    albums::ImagePickReceiver::attach(stack, receiver);
    // The connection ends with `screen`, its context object, and the guard covers the same case
    // inside the callback. The callback is moved into the lambda, so it lives as long as the
    // connection.
    QPointer<kit::ViewController> guard(screen);
    QObject::connect(receiver, &albums::ImagePickReceiver::imageSelected, screen,
                     [guard, picked = std::move(picked)](const lv::Image& image, const QString&) {
                         if (guard && picked) picked(image);
                     });
    nav->present(stack, true);
    return stack;
}

}  // namespace lv::members
