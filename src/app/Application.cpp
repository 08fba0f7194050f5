#include "app/Application.h"

#include "app/CompactStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QWidget>

void PrepareApplication(const char* version) {
    QApplication::setApplicationName(QStringLiteral("kt5830-tool"));
    QApplication::setApplicationVersion(QString::fromLatin1(version));
    QApplication::setStyle(new CompactStyle);
#ifndef Q_OS_WIN
    // A CJK face whose Latin letters and blanks are half as wide as a Chinese
    // character, like the fonts the layout was drawn with: the captions then
    // fit their boxes, and the blanks of "将地址      修改为  " leave room for
    // the two address boxes.
    const QStringList installed = QFontDatabase::families();
    for (const char* family :
         {"Noto Sans Mono CJK SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
        if (installed.contains(QLatin1String(family))) {
            QFont face = QApplication::font();
            face.setFamily(QString::fromLatin1(family));
            QApplication::setFont(face);
            break;
        }
    }
#endif
}

void ShowCentred(QWidget& window) {
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    window.show();
}
