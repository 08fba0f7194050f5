// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include "app/CompactStyle.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kt5830 {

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
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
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

namespace {

// The variables PrepareEventLoop() set, taken back once the application has
// read them: a program started from the tool gets the user's environment.
QList<const char*> setForTheLoop;

#ifdef Q_OS_UNIX
void SetForTheLoop(const char* name) {
    if (qEnvironmentVariableIsSet(name))
        return;
    qputenv(name, "1");
    setForTheLoop << name;
}
#endif

} // namespace

void PrepareEventLoop() {
#ifdef Q_OS_UNIX
    const QDir themes(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                      QStringLiteral("/platformthemes"));
    if (themes.entryList({QStringLiteral("*gtk*")}, QDir::Files).isEmpty())
        SetForTheLoop("QT_NO_GLIB");
    SetForTheLoop("QT_XCB_NO_MITSHM");
#endif
}

void PrepareApplication(const char* version) {
    for (const char* name : std::exchange(setForTheLoop, {}))
        qunsetenv(name);
    // Where the windows beside the form keep their places: ~/.config/kt5830/.
    QApplication::setOrganizationName(QStringLiteral("kt5830"));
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

#ifdef Q_OS_UNIX
namespace {

// The signal handler only writes a byte here; the event loop reads it and
// quits. Nothing else is safe to do inside a handler.
int quitPipe[2] = {-1, -1};
bool terminating = false;

void OnTerminationSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace
#endif

void QuitOnTerminationSignals() {
#ifdef Q_OS_UNIX
    if (quitPipe[0] >= 0 || ::pipe(quitPipe) != 0)
        return;
    for (const int fd : quitPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char drained[16];
        while (::read(quitPipe[0], drained, sizeof drained) > 0) {
        }
        // Every event loop ends, a modal box's or a file dialog's too; the
        // flag ends what follows them before the main loop.
        terminating = true;
        QCoreApplication::exit(0);
    });

    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    // A log or recording on a pipe whose reader went away (`--log /dev/stdout
    // | head`) fails its write with EPIPE, which the file reports, instead of
    // ending the tool with the port still locked.
    ::signal(SIGPIPE, SIG_IGN);
    // A file over the size limit (ulimit -f) fails its write with EFBIG,
    // which the file reports, instead of ending the tool.
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool TerminationRequested() {
#ifdef Q_OS_UNIX
    return terminating;
#else
    return false;
#endif
}

} // namespace kt5830
