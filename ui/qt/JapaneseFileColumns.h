#pragma once

#include <QIdentityProxyModel>

namespace vandrel::ui::qt {

// The file dialog's size and date columns as Windows shows them in Japanese ("5 KB",
// "2026/12/21 3:34"): Qt formats them after the system's locale, which is English on most
// machines. Stands between the dialog's QFileSystemModel and its views.
class JapaneseFileColumns final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override;

    // The size column's text for a file of `bytes` bytes: whole KiB rounded up, as Explorer
    // counts them.
    static QString SizeText(qint64 bytes);
};

}  // namespace vandrel::ui::qt
