// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/chart/ChartModule.h"

#include "app/chart/TrendPlot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>

namespace kt5830::ChartModule {

namespace {

// Finds the chart library on disk, loads it and passes on the plots its factory function makes.
// One function-local static holds the whole state, so every call works on the same outcome. A plot
// request goes through load(), which runs tryLoad() only while no factory is held; tryLoad() takes
// the first existing file from places(), resolves two symbols and compares versions before it
// stores anything. A folder list given through lookIn() therefore matters only until a load
// succeeds.
struct Loaded {
    QStringList folders; // instead of the usual places
    MakeTrendPlotFunction make = nullptr;
    QLibrary* library = nullptr; // never unloaded: the plots it made live on
    QString error;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

#ifdef KT5830_BUILD_TREE
// The path must already be canonical. The slash keeps /a/build2 from counting as inside /a/build,
// and a folder that does not exist yields an empty string, which without the first test would let
// every absolute path match.
bool within(const QString& path, const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() &&
           (path == canonical || path.startsWith(canonical + QLatin1Char('/')));
}
#endif

// The places the module may be, in the order they are tried.
QStringList places(const QStringList& folders) {
    const QString file = QStringLiteral(KT5830_CHART_MODULE_FILE);
    if (!folders.isEmpty()) {
        QStringList paths;
        for (const QString& folder : folders)
            paths << QDir(folder).filePath(file);
        return paths;
    }
    const QString programs = QCoreApplication::applicationDirPath();
    QStringList paths{QDir(programs).filePath(file)};
#ifdef KT5830_CHART_MODULE_INSTALLED
    // Installed: the tool's own library folder, relative to the program's.
    paths << QDir::cleanPath(programs + QStringLiteral("/" KT5830_CHART_MODULE_INSTALLED "/") +
                             file);
#endif
#ifdef KT5830_BUILD_TREE
    // The build tree's other programs (the tests, the bench) use the module
    // built beside the tool; a program outside the build tree never does.
    if (within(QFileInfo(programs).canonicalFilePath(), QStringLiteral(KT5830_BUILD_TREE)))
        paths << QDir(QStringLiteral(KT5830_CHART_MODULE_BUILT)).filePath(file);
#endif
    paths.removeDuplicates();
    return paths;
}

QString tryLoad(Loaded& state) {
    const QStringList paths = places(state.folders);
    QString path;
    for (const QString& place : paths) {
        // The first file present decides: if it then fails to load or to match, the later places
        // are not tried.
        if (QFileInfo(place).isFile()) {
            path = place;
            break;
        }
    }
    if (path.isEmpty()) {
        QStringList folders;
        for (const QString& place : paths)
            folders << QDir::toNativeSeparators(QFileInfo(place).absolutePath());
        return QStringLiteral("找不到曲线模块 %1（在 %2 中都没有这个文件），数据曲线不能显示。")
            .arg(QStringLiteral(KT5830_CHART_MODULE_FILE), folders.join(QStringLiteral("、")));
    }
    const QString shown = QDir::toNativeSeparators(path);
    // Each early return below deletes this object; the state takes it over only after all checks
    // have passed.
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load())
        return QStringLiteral("曲线模块 %1 加载失败（%2），数据曲线不能显示。")
            .arg(shown, library->errorString());
    const auto version =
        reinterpret_cast<TrendPlotVersionFunction>(library->resolve(TrendPlotVersionSymbol));
    const auto make =
        reinterpret_cast<MakeTrendPlotFunction>(library->resolve(MakeTrendPlotSymbol));
    if (!version || !make)
        return QStringLiteral("%1 不是本程序的曲线模块（缺少 %2），数据曲线不能显示。")
            .arg(shown, QLatin1String(version ? MakeTrendPlotSymbol : TrendPlotVersionSymbol));
    // Checked before the factory is ever called, since a module built against another interface
    // could not be called reliably.
    if (const int given = version(); given != TrendPlotVersion)
        return QStringLiteral("曲线模块 %1 的版本（%2）与本程序（%3）不符，数据曲线不能显示。")
            .arg(shown)
            .arg(given)
            .arg(TrendPlotVersion);
    state.make = make;
    state.library = library.release();
    return QString();
}

} // namespace

bool load() {
    Loaded& state = loaded();
    // A successful attempt returns an empty string, which also clears the message of an earlier
    // failure.
    if (!state.make)
        state.error = tryLoad(state);
    return state.make != nullptr;
}

QString error() {
    return loaded().error;
}

void lookIn(const QStringList& folders) {
    loaded().folders = folders;
}

TrendPlot* makePlot(QWidget* parent, const QStringList& captions) {
    return load() ? loaded().make(parent, captions) : nullptr;
}

} // namespace kt5830::ChartModule
