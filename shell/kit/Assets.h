#pragma once
// Named images and localized strings of the screens. Images are the PNG/JPEG
// files the assets tool draws into <resources>/images; strings come from one
// JSON table per language under <resources>/strings ("zh-Hans.json",
// "en.json"). A missing image is an empty pixmap, a missing string its key.
#include <QPixmap>
#include <QString>

namespace lv::kit {

// The resources folder: set by the program (next to the executable or the
// build tree) and by tests.
void setResourceRoot(const QString& path);
QString resourceRoot();
// The folder the program finds by itself: $LUMVI_RESOURCES, then
// <exe dir>/resources, then the build tree's resources.
QString defaultResourceRoot();

// The image "name" (with or without extension; ".png" then ".jpg" tried).
QPixmap image(const QString& name);
QString imagePath(const QString& name);

// The program's language ("zh-Hans" default, "en"): lv::Strings's, shared
// with the bundles.
void setLanguage(const QString& language);
QString language();
// The text of `key` in the resources' string tables (lv::Strings::lookup), or
// the key itself.
QString tr(const QString& key);
// A text made from a string-table pattern with one whole number in it
// ("3天前" from "%1天前"): the pattern's entry in the user's language with the
// number put back; a text without a number (or without an entry) as tr() gives it.
QString trNumbered(const QString& text);

}  // namespace lv::kit
