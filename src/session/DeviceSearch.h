// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session/Exchange.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace kt5830 {

class QuerySession;

// A controller that answered.
struct FoundDevice {
    int address = 0;
    int baud = 0;
    double responseMs = 0;
    bool viaServiceStation = true; // found by the read-address request, not by the station scan
};

// Where the search stands.
struct SearchProgress {
    int baud = 0;
    int station = 0;        // the station just asked (250 for the read-address request)
    double fraction = 0;    // of all tries, 0..1
    double secondsLeft = 0; // at most, if nothing more answers
};

struct SearchOptions {
    QList<int> bauds = DefaultBauds();
    // A one-register query at each of these stations, on bauds where the
    // read-address request was not answered; none when empty.
    QList<int> stations;
    // Tries of the read-address request at each baud.
    int serviceTries = 2;
    // Go on with the other bauds once a device was found.
    bool allBauds = false;

    static QList<int> DefaultBauds() { return {9600, 19200, 4800, 2400}; }
    // The order the bauds are tried in: `first` (the baud in use), then the
    // usual ones, each once.
    static QList<int> BaudsStartingWith(std::optional<int> first);
};

// The text of the hint a bad CRC at a baud gives.
QString BadCrcHint();
// The hint when more than one device answered station 250 (two frames, or a
// collision): "至少两台设备应答站号250：1、7".
QString CrowdedHint(const ExchangeResult& result);

// The device finder: at each baud the read-address request at station 250,
// watched to the end of its reply window, then, where nothing answered it or
// more than one device did, optionally a one-register query at each station. It changes the
// session's baud as it goes (the session reopens the port) and leaves it at the baud of the last
// device found, else at the last baud tried.
class DeviceSearch : public QObject {
    Q_OBJECT
public:
    DeviceSearch(QuerySession& session, Exchange& exchange, QObject* parent = nullptr);

    void start(const SearchOptions& options);
    // Stops at once: the running try is dropped, finished(true) follows.
    void stop();
    bool running() const { return running_; }
    const QList<FoundDevice>& devices() const { return devices_; }

signals:
    void found(const FoundDevice& device);
    // Bytes that did not check out at a baud (once per baud).
    void hint(int baud, const QString& text, const QByteArray& bytes);
    void progress(const SearchProgress& progress);
    // Every try, for a verbose trace.
    void tried(int baud, const ExchangeResult& result);
    // The port could not be opened at a baud: the search ends.
    void portFailed(int baud, const QString& reason);
    void finished(bool stopped);

private:
    void nextBaud();
    void nextTry();
    void onResult(const ExchangeResult& result);
    void end(bool stopped);
    void report();
    double waitSeconds(int baud) const;

    QuerySession& session_;
    Exchange& exchange_;
    SearchOptions options_;
    QList<FoundDevice> devices_;
    bool running_ = false;
    int baudIndex_ = -1;
    int stationIndex_ = -1; // -1: the read-address request
    int serviceTry_ = 0;
    bool hinted_ = false;
    bool foundAtBaud_ = false;
    int done_ = 0;
    int total_ = 0;
    int lastFoundBaud_ = 0;
};

} // namespace kt5830
