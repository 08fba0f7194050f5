// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kt5830 {

class TrendPlot;

// The chart module (kt5830-chart.so, kt5830-chart.dll) holds the charts and
// is the only part of the tool that links Qt Charts and, through it, the GL
// libraries: they load when a chart is first made, not at start-up. It lies
// beside the program (the build tree, the Windows folder) or, installed, in
// the tool's own library folder.
namespace ChartModule {

// Loads the module; false when it cannot be, and error() says why. Once
// loaded it stays; after a failure the next call tries again (the file may
// have been put back).
bool load();
// Why the module did not load, for the technician: the file and the reason.
// Empty when it loaded or was not tried.
QString error();
// Looks for the module in these folders only, until it has loaded; an empty
// list: the usual places.
void lookIn(const QStringList& folders);
// A plot made by the module, a child of parent; null when it did not load.
TrendPlot* makePlot(QWidget* parent, const QStringList& captions);

} // namespace ChartModule

} // namespace kt5830
