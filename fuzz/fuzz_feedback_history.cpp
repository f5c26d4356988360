// The feedback conversation's history file ("feedback.data"): any bytes as the
// stored history, read by the file reader and by the chat's list, then written
// back and read again. A damaged or foreign file is an empty history, at most
// 50 records are kept, and what is written back reads as the same records.
#include "app_fuzz_support.h"
#include "feedback/FeedbackHistory.h"
#include "fuzz_support.h"
#include "platform/keyed_archive.h"

#include "fuzz_check.h"
#include <QFile>

namespace {

using lv::settings::FeedbackHistory;
using lv::settings::FeedbackInfo;

FeedbackInfo record(int i)
{
    FeedbackInfo f;
    f.time = 1700000000.5 + i;
    f.type = i % 5;
    f.contentFormat = i % 2;
    f.isRobot = i % 3 == 0;
    f.content = QStringLiteral("message %1").arg(i);
    if (i % 2) f.url = QStringLiteral("https://help.lumvi.example/a/%1").arg(i);
    if (i % 4 == 1) f.title = QStringLiteral("card");
    f.isFromCustomer = i % 2 == 0;
    return f;
}

std::vector<std::string> seeds()
{
    lvfuzz::appHome();
    QVariantList small{record(0).toMap(), record(1).toMap(), record(2).toMap()};
    QVariantList many;
    for (int i = 0; i < 55; ++i) many.append(record(i).toMap());
    QVariantList foreign{record(0).toMap(), lv::KeyedArchive::object(QStringLiteral("Other"), {{"time", 1}})};
    QVariantList badField{lv::KeyedArchive::object(QStringLiteral("FeedbackInfo"), {{"time", "yesterday"}})};
    return {
        lv::KeyedArchive::archive(small).toStdString(),
        lv::KeyedArchive::archive(many).toStdString(),
        lv::KeyedArchive::archive(foreign).toStdString(),
        lv::KeyedArchive::archive(badField).toStdString(),
        lv::KeyedArchive::archive(QVariantMap{{"list", small}}).toStdString(),
    };
}

using lvfuzz::check;

}  // namespace

LUMVI_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const QString file = lvfuzz::appHome() + "/feedback.data";
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QVector<FeedbackInfo> read = FeedbackHistory::readFile(file);
    check(read.size() <= FeedbackHistory::kMaxRecords);

    FeedbackHistory::Services s;
    s.file = file;
    s.welcomeText = QStringLiteral("Welcome");
    FeedbackHistory history(s);
    check(history.records() == read);
    check(history.rowCount() == read.size() + 1);
    for (int row = 0; row <= read.size() + 1; ++row) {
        (void)history.item(row);
        (void)history.showsRobotPanel(row);
    }
    history.resetFeedbackList();
    history.rewriteFeedbackList();
    const QVector<FeedbackInfo> again = FeedbackHistory::readFile(file);
    check(again == history.records());
    return 0;
}
