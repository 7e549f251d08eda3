#pragma once

#include <QFont>
#include <QIcon>

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

namespace vandrel::ui::qt {

// Icon resource `id` (128: the program's icon) in all the sizes the program carries; a null
// icon for an unknown id.
QIcon IconResource(int id);

// The font a template asks for. "ＭＳ Ｐゴシック" does not exist on Linux; the Japanese Gothic
// fonts installed with the program stand in for it (IPA P Gothic first: it is proportional like
// the original, then Noto Sans CJK JP, then IPA Gothic).
QFont DialogFont(const DialogTemplate& dialogTemplate);

// The base units of `font`, measured the way Windows does.
BaseUnits MeasureBaseUnits(const QFont& font);

// Qt's own texts in Japanese (the file dialog, the edit boxes' context menus): Qt's translation
// qtbase_ja from Qt's translations folder, whatever the system's language, as the program's own
// texts are. False when it is not installed (Qt's texts then stay English). Japanese also becomes
// Qt's default locale.
bool InstallJapaneseTranslation();

// Between the program's UTF-8 strings and Qt's.
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

}  // namespace vandrel::ui::qt
