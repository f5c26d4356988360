// The new-template popup over the fake web view.
#include "pushtemplate/PushNewTemplate.h"
#include "support/qt_test_util.h"

#include "platform/dispatch.h"
#include "platform/fake_web_view.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using lv::makeup::PushNewTemplate;
using lv::makeup::PushNewTemplateViewModel;

namespace {

// Owns a popup together with the fake web view and the link log that its two callbacks fill. Both
// callbacks capture this, so a Popup must stay where it was constructed.
struct Popup {
    Popup()
    {
        popup = std::make_unique<PushNewTemplate>(
            QRect(0, 0, 320, 568), [this](QObject* parent) { return web = new lv::FakeWebView(parent); },
            [this](const QUrl& url) {
                // Logs each link before deciding, so refused links are recorded too. Returning
                // true claims the link as a command, which here depends on the scheme alone.
                handled << url;
                return url.scheme() == "lumvi";
            });
    }
    bool waitHidden()
    {
        return lv::test::waitUntil([&] { return !popup->isVisible(); }, 3);
    }
    lv::FakeWebView* web = nullptr;
    QList<QUrl> handled;
    // Declared last, so the popup is destroyed before the log that its callback writes to.
    std::unique_ptr<PushNewTemplate> popup;
};

}  // namespace

TEST(PushNewTemplate, PushParamNeedsTwoFields)
{
    // The page is the field before the bar; without a second field there is no result at all.
    EXPECT_FALSE(PushNewTemplateViewModel::pageOfPushParam("http://h/new.html").has_value());
    EXPECT_EQ(PushNewTemplateViewModel::pageOfPushParam("http://h/new.html|3").value(), "http://h/new.html");
}

TEST(PushNewTemplate, LayoutAndPageLoad)
{
    Popup p;
    EXPECT_FALSE(p.popup->isVisible());
    // Neither address may reach the web view: the first is no usable URL, and the second is well
    // formed but has a file scheme.
    p.popup->setUrl("not a url");
    p.popup->setUrl("file:///etc/passwd");
    EXPECT_TRUE(p.web->loaded.isEmpty());
    p.popup->setUrl("http://h/new.html");
    ASSERT_EQ(p.web->loaded.size(), 1);
    // A count of one also shows that the two refused addresses never got as far as the handler.
    EXPECT_EQ(p.handled.size(), 1);  // the first load also asked the command layer
    p.popup->show();
    EXPECT_TRUE(p.popup->isVisible());
    // The panel grows into place: wait for where it ends, not for a time.
    EXPECT_TRUE(lv::test::waitUntil([&] { return p.popup->panel()->geometry() == QRect(37, 116, 245, 335); }, 10))
        << "panel at " << p.popup->panel()->geometry().x() << "," << p.popup->panel()->geometry().y() << " "
        << p.popup->panel()->geometry().width() << "x" << p.popup->panel()->geometry().height();
    EXPECT_EQ(p.popup->closeButton()->geometry(), QRect(212, 8, 23, 23));
    // The picture is not compared with anything, and a failed save does not fail the test.
    p.popup->grab().save(QString(LUMVI_BINARY_DIR) + "/push_new_template.png");
}

TEST(PushNewTemplate, CommandLinksCloseOtherLinksLoad)
{
    Popup p;
    p.popup->setUrl("http://h/new.html");
    p.popup->show();
    EXPECT_TRUE(p.web->navigate(QUrl("http://h/more.html")));
    EXPECT_EQ(p.web->url(), QUrl("http://h/more.html"));
    EXPECT_TRUE(p.popup->isVisible());
    // A claimed link makes navigate() return false and leaves the current page in place, while the
    // popup closes itself.
    EXPECT_FALSE(p.web->navigate(QUrl("lumvi://share?x=1")));
    EXPECT_EQ(p.web->url(), QUrl("http://h/more.html"));
    EXPECT_TRUE(p.waitHidden());
    EXPECT_FALSE(p.popup->viewModel()->shown());
}

TEST(PushNewTemplate, CloseWhileLoadingHides)
{
    Popup p;
    p.popup->setUrl("http://h/new.html");
    p.popup->show();
    // Clicked right after show(), without waiting for the panel to finish growing.
    p.popup->closeButton()->click();
    EXPECT_TRUE(p.waitHidden());
}
