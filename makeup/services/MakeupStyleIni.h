#pragma once
// The look of one face as INI text (ASCII, CR LF line ends): what a community
// post carries as its makeup and what NivolaParam::nivolaParamWithIni reads
// back. Model names are written with ".ini" and read back with ".cng".
#include <QByteArray>
#include <QString>

#include <functional>

class NivolaParam;

namespace lv::makeup {

class MakeupStyleIni {
public:
    // The text of the look. `imageFileName` goes into [Style] Name, reduced to
    // letters, digits, ".", "-" and "_" (anything else becomes "_"), so no
    // name can end the line or open a section. When the name is not empty,
    // `recordRecentFile` (the working photo for the post composer) runs first.
    static QByteArray saveModelTemplates(const NivolaParam& param, const QString& imageFileName,
                                         const std::function<void()>& recordRecentFile = {});
    // The model's name with every ".cng" replaced by ".ini"; "test.ini" when null or empty.
    static QString cngToIni(const QString& model);
    // True when the look changes anything.
    static bool checkModelTemplates(const NivolaParam& param);
    static QString safeStyleName(const QString& name);
};

}  // namespace lv::makeup
