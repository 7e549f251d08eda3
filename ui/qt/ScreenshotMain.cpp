// Saves a picture of a dialog, drawn by the program's own widgets, to the file named by the first
// argument: the main window, or the template named by the second argument (100 the About box,
// 131 the profile-name dialog). Run it under QT_QPA_PLATFORM=offscreen without a display.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "engine/FileSystem.h"
#include "ui/CAboutDlg.h"
#include "ui/CMirrorDlg.h"
#include "ui/CProfileNameDlg.h"
#include "ui/Templates.h"
#include "ui/qt/QtDialog.h"
#include "ui/qt/QtResources.h"
#include "ui/qt/QtToolkit.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vandrel_screenshot FILE.png [100|102|131]\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setFont(vandrel::ui::qt::DialogFont(vandrel::ui::MainTemplate()));
    vandrel::ui::qt::InstallJapaneseTranslation();
    // Arguments arrive in the locale's encoding, which need not be UTF-8.
    const QString output = QString::fromLocal8Bit(argv[1]);
    // atoi gives 0 for text that is not a number, and an id not tested for below opens the main
    // window.
    const int templateId = argc > 2 ? std::atoi(argv[2]) : vandrel::ui::kMainTemplateId;

    // Sample data for the picture. The list is declared before the window built on it, so it is
    // destroyed after it.
    vandrel::ProfileList profiles;
    vandrel::MirrorProfile daily;
    daily.name = "毎日のバックアップ";
    daily.source = "/home/hanako/書類";
    daily.destination = "/media/backup/書類";
    daily.compareSize = 1;
    profiles.AddTail(daily);
    vandrel::MirrorProfile photos;
    photos.name = "写真";
    profiles.AddTail(photos);

    vandrel::ui::qt::QtToolkit toolkit;
    const std::unique_ptr<vandrel::FileSystem> fileSystem = vandrel::MakeNativeFileSystem();
    vandrel::ui::CMirrorDlg window(toolkit, profiles, *fileSystem, "Report.txt");
    // Stays false when the observer is not called or the picture cannot be written; both end in
    // exit code 1.
    bool saved = false;
    // Must be set before DoModal, since RunModal looks for the observer when it opens a dialog.
    toolkit.SetDialogObserver([&](int shown, vandrel::ui::DialogWindow& dialog) {
        if (shown == vandrel::ui::kMainTemplateId) {
            dialog.SetListSelection(vandrel::ui::kProfileBox, 1);
            window.OnSelectProfile();
        } else if (shown == vandrel::ui::kProfileNameTemplateId) {
            dialog.SetText(vandrel::ui::kProfileNameEdit, "写真");
        }
        // Lets pending layout and paint events take effect before the picture is taken.
        QApplication::processEvents();
        auto* widget = dynamic_cast<vandrel::ui::qt::QtDialog*>(&dialog);
        // The image format follows from the file name's suffix, so a name without a known one
        // fails to save.
        saved = widget != nullptr && widget->grab().save(output);
        // Ends the dialog even when saving failed; otherwise the modal loop would go on waiting
        // for a user.
        dialog.EndDialog(vandrel::ui::kIdOk);
    });
    if (templateId == vandrel::ui::kAboutTemplateId) {
        vandrel::ui::CAboutDlg(toolkit).DoModal(nullptr);
    } else if (templateId == vandrel::ui::kProfileNameTemplateId) {
        vandrel::ui::CProfileNameDlg(toolkit).DoModal(nullptr);
    } else {
        window.DoModal(nullptr);
    }
    if (!saved) {
        std::fprintf(stderr, "vandrel_screenshot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
