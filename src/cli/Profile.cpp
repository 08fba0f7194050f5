// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Profile.h"

#include "cli/CliOptions.h"
#include "commands/DeviceLimits.h"
#include "session/DeviceSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <QFile>

#include <cerrno>
#include <cmath>
#include <variant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kt5830 {

namespace {

// Reads a provision profile from disk and turns its JSON into a Profile, or into one message that
// names the key at fault. ReadProfileFile gives bytes or an error, and its caller must test the
// error before handing the bytes to CheckProfile. CheckProfile walks the top-level keys, the
// address, the rates and the parameters in that order and returns at the first fault. Values are
// judged by the step builders that later make the write requests, so a text accepted here can be
// turned into a request again without a second test.
QString TypeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true/false");
    case QJsonValue::Double:
        return QStringLiteral("数字");
    case QJsonValue::String:
        return QStringLiteral("文本");
    case QJsonValue::Array:
        return QStringLiteral("数组");
    case QJsonValue::Object:
        return QStringLiteral("对象");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("空");
}

QString WrongType(const QString& key, const QString& wanted, const QJsonValue& v) {
    return QStringLiteral("%1：应为%2，不是%3").arg(key, wanted, TypeName(v));
}

// A number or a text of one: the text the window's test judges.
std::optional<QString> ValueText(const QJsonValue& v) {
    // The shortest form that reads back as the same double: JSON 25 and 25.0 both become "25", and
    // 0.1 stays "0.1" instead of showing its binary remainder.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

QString KnownNames() {
    QStringList names;
    for (const SettingName& s : SettingNames())
        names << QLatin1String(s.name);
    return names.join(QStringLiteral("、"));
}

// What no profile comes near.
constexpr qint64 ProfileLimit = 1 << 20;

} // namespace

ProfileFile ReadProfileFile(const FilePath& path) {
    ProfileFile read;
#ifdef Q_OS_UNIX
    const auto reason = [](int error) {
        if (error == ENOENT)
            return QStringLiteral("文件不存在");
        const QFile none;
        return FileDeviceReason(none, error);
    };
    int fd;
    do {
        // O_NONBLOCK lets the open of a FIFO without a writer return at once, so it can be refused
        // below by its type; O_NOCTTY keeps a terminal from becoming the controlling one. A signal
        // during the open gives EINTR, which only means try again.
        fd = ::open(path.native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        read.error = reason(errno);
        return read;
    }
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so what is judged here is what is
    // read below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        read.error = reason(errno);
    } else if (S_ISDIR(st.st_mode)) {
        read.error = QStringLiteral("它是一个文件夹");
    } else if (!S_ISREG(st.st_mode)) {
        read.error = QStringLiteral("它不是普通文件（配置文件应是一个 JSON 文件）");
    } else if (st.st_size > ProfileLimit) {
        read.error = QStringLiteral("文件太大，不是配置文件");
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                read.error = reason(errno);
                break;
            }
            if (n == 0)
                break;
            read.bytes.append(buffer, n);
            // The size from fstat can be outdated when the file grows during the read, so the
            // limit is tested again after each block. The bytes taken so far stay in the result
            // beside the error.
            if (read.bytes.size() > ProfileLimit) {
                read.error = QStringLiteral("文件太大，不是配置文件");
                break;
            }
        }
    }
    ::close(fd);
#else
    QFile file(path.shown);
    if (!file.open(QIODevice::ReadOnly))
        read.error = FileDeviceReason(file, 0);
    else
        read.bytes = file.read(ProfileLimit + 1);
    // One byte over the limit was asked for, so a longer file shows itself here without being read
    // whole. After a failed open the bytes are empty and the reason set above stands.
    if (read.bytes.size() > ProfileLimit)
        read.error = QStringLiteral("文件太大，不是配置文件");
#endif
    return read;
}

ProfileCheck CheckProfile(const QByteArray& bytes) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("不是有效的 JSON（第 %1 个字节处：%2）")
                                  .arg(parse.offset + 1)
                                  .arg(parse.errorString())};
    if (!doc.isObject())
        return {std::nullopt,
                QStringLiteral("应为一个 JSON 对象 {\"address\": …}，不是%1")
                    .arg(doc.isArray() ? QStringLiteral("数组") : QStringLiteral("单个值"))};
    const QJsonObject top = doc.object();
    // Unknown keys are refused before anything takes a default: a misspelt "bauds" would otherwise
    // pass unnoticed and leave the default rates in use.
    for (auto it = top.begin(); it != top.end(); ++it) {
        if (it.key() != QLatin1String("address") && it.key() != QLatin1String("bauds") &&
            it.key() != QLatin1String("parameters"))
            return {std::nullopt,
                    QStringLiteral("不认识的键：%1（可用的键：address、bauds、parameters）")
                        .arg(it.key())};
    }
    Profile profile;
    if (!top.contains(QStringLiteral("address")))
        return {std::nullopt, QStringLiteral("address：缺少目标地址")};
    const QJsonValue address = top.value(QStringLiteral("address"));
    const std::optional<QString> addressText = ValueText(address);
    if (!addressText)
        return {std::nullopt,
                WrongType(QStringLiteral("address"), QStringLiteral("数字"), address)};
    profile.address = *addressText;
    // The test of the target address, from any current one.
    const CommandStep target = AddressWriteStep(QStringLiteral("1"), profile.address);
    if (const auto* refusal = std::get_if<Refusal>(&target))
        return {std::nullopt, QStringLiteral("address：") + refusal->message};

    // The defaults stand only when the key is absent. An empty array is refused instead of falling
    // back to them, as runProvision opens the line at the first rate of this list.
    profile.bauds = SearchOptions::DefaultBauds();
    if (top.contains(QStringLiteral("bauds"))) {
        const QJsonValue bauds = top.value(QStringLiteral("bauds"));
        if (!bauds.isArray())
            return {std::nullopt,
                    WrongType(QStringLiteral("bauds"), QStringLiteral("波特率的数组"), bauds)};
        const QJsonArray list = bauds.toArray();
        if (list.isEmpty())
            return {std::nullopt, QStringLiteral("bauds：") + BaudMessage()};
        profile.bauds.clear();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QJsonValue v = list.at(i);
            const QString key = QStringLiteral("bauds[%1]").arg(i);
            if (!v.isDouble())
                return {std::nullopt, WrongType(key, QStringLiteral("数字"), v)};
            const double baud = v.toDouble();
            // The floor test comes before the cast is relied on: 9600.5 would otherwise be cut to
            // 9600 and accepted.
            if (baud != std::floor(baud) || !IsOfferedBaud(static_cast<int>(baud)))
                return {std::nullopt, QStringLiteral("%1：%2").arg(key, BaudMessage())};
            // A rate listed twice is kept once, at its first place, so the order of the array
            // stays the order of the list.
            if (!profile.bauds.contains(static_cast<int>(baud)))
                profile.bauds << static_cast<int>(baud);
        }
    }

    if (top.contains(QStringLiteral("parameters"))) {
        const QJsonValue parameters = top.value(QStringLiteral("parameters"));
        if (!parameters.isObject())
            return {std::nullopt, WrongType(QStringLiteral("parameters"),
                                            QStringLiteral("对象 {\"名称\": 值}"), parameters)};
        const QJsonObject object = parameters.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString key = QStringLiteral("parameters.") + it.key();
            const std::optional<int> row = SettingRowOf(it.key());
            if (!row)
                return {std::nullopt,
                        QStringLiteral("%1：不认识的参数（可用的名称：%2，或寄存器 0A00..0A0A）")
                            .arg(key, KnownNames())};
            const std::optional<QString> value = ValueText(it.value());
            if (!value)
                return {std::nullopt, WrongType(key, QStringLiteral("数字"), it.value())};
            // Compared by row, not by key: a parameter can be given by its name or by its
            // register, and two such keys differ as text yet lead to the same row.
            for (const auto& [seen, text] : profile.settings) {
                if (seen == *row)
                    return {std::nullopt, QStringLiteral("%1：同一参数写了两次").arg(key)};
            }
            // Built only to be judged; the request is dropped, and provisionUnit builds it anew
            // from the row and text stored here. QJsonObject iterates its keys sorted, so the
            // settings follow key order, not the order in the file.
            const CommandStep step = SettingWriteStep(*row, *value);
            if (const auto* refusal = std::get_if<Refusal>(&step))
                return {std::nullopt,
                        QStringLiteral("%1=%2：%3").arg(key, *value, refusal->message)};
            profile.settings.append({*row, *value});
        }
    }
    return {profile, QString()};
}

} // namespace kt5830
