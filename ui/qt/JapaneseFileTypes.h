#pragma once

#include <QFileIconProvider>

namespace vandrel::ui::qt {

// The file dialog's type column in Japanese, as Windows names the types: Qt's own provider
// says "Folder" whatever its translation, and a file type's description is English where the
// type database has no Japanese one. Called from the dialog's file-information thread.
class JapaneseFileTypes final : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override;
};

}  // namespace vandrel::ui::qt
