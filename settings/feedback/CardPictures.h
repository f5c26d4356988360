#pragma once
// The pictures of the feedback chat's cards, fetched through the program's
// image caches: the memory cache first, then the disk cache, then a
// download (http and https only, at most kMaxBytes) whose bytes go into both.
#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace lv::server {
class LVImageCache;
class UIImageCache;
}  // namespace lv::server

namespace lv::settings {

class CardPictures : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    // A null disk cache: none; a null memory cache: one of its own.
    explicit CardPictures(std::shared_ptr<server::LVImageCache> disk = {}, server::UIImageCache* memory = nullptr,
                          QObject* parent = nullptr);
    // `done` runs on `context`'s thread with the picture (null when none
    // could be had), never after `context` is gone.
    void fetch(const QUrl& url, QObject* context, std::function<void(const QImage&)> done);

private:
    std::shared_ptr<server::LVImageCache> disk_;
    server::UIImageCache* memory_;
};

}  // namespace lv::settings
