#pragma once
// What a member list source asks of the screen that shows it: the network
// check (which tells the member itself when it fails), toasts, sign-in on
// demand and the screens a row opens. The screen implements it; tests fake it.
#include "server/lvs_models.h"

#include <QString>

#include <functional>

namespace lv::members {

class MemberListHost {
public:
    virtual ~MemberListHost() = default;
    virtual bool checkNetworkAvailable() = 0;
    virtual void showToast(const QString& text) = 0;
    // Sign-in on demand: `done(true)` once a member is signed in.
    virtual void loginWithCompletion(std::function<void(bool)> done) = 0;
    virtual void openUserPage(const server::LVSAuthorPtr& author) = 0;
    virtual void navigationWithCourse(const server::LVSCoursePtr& course) { (void)course; }
    virtual void openMessage(const server::LVSMyMessagePtr& message) { (void)message; }
};

}  // namespace lv::members
