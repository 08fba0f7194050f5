#include "app/Application.h"

#include "app/CompactStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QWidget>

namespace {

// Faces whose Latin letters and blanks are half as wide as a Chinese
// character, like those the layout was drawn with: the captions then fit
// their boxes, and the blanks of "将地址      修改为  " leave room for the two
// address boxes.
constexpr const char* HalfWidthFaces[] = {"Noto Sans Mono CJK SC", "WenQuanYi Zen Hei Mono",
                                          "AR PL UMing CN", "NSimSun", "SimSun"};
constexpr int HalfWidthPixels = 12;

// Otherwise Latin and blanks from a monospaced face and the Chinese from a
// CJK face, at 11 pixels: the 7-pixel letters and blanks are a little over
// half an 11-pixel Chinese character, and the captions still fit.
constexpr const char* MonoFaces[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"};
constexpr const char* CjkFaces[] = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                                    "Droid Sans Fallback", "Microsoft YaHei"};
constexpr int MonoPixels = 11;

void LoadQtTranslations() {
    // Once per application, though tests prepare it many times.
    const QString name = QStringLiteral("kt5830-qtbase-zh_CN");
    if (qApp->findChild<QTranslator*>(name))
        return;
    auto* translator = new QTranslator(qApp);
    translator->setObjectName(name);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

} // namespace

QFont CaptionFont(const QFont& desktop, const QStringList& installed) {
    QFont face = desktop;
    for (const char* family : HalfWidthFaces) {
        if (installed.contains(QLatin1String(family))) {
            face.setFamilies({QString::fromLatin1(family)});
            face.setPixelSize(HalfWidthPixels);
            return face;
        }
    }
    QStringList families;
    for (const char* family : MonoFaces) {
        if (installed.contains(QLatin1String(family))) {
            families << QString::fromLatin1(family);
            break;
        }
    }
    for (const char* family : CjkFaces) {
        if (installed.contains(QLatin1String(family)))
            families << QString::fromLatin1(family);
    }
    face.setFamilies(families.isEmpty() ? QStringList{desktop.family()} : families);
    face.setStyleHint(QFont::TypeWriter);
    face.setPixelSize(MonoPixels);
    return face;
}

void PrepareApplication(const char* version) {
    QApplication::setApplicationName(QStringLiteral("kt5830-tool"));
    QApplication::setApplicationVersion(QString::fromLatin1(version));
    QApplication::setStyle(new CompactStyle);
    QApplication::setFont(CaptionFont(QApplication::font(), QFontDatabase::families()));
    LoadQtTranslations();
}

void ShowCentred(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    window.show();
}
