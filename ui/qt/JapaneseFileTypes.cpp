#include "ui/qt/JapaneseFileTypes.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace vandrel::ui::qt {

namespace {

bool IsAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString JapaneseFileTypes::type(const QFileInfo& info) const {
    if (info.isDir()) {
        return info.isRoot() ? QString::fromUtf8("ドライブ")
                             : QString::fromUtf8("ファイル フォルダー");
    }
    // By name alone: reading each file's content to tell its type would slow a large folder.
    const QString description =
        QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    if (!description.isEmpty() && !IsAscii(description)) {
        return description;
    }
    // What Windows says of a type it has no description for.
    const QString suffix = info.suffix().toUpper();
    return suffix.isEmpty() ? QString::fromUtf8("ファイル")
                            : suffix + QString::fromUtf8(" ファイル");
}

}  // namespace vandrel::ui::qt
