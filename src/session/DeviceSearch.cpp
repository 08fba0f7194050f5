// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/DeviceSearch.h"

#include "commands/AddressCommands.h"
#include "commands/RegisterQuery.h"
#include "session/QuerySession.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>

#include <cstdint>

namespace kt5830 {

// Finds controllers by walking a list of bauds, asking at each one first with the read-address
// request and then, if need be, station by station. The walk is a chain of events: nextBaud()
// readies the port, nextTry() sends one request, and the exchange's finished() brings onResult(),
// which picks the next step. stationIndex_ holds the phase: below 0 the read-address request is
// running, from 0 on it indexes options_.stations. done_ also counts tries that are skipped, so
// that it keeps pace with total_.
QList<int> SearchOptions::BaudsStartingWith(std::optional<int> first) {
    QList<int> bauds;
    if (first)
        bauds << *first;
    for (const int baud : DefaultBauds()) {
        // With first = 19200 the order becomes 19200, 9600, 4800, 2400.
        if (!bauds.contains(baud))
            bauds << baud;
    }
    return bauds;
}

QString BadCrcHint() {
    return QStringLiteral("收到无法校验的数据：可能波特率不对，或有两台设备同时应答");
}

QString CrowdedHint(const ExchangeResult& result) {
    if (result.stations.size() > 1) {
        QStringList found;
        for (const int station : result.stations)
            found << QString::number(station);
        return QStringLiteral("至少两台设备应答站号250：%1").arg(found.join(QStringLiteral("、")));
    }
    // Crowded by collision alone: only one frame came whole, so there is no second address to
    // name.
    return QStringLiteral("至少两台设备应答站号250（应答相互冲突）");
}

DeviceSearch::DeviceSearch(QuerySession& session, Exchange& exchange, QObject* parent)
    : QObject(parent), session_(session), exchange_(exchange) {
    connect(&exchange_, &Exchange::finished, this, &DeviceSearch::onResult);
}

void DeviceSearch::start(const SearchOptions& options) {
    if (running_)
        return;
    options_ = options;
    // nextTry() sends the request once per baud whatever this says; a count below 1 would make
    // total_ too small.
    if (options_.serviceTries < 1)
        options_.serviceTries = 1;
    devices_.clear();
    running_ = true;
    baudIndex_ = -1;
    done_ = 0;
    // 4 bauds, 2 service tries and 10 stations make 4 * (2 + 10) = 48 tries.
    total_ = static_cast<int>(options_.bauds.size()) *
             (options_.serviceTries + static_cast<int>(options_.stations.size()));
    lastFoundBaud_ = 0;
    // From the event loop, so a caller connects before anything is reported.
    QTimer::singleShot(0, this, [this] {
        // stop() may have ended the search before the event loop got here.
        if (running_)
            nextBaud();
    });
}

void DeviceSearch::stop() {
    if (!running_)
        return;
    // cancel() emits no finished(), so onResult() does not run for the dropped try.
    exchange_.cancel();
    end(true);
}

void DeviceSearch::end(bool stopped) {
    // Cleared before the signal, since start() does nothing while it is set and a slot may want to
    // search again.
    running_ = false;
    if (lastFoundBaud_ && session_.baud() != lastFoundBaud_)
        session_.setBaud(lastFoundBaud_);
    emit finished(stopped);
}

// At 9600 baud with a turnaround of 100 ms, 15 bytes of ten bits take 15.6 ms, rounded up to 16:
// 0.116 s.
double DeviceSearch::waitSeconds(int baud) const {
    // Both tries ask for one register: eight bytes out, seven back.
    return ExchangeWaitMs(baud, 8, 7, exchange_.turnaroundMs()) / 1000.0;
}

void DeviceSearch::nextBaud() {
    ++baudIndex_;
    // baudIndex_ may now be one past the list, so report(), which indexes with it, has to run
    // before nextBaud().
    if (baudIndex_ >= options_.bauds.size() || (!options_.allBauds && lastFoundBaud_)) {
        end(false);
        return;
    }
    const int baud = options_.bauds[baudIndex_];
    stationIndex_ = -1;
    serviceTry_ = 0;
    hinted_ = false;
    foundAtBaud_ = false;
    // A port already open at this baud is left alone; setBaud() would close and reopen it even for
    // the same value.
    if (session_.baud() != baud || !session_.portOpen()) {
        const bool opened =
            session_.baud() != baud ? session_.setBaud(baud) : session_.reopenPort();
        if (!opened) {
            const QString reason = session_.comm().lastError();
            // This way out bypasses end(): there is no return to lastFoundBaud_, and portFailed()
            // comes before finished(false).
            running_ = false;
            emit portFailed(baud, reason);
            emit finished(false);
            return;
        }
    }
    nextTry();
}

void DeviceSearch::nextTry() {
    // A slot on progress() may have called stop() just before.
    if (!running_)
        return;
    // Only the read-address request is watched whole: any device may answer it.
    exchange_.setWatchWhole(stationIndex_ < 0);
    if (stationIndex_ < 0) {
        exchange_.start(AddressReadRequest());
        return;
    }
    const int station = options_.stations[stationIndex_];
    const CommandStep step = QueryStep(QueryTexts{QString::number(station), QStringLiteral("3"),
                                                  QStringLiteral("1"), QStringLiteral("0")});
    if (const auto* request = std::get_if<Request>(&step)) {
        exchange_.start(*request, QStringLiteral("0"));
        return;
    }
    // A station no query can name: skip it.
    ++done_;
    // No exchange ran, so no onResult() will move the search on; this steps by hand, one call
    // deeper for each refused station in a row.
    ++stationIndex_;
    if (stationIndex_ >= options_.stations.size())
        nextBaud();
    else
        nextTry();
}

void DeviceSearch::report() {
    SearchProgress p;
    p.baud = options_.bauds[baudIndex_];
    p.station = stationIndex_ < 0 ? AnyStation : options_.stations[stationIndex_];
    p.fraction = total_ > 0 ? static_cast<double>(done_) / total_ : 1.0;
    double left = 0;
    for (qsizetype b = baudIndex_; b < options_.bauds.size(); ++b) {
        const int baud = options_.bauds[b];
        int tries = static_cast<int>(options_.stations.size());
        int service = options_.serviceTries;
        // The current baud counts only what is left of it: after 1 of 2 service tries with 10
        // stations, 1 + 10 waits. Once the scan has begun, no service tries remain.
        if (b == baudIndex_) {
            service = stationIndex_ < 0 ? options_.serviceTries - serviceTry_ : 0;
            tries = stationIndex_ < 0 ? tries
                                      : static_cast<int>(options_.stations.size()) - stationIndex_;
        }
        left += (service + tries) * waitSeconds(baud);
    }
    p.secondsLeft = left;
    emit progress(p);
}

void DeviceSearch::onResult(const ExchangeResult& result) {
    // The connection outlives a search, so a result may arrive when none is running.
    if (!running_)
        return;
    const int baud = options_.bauds[baudIndex_];
    exchange_.setWatchWhole(false);
    ++done_;
    emit tried(baud, result);
    if (result.kind == ExchangeResult::Kind::BadCrc && !hinted_) {
        hinted_ = true;
        emit hint(baud, BadCrcHint(), result.reply);
    }
    // An exception is an answer too: a controller is there.
    const bool answered = result.kind == ExchangeResult::Kind::Answer ||
                          result.kind == ExchangeResult::Kind::Exception;
    // Only the read-address request is watched whole, so only its result can tell of several
    // devices.
    const bool crowded = answered && stationIndex_ < 0 && result.crowded();
    if (crowded)
        emit hint(baud, CrowdedHint(result), result.reply);
    if (answered) {
        // Every device whose whole frame came, the answer's first.
        QList<int> addresses = result.stations;
        // A station query leaves the list empty; the reply's first byte is then the address.
        // Without the cast, address 200 would read as -56 where char is signed.
        if (addresses.isEmpty())
            addresses << static_cast<std::uint8_t>(result.reply[0]);
        for (const int address : addresses) {
            // After a crowded answer the scan meets devices already listed. The same address at
            // another baud is a new entry.
            const bool known = std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) {
                return d.address == address && d.baud == baud;
            });
            if (known)
                continue;
            FoundDevice device;
            device.address = address;
            device.baud = baud;
            device.responseMs = result.responseMs;
            device.viaServiceStation = stationIndex_ < 0;
            devices_ << device;
            emit found(device);
        }
        foundAtBaud_ = true;
        lastFoundBaud_ = baud;
    }
    if (stationIndex_ < 0) {
        ++serviceTry_;
        // More than one device: the station scan finds the others.
        if (crowded && !options_.stations.isEmpty()) {
            // Service tries no longer needed count as done: crowded on the first of 2 adds 1.
            done_ += options_.serviceTries - serviceTry_;
            stationIndex_ = 0;
            report();
            nextTry();
            return;
        }
        if (answered) {
            // Answered on the first of 2 tries with 10 stations, this adds 1 + 10 to the one
            // already counted: the baud's full share of 12.
            done_ +=
                options_.serviceTries - serviceTry_ + static_cast<int>(options_.stations.size());
            report();
            nextBaud();
            return;
        }
        if (serviceTry_ < options_.serviceTries) {
            report();
            nextTry();
            return;
        }
        if (options_.stations.isEmpty()) {
            report();
            nextBaud();
            return;
        }
        stationIndex_ = 0;
        report();
        nextTry();
        return;
    }
    // Before the increment, as report() reads options_.stations[stationIndex_], which is out of
    // range after the last station.
    report();
    ++stationIndex_;
    if (stationIndex_ >= options_.stations.size()) {
        nextBaud();
        return;
    }
    nextTry();
}

} // namespace kt5830
