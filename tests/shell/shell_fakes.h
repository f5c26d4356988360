/*
 * Stands in for the services that the shell's screens and models call, so a test can see what was
 * asked of them without anything really being opened, reported or downloaded. Calls are written to
 * public lists and fields, and answers are read from public fields that a test sets beforehand.
 * The fakes do not clear themselves, so a test that reuses one must empty its lists between cases.
 */
#pragma once
// Recording fakes of the shell's ports.
#include "services/ShellPorts.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace lv::shell::test {

// Each event adds one entry to both lists, so the same index gives a name and its attributes.
struct RecordingAnalytics : Analytics {
    QStringList events;
    QList<QVariantMap> attributes;
    bool newVersion = false;
    void event(const QString& name, const QVariantMap& a) override
    {
        events << name;
        attributes << a;
    }
    bool hasNewVersion() const override { return newVersion; }
    QStringList pages;
    void beginLogView(const QString& s) override { pages << "begin " + s; }
    void endLogView(const QString& s) override { pages << "end " + s; }
};

struct RecordingOpener : LinkOpener {
    QList<QUrl> system, store;
    void openSystem(const QUrl& u) override { system << u; }
    void openStore(const QUrl& u) override { store << u; }
};

// Takes the URLs whose scheme is "lumvi" (the command URLs of the pages).
struct FakeShare : ShareHandler {
    // Offered holds each URL handed over, taken only the accepted ones; the difference shows
    // whether a rule stopped a link earlier.
    QList<QUrl> offered, taken;
    QString lastAction;
    QUrl callback;
    bool handleUrl(const QUrl& u) override
    {
        offered << u;
        if (u.scheme() != "lumvi") return false;
        taken << u;
        lastAction = u.host();
        return true;
    }
    QString action() const override { return lastAction; }
    QUrl callbackUrl() const override { return callback; }
    std::function<void(bool)> downloads;
    int cancels = 0;
    void setDownloadObserver(std::function<void(bool)> o) override { downloads = std::move(o); }
    void cancelDownload() override { ++cancels; }
};

struct FakeWorkflow : Workflow {
    // -1 means not set yet.
    int face = -1, source = -1, puzzle = -1;
    void setFaceType(int f) override { face = f; }
    int faceType() const override { return face; }
    void setPhotoSource(int s) override { source = s; }
    void setPuzzleSelectMode(int m) override { puzzle = m; }
};

struct FakeCamera : CameraAccess {
    bool allowed = true;
    bool canAccessCamera() const override { return allowed; }
    bool present = true;
    bool hasCamera() const override { return present; }
};

}  // namespace lv::shell::test
