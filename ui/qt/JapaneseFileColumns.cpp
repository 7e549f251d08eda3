/*
 * Gives a file model's size and date columns their Japanese display text, while other roles and
 * columns pass through to the source model unchanged.
 */
#include "ui/qt/JapaneseFileColumns.h"

#include <QDateTime>
#include <QFileSystemModel>
#include <QLocale>

namespace vandrel::ui::qt {

namespace {

// The columns of QFileSystemModel.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

QLocale Japanese() {
    return QLocale(QLocale::Japanese, QLocale::Japan);
}

}  // namespace

QString JapaneseFileColumns::SizeText(qint64 bytes) {
    // Adding 1023 before dividing rounds up: 1 and 1024 bytes both give 1, 1025 gives 2. Zero or a
    // negative size gives 0.
    const qint64 kib = bytes <= 0 ? 0 : (bytes + 1023) / 1024;
    return Japanese().toString(kib) + QStringLiteral(" KB");
}

QVariant JapaneseFileColumns::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr ||
        (index.column() != kSizeColumn && index.column() != kDateColumn)) {
        return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    if (index.column() == kSizeColumn) {
        return files->isDir(source) ? QString() : SizeText(files->size(source));
    }
    // An invalid time, when the model has none to give, shows as an empty cell.
    const QDateTime modified = files->lastModified(source);
    return modified.isValid() ? Japanese().toString(modified, QLocale::ShortFormat) : QString();
}

}  // namespace vandrel::ui::qt
