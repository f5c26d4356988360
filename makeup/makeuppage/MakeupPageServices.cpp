/*
 * Adapts the template manager and the face engine bridge to the interfaces the makeup page works
 * with. Most template calls pass straight through; reading a variant's INI first checks the names
 * that go into its path. The faces object copies what the page needs when it is built and answers
 * from those copies, so only storedParam and render go back to the manager. Switching face changes
 * just the copy, and the manager's own face changes inside render.
 */
#include "MakeupPageServices.h"

#include "MakeupTemplateManager.h"
#include "bridge/NivolaManager.h"

namespace lv::makeup {

namespace {
// A single path component: no separators, not "." or "..", not empty.
bool plainName(const QString& s)
{
    // "../x" fails on the slash and ".." on the exact match, while "..x" passes as an ordinary
    // name.
    return !s.isEmpty() && s != "." && s != ".." && !s.contains('/') && !s.contains('\\') && !s.contains(QChar(0));
}
}  // namespace

QVariantList ManagerTemplateSource::templates(const QString& part)
{
    // No value from the manager becomes an empty list, so callers need no separate case.
    return m_.allTemplatesForType(part).value_or(QVariantList());
}
bool ManagerTemplateSource::selectTemplate(const QString& part, int index)
{
    return m_.selectTemplate(part, index);
}
int ManagerTemplateSource::newTemplateCount(const QString& part)
{
    return m_.typeNewTemplateNumber(part);
}

IniDictionary ManagerTemplateSource::variantIni(const QString& part, const QVariantMap& node, const QString& subitem)
{
    const QString name = MakeupTemplateManager::nodeName(node);
    // All three become path components, so one bad name ends the call before a path is built.
    if (!plainName(part) || !plainName(name) || !plainName(subitem)) return {};
    const QString path = MakeupTemplateManager::GetMakeupSubPath(part + "/" + name + "/" + subitem, node);
    return BeautyHelper::iniWithContentsOfFile(path);
}

bool ManagerTemplateSource::tryUnlock(const QString& part, qint64 id)
{
    return m_.tryUnlockTemplate(part, id);
}
bool ManagerTemplateSource::unlock(const QString& part, qint64 id)
{
    return m_.unlockTemplate(part, id);
}

// Build this once the manager holds the detected photo: faces found later do not change these
// copies.
BridgeFaces::BridgeFaces(NivolaManager& manager)
    : m_(manager), count_(int(manager.faceInfoArray().size())), index_(manager.faceIndex()),
      faceRect_(manager.faceRect()), thumbnails_(manager.multiFaceImage()), photo_(manager.detectImage())
{
}
int BridgeFaces::faceCount() const
{
    return count_;
}
int BridgeFaces::faceIndex() const
{
    return index_;
}
// An index outside 0 to count_ - 1 is ignored and the current face stays.
void BridgeFaces::setFaceIndex(int index)
{
    // The manager follows in the next render, on the worker.
    if (index >= 0 && index < count_) index_ = index;
}
QRectF BridgeFaces::faceRect() const
{
    return faceRect_;
}
QList<lv::Image> BridgeFaces::faceThumbnails() const
{
    return thumbnails_;
}
std::shared_ptr<NivolaParam> BridgeFaces::storedParam(int index) const
{
    return m_.nivolaParam(index);
}
lv::Image BridgeFaces::render(const NivolaParam& param, int face)
{
    // The switch must come before makeupWithParam, which is not told the face. It uses the
    // argument, not index_, which may have moved on.
    if (m_.faceIndex() != face) m_.setFaceIndex(face);
    return m_.makeupWithParam(param);
}
lv::Image BridgeFaces::photo() const
{
    return photo_;
}

}  // namespace lv::makeup
