// SPDX-License-Identifier: GPL-3.0-or-later
// The arrows between the folders of src/: each folder includes only itself
// and folders below it, names each of them on its library's link line, and
// nothing below the window includes the window or a Qt Widgets header.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Lower layers first; folders of one layer do not include each other.
const QMap<QString, int> Layers = {
    {"text", 0},    {"modbus", 0},  {"serial", 1}, {"commands", 1}, {"reply", 1},
    {"history", 2}, {"session", 3}, {"app", 4},    {"cli", 4},
};

QString source() {
    return QStringLiteral(KT5830_SOURCE_DIR "/src");
}

// A file that cannot be opened reads as empty text. The include searches then find nothing in it,
// and linkLinesNameWhatIsIncluded() takes it as a folder without a CMakeLists.txt.
QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Folder → the folders its files include, with one file that does, for the message.
QMap<QString, QMap<QString, QString>> includes() {
    // Captures the first folder of a quoted path: "app/history/TrendWindow.h" gives app. A name
    // without a slash does not match, so includes of neighbouring files are left out. The
    // multiline option lets ^ match at each line, not just at the start of the file.
    static const QRegularExpression quoted(QStringLiteral("^\\s*#\\s*include\\s+\"([a-z]+)/"),
                                           QRegularExpression::MultilineOption);
    QMap<QString, QMap<QString, QString>> found;
    for (const QString& folder : Layers.keys()) {
        QDirIterator it(source() + "/" + folder, {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // insert() replaces an earlier entry, so the last file found stands as the example for
            // the message. A folder that includes itself by its full path is listed too, and the
            // tests skip that entry.
            for (const auto& m : quoted.globalMatch(read(path)))
                found[folder].insert(m.captured(1), QDir(source()).relativeFilePath(path));
        }
    }
    return found;
}

} // namespace

class TestStructure : public QObject {
    Q_OBJECT
private slots:
    void everyFolderHasALayer();
    void includesPointDown();
    void linkLinesNameWhatIsIncluded();
    void noWidgetsBelowTheWindow();
};

void TestStructure::everyFolderHasALayer() {
    for (const QString& folder : QDir(source()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY2(Layers.contains(folder), qPrintable("src/" + folder + " has no layer here"));
}

void TestStructure::includesPointDown() {
    const auto all = includes();
    for (auto from = all.begin(); from != all.end(); ++from) {
        for (auto to = from->begin(); to != from->end(); ++to) {
            if (to.key() == from.key())
                continue;
            // Must come before the comparison of layers: looking up an unknown folder in the
            // constant map yields 0, the lowest layer, and would pass as being below.
            QVERIFY2(Layers.contains(to.key()), qPrintable(to.value() + " includes " + to.key()));
            // The comparison is strict, so folders of one layer are kept apart: session (3) may
            // include history (2), but serial (1) may not include commands (1).
            QVERIFY2(Layers[to.key()] < Layers[from.key()],
                     qPrintable(to.value() + " includes " + to.key() + "/, which is not below " +
                                from.key() + "/"));
        }
    }
}

void TestStructure::linkLinesNameWhatIsIncluded() {
    // Captures what follows the target's name up to the closing bracket. For
    // target_link_libraries(kt5830_session PUBLIC kt5830_history) that is " PUBLIC
    // kt5830_history", from which the second pattern takes history; the target itself is not
    // counted as linked.
    static const QRegularExpression link(
        QStringLiteral(R"(target_link_libraries\(\s*kt5830_\w+([^)]*)\))"));
    static const QRegularExpression lib(QStringLiteral(R"(\bkt5830_([a-z]+)\b)"));
    const auto all = includes();
    for (const QString& folder : Layers.keys()) {
        const QString cmake = read(source() + "/" + folder + "/CMakeLists.txt");
        if (cmake.isEmpty())
            continue; // not built yet
        QSet<QString> linked;
        for (const auto& m : link.globalMatch(cmake)) {
            for (const auto& l : lib.globalMatch(m.captured(1))) {
                const QString name = l.captured(1);
                if (!Layers.contains(name))
                    continue; // kt5830_warnings and the like
                QVERIFY2(Layers[name] < Layers[folder],
                         qPrintable(folder + "/CMakeLists.txt links kt5830_" + name +
                                    ", which is not below it"));
                linked << name;
            }
        }
        const QMap<QString, QString> used = all.value(folder);
        for (auto to = used.begin(); to != used.end(); ++to) {
            // A library does not link itself, so includes within the folder need no entry.
            if (to.key() != folder)
                QVERIFY2(linked.contains(to.key()),
                         qPrintable(to.value() + " includes " + to.key() + "/ but " + folder +
                                    "/CMakeLists.txt does not link kt5830_" + to.key()));
        }
    }
}

void TestStructure::noWidgetsBelowTheWindow() {
    // The file names in Qt's own widgets directory serve as the list of forbidden headers, so no
    // list has to be kept here.
    const QSet<QString> widgetHeaders = [] {
        const QStringList names =
            QDir(QStringLiteral(KT5830_QT_WIDGETS_DIR)).entryList(QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    }();
    // With a wrong directory the set would be empty and the check below would find nothing to
    // object to; QWidget must be there to show that the list is real.
    QVERIFY2(widgetHeaders.contains("QWidget"), KT5830_QT_WIDGETS_DIR);
    static const QRegularExpression angle(QStringLiteral("^\\s*#\\s*include\\s+<([^>]+)>"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression quotedApp(QStringLiteral("^\\s*#\\s*include\\s+\"app/"),
                                              QRegularExpression::MultilineOption);
    for (const QString& folder : Layers.keys()) {
        // Skips app and also cli, which shares its layer.
        if (Layers[folder] >= Layers["app"])
            continue;
        QDirIterator it(source() + "/" + folder, {"*.h", "*.cpp"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString text = read(path);
            QVERIFY2(!quotedApp.match(text).hasMatch(), qPrintable(path + " includes app/"));
            for (const auto& m : angle.globalMatch(text)) {
                const QString header = m.captured(1);
                // <QtWidgets/QLabel> is caught by its prefix and <QLabel> by the set.
                QVERIFY2(!header.startsWith("QtWidgets/") && !widgetHeaders.contains(header),
                         qPrintable(path + " includes the widget header " + header));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestStructure)
#include "test_structure.moc"
