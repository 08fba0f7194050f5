// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QWidget>
class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace kt5830 {

class LineHistory;
class TrafficModel;
class SavedLogOpening;
class SavedLogWindow;

// 通信记录: the rows of the traffic log in a table, beside the main window.
// It shows the history's ring; closing it only hides it, and the history keeps
// recording. While hidden or paused it does no work per row.
class TrafficLogWindow : public QWidget {
    Q_OBJECT
public:
    explicit TrafficLogWindow(LineHistory& history, QWidget* parent = nullptr);
    ~TrafficLogWindow() override;

    // What the buttons do, without their file dialogs. The save functions
    // return the reason of a failure (also shown in the window), or an empty
    // string; a save into a pipe whose reader is behind goes on while the
    // window works, and its end is shown when it comes.
    void setPaused(bool paused);
    bool paused() const;
    void clear();
    void copySelected();
    QString saveText(const QString& path);
    QString saveCsv(const QString& path);

    // "打开…": a saved log in a window of its own; a file that is not one
    // is refused with a box over this window (nullptr).
    SavedLogWindow* openSaved(const QString& path);
    // The same as the button does it: read in the background, the window
    // shown once it is read (SavedLogOpening).
    SavedLogOpening* openSavedInBackground(const QString& path);

    QTableView* table() const { return table_; }
    QString statusText() const;
    // Brings the table up to the ring now (it otherwise follows in batches).
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSaved(SavedLogWindow* window);
    void onRowAppended();
    void follow(bool now);
    QString save(const QString& path, const QString& text);
    void report(const QString& error);
    void updateStatus();

    LineHistory& history_;
    TrafficModel* model_;
    QTableView* table_;
    QPushButton* pause_;
    QLabel* status_;
    QTimer* batch_;
    QString lastError_;
    QElapsedTimer statusSet_;
};

} // namespace kt5830
