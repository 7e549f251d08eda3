/*
 * Bridges Qt and the rest of the program: resources, fonts, strings and locale. The icons and font
 * substitutions are set up once, on first use, by function-local statics. The substitutions apply
 * to the whole application, so they also serve fonts created elsewhere. The string conversions
 * treat std::string as UTF-8 in both directions.
 */
#include "ui/qt/QtResources.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "ui/Templates.h"

// The compiled-in resources live in a static library; nothing would pull their object in.
static void InitResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this function at file scope.
    Q_INIT_RESOURCE(resources);
}

namespace vandrel::ui::qt {

QIcon IconResource(int id) {
    static const bool initialised = [] {
        InitResources();
        return true;
    }();
    (void)initialised;
    QIcon icon;
    if (id == kMainIconId) {
        // The %1 takes the size, so 16 loads vandrel-16.png. Any other id skips the loop and
        // returns the null icon.
        for (const int size : {16, 32, 48, 256}) {
            icon.addFile(QStringLiteral(":/vandrel/icons/vandrel-%1.png").arg(size),
                         QSize(size, size));
        }
    }
    return icon;
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
    const QString requested = QString::fromUtf8(dialogTemplate.fontName);
    static const bool substituted = [] {
        const QStringList gothic{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                                 QStringLiteral("IPAGothic")};
        QFont::insertSubstitutions(QString::fromUtf8("ＭＳ Ｐゴシック"), gothic);
        QFont::insertSubstitutions(QStringLiteral("MS PGothic"), gothic);
        return true;
    }();
    (void)substituted;
    QFont font(requested);
    font.setPointSize(dialogTemplate.pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

BaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnitsFromMetrics(width, metrics.height());
}

QString ToQString(const std::string& text) {
    // Passing the length keeps embedded null characters and needs no terminator.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQString(const QString& text) {
    return text.toUtf8().toStdString();
}

bool InstallJapaneseTranslation() {
    // Qt's texts that come from its locale rather than its translation: the file types'
    // descriptions in the file dialog.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // installTranslator does not take ownership; the application object, as parent, frees the
    // translator. After a failed load it is deleted at once.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace vandrel::ui::qt
