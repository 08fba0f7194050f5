// SPDX-License-Identifier: GPL-3.0-or-later
// The line's history without a window: frames in words, timing against the
// baud rate, the ring, and the files written from it.
#include "support/Crc.h"
#include "support/CsvParse.h"
#include "support/Frames.h"

#include "history/BusStatistics.h"
#include "history/FileHeader.h"
#include "history/FrameWords.h"
#include "history/LineDescriber.h"
#include "history/LineTiming.h"
#include "history/Readings.h"
#include "history/TextFiles.h"
#include "history/TrafficExport.h"
#include "history/TrafficImport.h"
#include "modbus/Answer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kt5830;

// Hex text with its CRC appended ("010300000005" -> 01 03 00 00 00 05 85 C9).
static QByteArray Sealed(const char* hex) {
    // Framed closes the frame with its CRC, so a test can write a frame without working out its
    // check. Tests that need a wrong CRC or a captured one spell out the whole frame through Hex
    // instead. QByteArray::fromHex skips characters that are not hex digits, which is why a space
    // inside the text, as in "070302 0007", changes nothing.
    return Framed(QByteArray::fromHex(hex));
}

// Takes both clocks of a piece from one count: us = 1798707153000000 gives wallMs = 1798707153000.
// The tests that save a log and read it again need the two to agree, since a saved row carries its
// wall time. The wait, the measured silence and the chunk arrivals keep TrafficPiece's own
// defaults until a test sets them on the returned piece.
static TrafficPiece Piece(TrafficPiece::Kind kind, const QByteArray& bytes, qint64 us) {
    TrafficPiece p;
    p.kind = kind;
    p.bytes = bytes;
    p.us = us;
    p.wallMs = us / 1000;
    return p;
}

// Asks station 1 for five registers from register 0. With its CRC it is 8 bytes, so 8 × 1042 us =
// 8336 us on the wire at 9600 baud; the silences expected after an unanswered request are worked
// out from that length.
static const QByteArray kRead5 = Sealed("010300000005");
// The matching reply: station, function, a count of 0A (10 data bytes), then 09C4 0064 001E 0000
// 2580 = 2500, 100, 30, 0, 9600, and the CRC. That is 3 + 10 + 2 = 15 bytes; cuts such as first(6)
// and expected texts such as 6/15 rest on this length, so changing the frame means reworking them.
static const QByteArray kAnswer5 = Sealed("01030A09C40064001E00002580");

namespace {

// One piece of a run: a request written at us (with the line's silence
// before it and its sender's wait, -1 when not given), or bytes come in
// whole at us.
struct Step {
    TrafficPiece::Kind kind;
    QByteArray bytes;
    qint64 us;
    qint64 waitUs = -1;
    qint64 silenceUs = -1;
};

// The wait and the silence travel in the step because Piece does not take them; RowsOf copies them
// onto the piece before handing it over.
Step Ask(const QByteArray& frame, qint64 us, qint64 waitUs = -1, qint64 silenceUs = -1) {
    return {TrafficPiece::Kind::Sent, frame, us, waitUs, silenceUs};
}

// Leaves waitUs and silenceUs at the -1 of Step, since both describe a request and mean nothing
// for bytes that came in.
Step Came(const QByteArray& bytes, qint64 us) {
    return {TrafficPiece::Kind::Received, bytes, us};
}

// The rows a run makes in the live log, the last held one included.
QList<TrafficRow> RowsOf(const QList<Step>& steps, int baud = 9600) {
    // One gatherer serves the whole run because a row depends on what came before it. An
    // unfinished reply is held to be joined with the next read, so take() may return no row for
    // one piece and two for the next, such as a held reply followed by the request that ended the
    // wait for it.
    FrameGatherer gatherer;
    QList<TrafficRow> rows;
    for (const Step& step : steps) {
        TrafficPiece piece = Piece(step.kind, step.bytes, step.us);
        piece.waitUs = step.waitUs;
        piece.silenceUs = step.silenceUs;
        rows += gatherer.take(piece, baud);
    }
    // A run that ends in an unfinished reply has its last row still inside the gatherer. Without
    // this release the row would be missing, and tests that compare the bytes logged with the
    // bytes sent in would come up short.
    if (std::optional<TrafficRow> held = gatherer.release())
        rows << *held;
    return rows;
}

} // namespace

// QTest keeps table values in QVariant, so a column of QList<Step> needs Step known to the meta
// type system. The macro has to come after the complete type and outside the anonymous namespace,
// which is why that namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Step)

namespace {

// A FIFO in a folder of its own, and its reader when asked for one (which
// reads only when told to).
struct Fifo {
    QTemporaryDir dir;
    // Built from dir, so dir must stay declared before it: members are initialised in the order of
    // their declaration.
    QString path = dir.filePath(QStringLiteral("fifo"));
    int reader = -1;
    // Opening the read end with O_NONBLOCK returns at once even though nobody has the pipe open
    // for writing. A blocking open would wait for a writer that this same thread is meant to
    // become later. Without a reader, the field stays -1.
    explicit Fifo(bool withReader) {
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        if (withReader)
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    }
    // Runs before dir is destroyed, so the descriptor is closed by the time the folder is removed.
    // A test that closes the reader early has to set the field to -1, or this would close the same
    // descriptor number a second time.
    ~Fifo() {
        if (reader >= 0)
            ::close(reader);
    }
    // What the pipe holds now.
    QByteArray readNow() {
        QByteArray all;
        char buf[65536];
        ssize_t n;
        // Stops at 0 (no writer left and nothing buffered) as well as at -1 (a writer is there but
        // the pipe is empty, or there is no descriptor), so it returns without waiting in both
        // cases. An empty result therefore does not tell whether the writer has finished.
        while ((n = ::read(reader, buf, sizeof buf)) > 0)
            all.append(buf, n);
        return all;
    }
};

// A Unix socket bound to a path in `dir`.
QString BoundSocket(const QTemporaryDir& dir) {
    // Returns an empty path when the socket cannot be made or bound, which the caller turns into a
    // skipped test. The path goes through QFile::encodeName because the socket calls take it in
    // the file system's encoding.
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("socket")));
    sockaddr_un address{};
    // The zeroed structure and qstrncpy, which ends the copied text with a zero byte inside
    // sun_path, give bind a terminated path.
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    ::close(fd); // the socket file stays
    // Closing the descriptor does not remove the bound name, so the path still names a socket that
    // nobody listens on. It goes away with the caller's temporary folder, which must outlive the
    // use of the path.
    return QFile::decodeName(path);
}

// The first block device the system has, if any.
QString SomeBlockDevice() {
    // QDir::System is needed here: without it the listing leaves out device files.
    for (const QFileInfo& entry : QDir(QStringLiteral("/dev")).entryInfoList(QDir::System)) {
        struct stat st {};
        // stat follows links, so a link to a block device counts as well. An entry that cannot be
        // examined is passed over rather than ending the search.
        if (::stat(QFile::encodeName(entry.filePath()).constData(), &st) == 0 &&
            S_ISBLK(st.st_mode))
            return entry.filePath();
    }
    // An empty path makes the test that asked skip itself, as may happen in a container without
    // disks under /dev.
    return {};
}

// Qt's warnings while it is alive.
struct QtMessages {
    // Static because a Qt message handler is a plain function pointer: the lambda below cannot
    // capture an object, so it writes here. Two of these alive at once would share the list, and
    // the second would clear what the first had collected.
    static inline QStringList seen;
    QtMessageHandler before;
    QtMessages() {
        seen.clear();
        // Keeps the handler that was in place so the destructor can put it back. While this object
        // lives the messages are collected and not printed, those of other severities included,
        // since the lambda ignores the type.
        before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { seen << text; });
    }
    ~QtMessages() { qInstallMessageHandler(before); }
};

// The process's file size limit lowered to `bytes` while it is alive (a
// write over it fails with EFBIG, SIGXFSZ ignored as the tool ignores it).
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int);
    explicit FileSizeLimit(qint64 bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old);
        // SIGXFSZ ends the process by default when a write crosses the limit. It has to be ignored
        // before the limit is lowered, so that the write fails with an error the code under test
        // can report.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Lowers the soft limit and leaves the hard one alone. An unprivileged process may raise
        // its soft limit up to the hard one again, which the destructor relies on.
        small.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Restores the limit first and the signal's handler second, the reverse of the constructor, so
    // no moment has the low limit together with the default action. The limit holds for the whole
    // process, hence the narrow scopes around the writes that should fail.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty. Callers compare the result with content that is
    // not empty, so a missing file still fails their check.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Row n of a file the tests append to: always 100 bytes with its line break.
QString NumberedRow(int n) {
    // "row 000001 " is 11 characters, filled with dots to 99; the line break makes 100. The fixed
    // length lets the tests compute file sizes (3 + 4 × 100 = 403 with the byte order mark) and
    // recognise a row that was torn.
    return QStringLiteral("row %1 ").arg(n, 6, 10, QLatin1Char('0')).leftJustified(99, u'.');
}

} // namespace

// QTest runs the private slots as tests, and a slot named x_data fills the table that x is then
// run over, once for each row. The class has no fields: a test builds its own describer, gatherer
// or ring, so no history leaks from one into the next. What outlives a test is process state, such
// as ignored signals, so helpers that change it put it back in their destructors.
class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void requestWords_data();
    void requestWords();
    void answerWords_data();
    void answerWords();
    void wholeAnswer_data();
    void wholeAnswer();
    void shortestInterval_data();
    void shortestInterval();
    void nextRequestNotes_data();
    void nextRequestNotes();
    void framingSilence_data();
    void framingSilence();
    void readsOfAReplyInOneRow_data();
    void readsOfAReplyInOneRow();
    void silenceBeforeRequest_data();
    void silenceBeforeRequest();
    void whoseReplyItIs_data();
    void whoseReplyItIs();
    void newKindsSurviveASavedLog_data();
    void newKindsSurviveASavedLog();
    void logOfAnOlderVersionOpens();
    void anyPiecesInAnyOrder();
    void ringDropsOldest();
    void csvParsesBack();
    void saveLeavesASpecialFileInPlace();
    void recorderParsesBack();
    void recorderReportsFailureOnce();
    void statisticsCountFaults();
    void savedLogGivesSameStatistics_data();
    void savedLogGivesSameStatistics();
    void undatedLogCrossesMidnight();
    void foreignFilesRefused_data();
    void foreignFilesRefused();
    void damagedLogKeepsItsRows_data();
    void damagedLogKeepsItsRows();
    void overlongLineNotHeld();
    void rowTimes_data();
    void rowTimes();
    void rowKeepsWhatTheLogShows_data();
    void rowKeepsWhatTheLogShows();
    void ringBoundedInBytes();
    void targetsThatCannotTakeAFile_data();
    void targetsThatCannotTakeAFile();
    void failedWriteEndsAtAWholeRow();
    void failedSaveKeepsTheFile();
    void pipeReaderBehindDropsWholeRows();
    void saveIntoAPipeFollowsItsReader_data();
    void saveIntoAPipeFollowsItsReader();
};

void TestHistory::requestWords_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("words");
    // The words give station, start and count in decimal: 00 05 becomes 5, and FA in the rows
    // below becomes 250. For a single register write the address stays in hex, as in 0A00, while
    // the value 0064 is shown as 100.
    QTest::newRow("read") << kRead5 << "读保持寄存器 站1 起始0 数量5";
    QTest::newRow("read at 250") << Sealed("FA0300000001") << "读保持寄存器 站250 起始0 数量1";
    QTest::newRow("write") << Sealed("FA060A000064") << "写单个寄存器 站250 0A00 = 100";
    QTest::newRow("address change") << Sealed("01060B000007") << "写单个寄存器 站1 0B00 = 7";
    QTest::newRow("function 4") << Sealed("010400020003") << "读输入寄存器 站1 起始2 数量3";
    // The CRC holds, but a multiple write also needs a byte count and data, and this frame stops
    // after its count. It therefore gets the general form, with the station, the function in hex
    // and the bytes left over, instead of the words of the complete write further down.
    QTest::newRow("function 16") << Sealed("011000010002") << "请求 站1 功能码10 0001 0002";
    // Anything that does not close with a right CRC is not called a request, however much its
    // start looks like one; the words then give only its length. The two-byte row below and the
    // cut write at the end of the table go the same way.
    QTest::newRow("bad CRC") << Hex("0103000000050000") << "非请求帧 8字节";
    QTest::newRow("short") << Hex("0103") << "非请求帧 2字节";
    // Other masters' requests, as mbpoll and pymodbus's client sent them.
    const auto row = [](const char* name, const char* hex, const char* words) {
        QTest::newRow(name) << Hex(hex) << QString::fromUtf8(words);
    };
    row("01", "01 01 00 13 00 13 8c 02", "读线圈 站1 起始19 数量19");
    row("02", "01 02 00 c4 00 16 b8 39", "读离散输入 站1 起始196 数量22");
    row("05", "01 05 00 06 ff 00 6c 3b", "写单个线圈 站1 0006 = 1");
    row("07", "01 07 41 e2", "读异常状态 站1");
    row("08 query data", "01 08 00 00 a5 37 da 8d", "诊断 站1 子功能0000 返回询问数据 数据A537");
    row("08 counter", "01 08 00 0b 00 00 91 c9", "诊断 站1 子功能000B 返回总线报文计数 数据0000");
    row("0B", "01 0b 41 e7", "读通信事件计数 站1");
    row("0C", "01 0c 00 25", "读通信事件记录 站1");
    // Coils are listed in the order of their addresses, which is the lowest bit first. CD is
    // 11001101 and reads 10110011; the next byte, 01, gives its two lowest bits, 10, because only
    // 10 coils were asked for.
    row("0F", "01 0f 00 13 00 0a 02 cd 01 72 cb", "写多个线圈 站1 起始19 数量10 = 10110011 10");
    row("10", "01 10 00 01 00 02 04 00 0a 01 02 92 30", "写多个寄存器 站1 起始1 数量2 = 10 258");
    // Station 0 is the broadcast address and is shown as such in place of a number; the mask write
    // and the broadcast write below check the same wording for two functions.
    row("11", "01 11 c0 2c", "报告从站ID 站1");
    // The count 0E is 14 bytes, two groups of 7: 06, then file, record and length. 06 0004 0001
    // 0002 is file 4, record 1, length 2, and the second group follows the same way, so the words
    // have one part for each group.
    row("14", "01 14 0e 06 00 04 00 01 00 02 06 00 03 00 09 00 02 f4 fd",
        "读文件记录 站1 文件4 记录1 长度2，文件3 记录9 长度2");
    // Here the group carries data after its length: three registers, 06AF 04BE 100D = 1711 1214
    // 4109. The byte count 0D covers the 7 bytes of the group's head and these 6.
    row("15", "01 15 0d 06 00 04 00 07 00 03 06 af 04 be 10 0d d6 0b",
        "写文件记录 站1 文件4 记录7 = 1711 1214 4109");
    row("16", "01 16 00 04 00 f2 00 25 67 ee", "屏蔽写寄存器 站1 0004 与00F2 或0025");
    row("16 broadcast", "00 16 00 04 00 f2 00 25 a6 22", "屏蔽写寄存器 广播 0004 与00F2 或0025");
    // One request with two halves: six registers to read from 3 and three to write from 000E = 14.
    // The byte count 06 belongs to the written half, 00FF three times = 255.
    row("17", "01 17 00 03 00 06 00 0e 00 03 06 00 ff 00 ff 00 ff 46 91",
        "读写多个寄存器 站1 读起始3 数量6 写起始14 数量3 = 255 255 255");
    row("18", "01 18 04 de 03 47", "读FIFO队列 站1 04DE");
    row("2B", "01 2b 0e 01 00 70 77", "读设备识别码 站1 基本 对象00");
    QTest::newRow("broadcast write") << Sealed("00060A000064") << "写单个寄存器 广播 0A00 = 100";
    // A function with no words of its own, but a right CRC: still a request, named by its function
    // code and its length of 5 bytes (three given and two of CRC).
    QTest::newRow("unknown function") << Sealed("0141AA") << "请求 站1 功能码41 5字节";
    QTest::newRow("10, cut") << Hex("01 10 00 01 00 02 04 00 0a 01") << "非请求帧 10字节";
}

void TestHistory::requestWords() {
    QFETCH(QByteArray, frame);
    QFETCH(QString, words);
    // RequestWords looks at the frame alone, with no history, so no describer is needed. The notes
    // about the request before are added by LineDescriber and tested in nextRequestNotes.
    QCOMPARE(RequestWords(frame), words);
}

// A request, then the reads that followed it; the words of
// the last read. An empty request: nothing was asked.
void TestHistory::answerWords_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QString>("words");
    const auto row = [](const char* name, const QByteArray& request, const QByteArrayList& reads,
                        const char* words) {
        QTest::newRow(name) << request << reads << QString::fromUtf8(words);
    };
    // The register count in the words comes from the reply's own byte count: 0A is 10 bytes, two
    // to a register.
    row("five registers", kRead5, {kAnswer5}, "应答 站1 5个寄存器 2500 100 30 0 9600");
    // Station 250 was asked and station 7 replied, and this is an ordinary answer: a request to
    // 250 accepts a reply from any station, as whoseReplyItIs shows too.
    row("one register", Sealed("FA0300000001"), {Sealed("070302 0007")}, "应答 站7 1个寄存器 7");
    row("write echo", Sealed("FA060A000064"), {Sealed("FA060A000064")}, "应答 站250 0A00 = 100");
    row("exception 01", kRead5, {Sealed("018301")}, "异常 01 非法功能");
    row("exception 02", kRead5, {Hex("018302C0F1")}, "异常 02 非法数据地址");
    row("exception 03", kRead5, {Sealed("018303")}, "异常 03 非法数据值");
    row("exception 04", kRead5, {Sealed("018304")}, "异常 04 从站设备故障");
    row("exception 0B", kRead5, {Sealed("01830B")}, "异常 0B 其他异常");
    row("exception to a write", Sealed("FA060A000064"), {Sealed("FA8603")}, "异常 03 非法数据值");
    // The last two bytes are B9B8 where the CRC of the rest is B9B9. The frame has the length it
    // announces, so it is reported as damaged and not as incomplete, with both values shown in the
    // order they travel.
    row("bad CRC", kRead5, {Hex("010304 09C4 0064 B9B8")}, "CRC错误 收到B9B8 应为B9B9");
    // The 15 comes from the reply expected for five registers: 3 + 2 × 5 + 2. With two bytes
    // received the reply's own byte count has not come yet, so in the row below the length can
    // come only from the request.
    row("incomplete", kRead5, {kAnswer5.first(9)}, "不完整的帧 已收到9/15字节");
    row("two bytes", kRead5, {Hex("0103")}, "不完整的帧 已收到2/15字节");
    row("split, first", kRead5, {kAnswer5.first(6)}, "不完整的帧 已收到6/15字节");
    // The second read comes 20 ms after the first and holds 9 characters, 9 × 1042 = 9378 us on
    // the wire. So the line was silent for 20000 - 9378 = 10622 us, shown as 10.6 ms, well over
    // the 1563 us allowed inside a frame. The words describe the joined frame, though the row
    // belongs to the second read.
    row("split, second", kRead5, {kAnswer5.first(6), kAnswer5.sliced(6)},
        "应答 站1 5个寄存器 2500 100 30 0 9600；分2次读到；"
        "帧内静默10.6 ms，超过1.5字符1.6 ms（RTU帧错误）");
    row("noise before", kRead5, {Hex("FF00") + kAnswer5},
        "噪声2字节 + 应答 站1 5个寄存器 2500 100 30 0 9600");
    // Noise that reads as the start of an exception: the answer under way
    // behind it is awaited, not taken for that exception's CRC.
    row("noise like an exception, answer under way", kRead5, {Hex("E391") + kAnswer5.first(10)},
        "不完整的帧 已收到12/17字节");
    // The second read holds the last 5 bytes of the answer, 5210 us on the wire, so the silence is
    // 20000 - 5210 = 14790 us, shown as 14.8 ms. The noise is still counted once the answer is
    // whole.
    row("noise like an exception, then the answer", kRead5,
        {Hex("E391") + kAnswer5.first(10), kAnswer5.sliced(10)},
        "噪声2字节 + 应答 站1 5个寄存器 2500 100 30 0 9600；分2次读到；"
        "帧内静默14.8 ms，超过1.5字符1.6 ms（RTU帧错误）");
    row("bytes after", kRead5, {kAnswer5 + Hex("0000")},
        "应答 站1 5个寄存器 2500 100 30 0 9600；其后多2字节");
    row("nobody asked", QByteArray(), {kAnswer5}, "无人请求的字节");
    // The answer was complete in the first read, which ends the request. The zero byte after it
    // has no request left to belong to; had it come in the same read, it would be counted as bytes
    // after the answer, as two rows above.
    row("after the answer", kRead5, {kAnswer5, Hex("00")}, "无人请求的字节");
    row("unknown function", kRead5, {Sealed("0141")}, "无法识别的应答 功能码41");
    // Other servers' answers, as pymodbus's sent them, and the protocol's examples.
    const auto other = [&](const char* name, const char* request, const char* answer,
                           const char* words) { row(name, Hex(request), {Hex(answer)}, words); };
    // The reply says three bytes, which could hold up to 24 coils; the 19 comes from the request.
    // Lowest bit first, 64 4D 06 reads 00100110 10110010 and then 011, with the five filling bits
    // left out.
    other("coils", "01 01 00 13 00 13 8c 02", "01 01 03 64 4d 06 c8 c3",
          "应答 站1 19个线圈 00100110 10110010 011");
    other("discrete inputs", "01 02 00 c4 00 16 b8 39", "01 02 03 26 6b 32 37 60",
          "应答 站1 22个离散输入 01100100 11010110 010011");
    other("input registers", "01 04 00 08 00 03 31 c9", "01 04 06 07 d8 07 d9 07 da 12 13",
          "应答 站1 3个寄存器 2008 2009 2010");
    other("single coil", "01 05 00 06 ff 00 6c 3b", "01 05 00 06 ff 00 6c 3b", "应答 站1 0006 = 1");
    other("exception status", "01 07 41 e2", "01 07 00 22 30", "应答 站1 异常状态 00");
    other("query data", "01 08 00 00 a5 37 da 8d", "01 08 00 00 a5 37 da 8d",
          "应答 站1 诊断 子功能0000 返回询问数据 数据A537");
    other("bus message count", "01 08 00 0b 00 00 91 c9", "01 08 00 0b 00 00 91 c9",
          "应答 站1 诊断 子功能000B 返回总线报文计数 = 0");
    other("comm event counter", "01 0b 41 e7", "01 0b 00 00 00 00 a4 0b",
          "应答 站1 就绪 事件计数0");
    other("write coils", "01 0f 00 13 00 0a 02 cd 01 72 cb", "01 0f 00 13 00 0a 24 09",
          "应答 站1 已写入10个线圈 起始19");
    other("write registers", "01 10 00 01 00 02 04 00 0a 01 02 92 30", "01 10 00 01 00 02 10 08",
          "应答 站1 已写入2个寄存器 起始1");
    // The count is 9 bytes: eight letters and then FF, which is no printable character and is
    // shown as a dot. The dot in the quoted text is that byte, not part of the name.
    other("server id", "01 11 c0 2c", "01 11 09 50 79 6d 6f 64 62 75 73 ff 8d dc",
          "应答 站1 从站ID 9字节 \"Pymodbus.\"");
    other("write file record", "01 15 0d 06 00 04 00 07 00 03 06 af 04 be 10 0d d6 0b",
          "01 15 0d 06 00 04 00 07 00 03 06 af 04 be 10 0d d6 0b",
          "应答 站1 文件4 记录7 = 1711 1214 4109");
    other("mask write", "01 16 00 04 00 f2 00 25 67 ee", "01 16 00 04 00 f2 00 25 67 ee",
          "应答 站1 0004 与00F2 或0025");
    other("read/write registers", "01 17 00 03 00 06 00 0e 00 03 06 00 ff 00 ff 00 ff 46 91",
          "01 17 0c 03 eb 00 85 03 ed 03 ee 03 ef 03 f0 0b 2b",
          "应答 站1 6个寄存器 1003 133 1005 1006 1007 1008");
    other("device identification", "01 2b 0e 01 00 70 77",
          "01 2b 0e 01 83 00 00 03 00 08 50 79 6d 6f 64 62 75 73 01 02 50 4d 02 05 33 2e 30 2e 30 "
          "36 a5",
          "应答 站1 设备识别码 基本 对象00 = \"Pymodbus\" 对象01 = \"PM\" 对象02 = \"3.0.0\"");
    // After the byte count 08 come the status 0000, the event count 0108 = 264, the message count
    // 0121 = 289 and two event bytes, 20 and 00, which are shown undecoded.
    row("comm event log", Sealed("110C"), {Sealed("11 0C 08 00 00 01 08 01 21 20 00")},
        "应答 站17 就绪 事件计数264 报文计数289 事件 20 00");
    row("file records", Sealed("11 14 0E 06 00 04 00 01 00 02 06 00 03 00 09 00 02"),
        {Sealed("11 14 0C 05 06 0D FE 00 20 05 06 33 CD 00 40")},
        "应答 站17 2组文件记录 3582 32，13261 64");
    row("FIFO", Sealed("11 18 04 DE"), {Sealed("11 18 00 06 00 02 01 B8 12 84")},
        "应答 站17 FIFO 2个寄存器 440 4740");
    // 19 coils need 3 data bytes, so the whole reply is 3 + 3 + 2 = 8 bytes and four of them are
    // here. The expected length is worked out from the request for coils as it is for registers.
    row("coils cut", Hex("01 01 00 13 00 13 8c 02"), {Hex("01 01 03 64")},
        "不完整的帧 已收到4/8字节");
}

void TestHistory::answerWords() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, reads);
    QFETCH(QString, words);
    LineDescriber describer;
    // Starts away from 0 and moves 20 ms for each read, which at 9600 baud is far more than a
    // frame may pause. The silences in the expected words follow from this step, so changing it
    // changes them.
    qint64 us = 1000000;
    if (!request.isEmpty())
        describer.describe(Piece(TrafficPiece::Kind::Sent, request, us), 9600);
    TrafficRow last;
    for (const QByteArray& read : reads)
        last = describer.describe(Piece(TrafficPiece::Kind::Received, read, us += 20000), 9600);
    QCOMPARE(last.words, words);
    // The describer makes one row for each read it is given and the row keeps that read's own
    // bytes, even where its words tell of the joined frame. Joining reads into one row is the work
    // of FrameGatherer, tested in readsOfAReplyInOneRow.
    QCOMPARE(last.bytes, reads.back());
}

void TestHistory::wholeAnswer_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    // Whole here means that the bytes begin with a register reply (function 3 or 4 in these rows)
    // of the length it announces, with a right CRC. The station does not matter and bytes behind
    // the frame do no harm, while noise ahead of it does, since the check starts at the first
    // byte.
    QTest::newRow("good") << kAnswer5 << true;
    QTest::newRow("bytes after the frame") << kAnswer5 + Hex("FF") << true;
    QTest::newRow("from another station") << Sealed("070302 0007") << true;
    QTest::newRow("function 4") << Sealed("010402 0007") << true;
    QTest::newRow("bad CRC") << Hex("010304 09C4 0064 B9B8") << false;
    // The frame is complete and its CRC is right, but an exception carries no registers, so it
    // does not count as an answer here.
    QTest::newRow("exception") << Hex("018302C0F1") << false;
    QTest::newRow("noise before") << Hex("FF") + kAnswer5 << false;
    QTest::newRow("shorter than its count") << kAnswer5.first(14) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestHistory::wholeAnswer() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(IsWholeAnswer(bytes), whole);
}

void TestHistory::shortestInterval_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("ms");
    // The interval is the request, the reply and two silences of 3.5 characters. For 8 registers
    // that is 8 + 21 + 7 = 36 characters; at 2400 baud, with 10 bits to a character, one lasts
    // 4.167 ms, which makes 150 ms.
    QTest::newRow("2400, 8 registers") << 2400 << Sealed("010300000008") << 150;
    // 8 + 15 + 7 = 30 characters of 1.042 ms are 31.25 ms and the expected value is 32: a part of
    // a millisecond is rounded up, so the result is never shorter than the line needs.
    QTest::newRow("9600, 5 registers") << 9600 << kRead5 << 32;
    QTest::newRow("19200, 8 registers") << 19200 << Sealed("010300000008") << 19;
    // A single write is answered by its echo, so both ways take 8 bytes: 8 + 8 + 7 = 23 characters
    // of 2.083 ms = 47.9 ms, rounded up to 48.
    QTest::newRow("4800, write") << 4800 << Sealed("FA060A000064") << 48;
    // No reply length can be worked out from two bytes, and 0 then stands for no known interval.
    QTest::newRow("unknown request") << 9600 << Hex("0102") << 0;
}

void TestHistory::shortestInterval() {
    QFETCH(int, baud);
    QFETCH(QByteArray, request);
    QFETCH(int, ms);
    QCOMPARE(ShortestIntervalMs(baud, request), ms);
}

// A request, maybe part of its answer, then the next request after gapMs.
void TestHistory::nextRequestNotes_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("note");
    const QByteArray read8 = Sealed("010300000008");
    const QByteArray answer8 = Sealed("010310 0001000200030004000500060007 0008");
    // The next request comes after 50 ms where the exchange needs 150, so the reply is said to be
    // cut off by it. Whether part of it had arrived makes no difference, as the next row shows
    // with nothing received.
    QTest::newRow("cut at 50 ms") << 2400 << read8 << answer8.first(10) << 50
                                  << "上一应答被本请求截断（2400波特、8个寄存器最短间隔约150 ms）";
    QTest::newRow("nothing by 50 ms")
        << 2400 << read8 << QByteArray() << 50
        << "上一应答被本请求截断（2400波特、8个寄存器最短间隔约150 ms）";
    // A write and its echo need 23 characters of 4.167 ms at 2400 baud, 95.8 ms rounded up to 96;
    // the next request comes after 20.
    QTest::newRow("write cut") << 2400 << Sealed("FA060A000064") << QByteArray() << 20
                               << "上一应答被本请求截断（2400波特、写入最短间隔约96 ms）";
    // 200 ms is more than the 150 the exchange needs, so the request cannot have cut the reply
    // off. The note then tells a station that stayed silent from one that broke off, by whether
    // bytes had come.
    QTest::newRow("no answer") << 2400 << read8 << QByteArray() << 200 << "上一请求无应答";
    QTest::newRow("incomplete") << 2400 << read8 << answer8.first(10) << 200 << "上一应答不完整";
    QTest::newRow("answered") << 2400 << read8 << answer8 << 50 << "";
}

void TestHistory::nextRequestNotes() {
    QFETCH(int, baud);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    QFETCH(int, gapMs);
    QFETCH(QString, note);
    LineDescriber describer;
    // The same request is sent at 0 and again at gapMs, and a reply piece, if there is one, comes
    // in at 1 ms. The note belongs to the second request's row, because only then is it known that
    // the first will get nothing more.
    describer.describe(Piece(TrafficPiece::Kind::Sent, request, 0), baud);
    if (!received.isEmpty())
        describer.describe(Piece(TrafficPiece::Kind::Received, received, 1000), baud);
    const TrafficRow next =
        describer.describe(Piece(TrafficPiece::Kind::Sent, request, gapMs * 1000), baud);
    const QString words = RequestWords(request);
    // A note is added behind the request's own words after a full-width semicolon. With no note
    // the words must be exactly those of RequestWords, so a stray separator would fail the
    // "answered" row.
    QCOMPARE(next.words, note.isEmpty() ? words : words + QStringLiteral("；") + note);
}

// One answer arriving in chunks at 9600 baud (a character is 1042 us, 1.5
// characters 1563 us): the silence is the gap between chunks less the wire
// time of the later chunk.
void TestHistory::framingSilence_data() {
    QTest::addColumn<QList<qint64>>("arrivals"); // us after the request, 5 bytes each
    QTest::addColumn<qint64>("silence");
    QTest::addColumn<bool>("fault");
    QTest::newRow("one chunk") << QList<qint64>{20000} << -1LL << false;
    // Five bytes take 5 × 1042 = 5210 us, the distance between these arrivals, so no silence is
    // left. A single chunk has no gap to measure and gives -1, which is not the same as a measured
    // 0.
    QTest::newRow("back to back") << QList<qint64>{20000, 25210, 30420} << 0LL << false;
    QTest::newRow("1.0 ms gap") << QList<qint64>{20000, 26210, 31420} << 1000LL << false;
    // 33420 - 25210 - 5210 = 3000 us, above the 1563 us of 1.5 characters, so it is a fault. The
    // row above leaves 26210 - 20000 - 5210 = 1000 us and passes.
    QTest::newRow("3.0 ms gap") << QList<qint64>{20000, 25210, 33420} << 3000LL << true;
}

void TestHistory::framingSilence() {
    QFETCH(QList<qint64>, arrivals);
    QFETCH(qint64, silence);
    QFETCH(bool, fault);
    // The reply is cut to the bytes the chunks account for, so three chunks make the whole answer
    // and one makes an incomplete one. The timing is judged either way.
    const QByteArray answer = kAnswer5.first(5 * arrivals.size());
    LineDescriber describer;
    describer.describe(Piece(TrafficPiece::Kind::Sent, kRead5, 0), 9600);
    // The piece is handed over 300 us after its last chunk came in. The checks on firstByteUs and
    // lastByteUs fail if the describer takes this time instead of the arrivals; the two can be
    // compared directly because the request was sent at 0.
    TrafficPiece read = Piece(TrafficPiece::Kind::Received, answer, arrivals.back() + 300);
    for (qint64 at : arrivals)
        read.arrivals.append({at, 5});
    const TrafficRow row = describer.describe(read, 9600);
    QCOMPARE(row.firstByteUs, arrivals.front());
    QCOMPARE(row.lastByteUs, arrivals.back());
    QCOMPARE(row.longestSilenceUs, silence);
    QCOMPARE(row.framingFault, fault);
    QCOMPARE(row.words.endsWith(QStringLiteral("（RTU帧错误）")), fault);
}

// The reads of one answer at 9600 baud (a character 1042 us, 3.5 of them
// 3647 us), then the next request or nothing more: the rows they make.
void TestHistory::readsOfAReplyInOneRow_data() {
    QTest::addColumn<QByteArray>("line");     // what comes in, cut into the reads
    QTest::addColumn<QList<int>>("counts");   // bytes of each read
    QTest::addColumn<QList<qint64>>("gaps");  // silence before each read, us
    QTest::addColumn<bool>("nextRequest");    // else nothing more comes
    QTest::addColumn<QStringList>("words");   // of the received rows
    QTest::addColumn<QList<int>>("rowBytes"); // bytes of each received row
    const QString answer = QStringLiteral("应答 站1 5个寄存器 2500 100 30 0 9600");
    const auto row = [](const char* name, const QList<int>& counts, const QList<qint64>& gaps,
                        bool next, const QStringList& words, const QList<int>& bytes,
                        const QByteArray& line = kAnswer5 + Hex("0000")) {
        QTest::newRow(name) << line << counts << gaps << next << words << bytes;
    };
    row("whole in one read", {15}, {20000}, false, {answer}, {15});
    // Fifteen reads of one byte with no silence between them are one frame and one row. Without
    // the joining, a port that hands over single bytes would fill the log with incomplete frames.
    row("paced, a byte a read", QList<int>(15, 1), QList<qint64>(15, 0), false,
        {answer + "；分15次读到"}, {15});
    row("chunks back to back", {4, 4, 4, 3}, {20000, 0, 0, 0}, true, {answer + "；分4次读到"},
        {15});
    // 2084 us lies between the two limits: over the 1563 us a frame may pause, so it is marked as
    // a fault, but under the 3647 us that end a frame, so both reads stay in one row.
    row("two characters of silence", {6, 9}, {20000, 2084}, false,
        {answer + "；分2次读到；帧内静默2.1 ms，超过1.5字符1.6 ms（RTU帧错误）"}, {15});
    // 5000 us is over the 3647 us that end a frame, so the first six bytes get a row of their own.
    // The rest still completes the reply, and the second row's words describe the whole answer
    // although it holds only the last nine bytes.
    row("silence broken", {6, 9}, {20000, 5000}, false,
        {"不完整的帧 已收到6/15字节",
         answer + "；分2次读到；帧内静默5.0 ms，超过1.5字符1.6 ms（RTU帧错误）"},
        {6, 9});
    row("short, then nothing", {3, 3, 3}, {20000, 0, 0}, false, {"不完整的帧 已收到9/15字节"}, {9});
    row("short, then the next request", {3, 3, 3}, {20000, 0, 0}, true,
        {"不完整的帧 已收到9/15字节"}, {9});
    // A complete answer is not held back for what might follow, so the two bytes after it make a
    // second row even with no silence between them.
    row("answer, then more", {15, 2}, {20000, 0}, false, {answer, "无人请求的字节"}, {15, 2});
    row("noise in a read of its own", {3, 15}, {20000, 0}, false,
        {"噪声3字节 + " + answer + "；分2次读到"}, {18}, Hex("0E3533") + kAnswer5);
    // The silence lets the three bytes go as a row before the answer arrives, and taken alone they
    // are read as a reply with function 35. Once the answer is in, the same bytes are recognised
    // as noise ahead of it. The row above has no such silence and gives one row of 18 bytes.
    row("noise, then silence", {3, 15}, {20000, 5000}, false,
        {"无法识别的应答 功能码35",
         "噪声3字节 + " + answer + "；分2次读到；帧内静默5.0 ms，超过1.5字符1.6 ms（RTU帧错误）"},
        {3, 15}, Hex("0E3533") + kAnswer5);
}

void TestHistory::readsOfAReplyInOneRow() {
    QFETCH(QByteArray, line);
    QFETCH(QList<int>, counts);
    QFETCH(QList<qint64>, gaps);
    QFETCH(bool, nextRequest);
    QFETCH(QStringList, words);
    QFETCH(QList<int>, rowBytes);
    // The times below are built with the same CharacterMicros the code under test has, so rounding
    // of the character time cannot produce a false silence.
    const qint64 charUs = CharacterMicros(9600);
    FrameGatherer gatherer;
    QList<TrafficRow> rows = gatherer.take(Piece(TrafficPiece::Kind::Sent, kRead5, 0), 9600);
    qint64 us = 0;
    qsizetype sent = 0;
    for (qsizetype i = 0; i < counts.size(); ++i) {
        // A read is handed over as its last byte comes in.
        us += gaps[i] + counts[i] * charUs;
        const QByteArray bytes = line.sliced(sent, counts[i]);
        sent += counts[i];
        rows += gatherer.take(Piece(TrafficPiece::Kind::Received, bytes, us), 9600);
    }
    // There are two ways for a held reply to end. The next request pushes it out, and then that
    // request's row comes last and is taken off before the comparison; or nothing follows, and the
    // test releases it as the log's timer would after the frame gap.
    if (nextRequest) {
        rows += gatherer.take(Piece(TrafficPiece::Kind::Sent, kRead5, us + 100000), 9600);
        QCOMPARE(rows.last().kind, TrafficPiece::Kind::Sent);
        rows.removeLast();
    } else if (gatherer.heldUntilUs() >= 0) {
        // The gatherer runs no clock itself: it names the moment, 3.5 characters after the last
        // read, until which the rest may still come. -1 means that nothing is held.
        QCOMPARE(gatherer.heldUntilUs(), us + FrameGapMicros(9600));
        rows << *gatherer.release();
    }
    QCOMPARE(gatherer.heldUntilUs(), -1);
    rows.removeFirst(); // the request
    QStringList got;
    QList<int> gotBytes;
    QByteArray received;
    for (const TrafficRow& row : rows) {
        got << row.words;
        gotBytes << static_cast<int>(row.byteCount);
        received += row.bytes;
    }
    QCOMPARE(got, words);
    QCOMPARE(gotBytes, rowBytes);
    // Joined or split, the rows must return the bytes in their order with none lost or repeated.
    QCOMPARE(received, line.first(sent));
    // Times from the request to the first and the last byte of the frame.
    QCOMPARE(rows.first().firstByteUs, gaps[0] + counts[0] * charUs);
    // With several rows the first one ends before the last read does, so its last byte can be
    // compared with us only when there is one row.
    if (words.size() == 1)
        QCOMPARE(rows.first().lastByteUs, us);
    // The request was written at 0 and is the row before this one, so the time since the last row
    // and the time from request to last byte are the same figure.
    QCOMPARE(rows.first().sinceLastUs, rows.first().lastByteUs);
}

// The silence before each request, as the line measured it or as the log
// works it out at 9600 baud (a character 1042 us): from the last byte that
// came in, or from the end of the request before on the wire.
void TestHistory::silenceBeforeRequest_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("silences"); // of the requests, as the log shows them
    const QByteArray broadcast = Sealed("000600000064");
    QTest::newRow("the first") << QList<Step>{Ask(kRead5, 0)} << QStringList{""};
    QTest::newRow("measured by the line")
        << QList<Step>{Ask(kRead5, 0, -1, 12345)} << QStringList{"12.3"};
    // 50000 - 20000 = 30000 us. The time a reply is handed over counts as its last byte's arrival,
    // so none of its own wire time is taken off, unlike for a request, whose time is when it began
    // to be written.
    QTest::newRow("after an answer")
        << QList<Step>{Ask(kRead5, 0), Came(kAnswer5, 20000), Ask(kRead5, 50000)}
        << QStringList{"", "30.0"};
    // The first request occupies the line for 8336 us after it is written, so 100000 - 8336 =
    // 91664 us remain, shown as 91.7. After the broadcast below it is 20000 - 8336 = 11664 us,
    // shown as 11.7.
    QTest::newRow("after a request unanswered")
        << QList<Step>{Ask(kRead5, 0), Ask(kRead5, 100000)} << QStringList{"", "91.7"};
    QTest::newRow("after a broadcast")
        << QList<Step>{Ask(broadcast, 0), Ask(kRead5, 20000)} << QStringList{"", "11.7"};
    // The second request is written 2 ms after the first, which needs 8.3 ms to go out. The
    // difference would be negative and is shown as 0.0.
    QTest::newRow("while the last is going out")
        << QList<Step>{Ask(kRead5, 0), Ask(kRead5, 2000)} << QStringList{"", "0.0"};
    QTest::newRow("the line's word over the log's")
        << QList<Step>{Ask(kRead5, 0), Came(kAnswer5, 20000), Ask(kRead5, 50000, -1, 29000)}
        << QStringList{"", "29.0"};
}

void TestHistory::silenceBeforeRequest() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, silences);
    QStringList got;
    for (const TrafficRow& row : RowsOf(steps)) {
        // Column 8 is the silence before a request. On received rows it has to stay empty, or a
        // reader of the log would take a reply's delay for a silence between frames.
        if (row.kind == TrafficPiece::Kind::Sent)
            got << TrafficField(row, 8);
        else
            QCOMPARE(TrafficField(row, 8), QString());
    }
    QCOMPARE(got, silences);
}

// Requests and replies at 9600 baud (3.5 characters 3.6 ms, 1.5 of them
// 1.6 ms): each row's words, and what the statistics count of them.
void TestHistory::whoseReplyItIs_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("counts"); // figure=count, of StatisticsJson
    const QString q1 = RequestWords(kRead5);
    const QByteArray read2 = Sealed("020300000005");
    const QString q2 = RequestWords(read2);
    const QByteArray read250 = Sealed("FA0300000005");
    const QByteArray one250 = Sealed("FA0300000001");
    const QByteArray broadcast = Sealed("000600000064");
    const QString a1 = QStringLiteral("应答 站1 5个寄存器 2500 100 30 0 9600");
    const QByteArray answer2 = Sealed("02030A09C40064001E00002580");
    const QString a2 = QStringLiteral("应答 站2 5个寄存器 2500 100 30 0 9600");
    const QString from2 = QStringLiteral("应答来自站2，不是请求的站1");
    const QString none = QStringLiteral("；上一请求无应答");
    const QString unfinished = QStringLiteral("；上一应答不完整");
    const QString six = QStringLiteral("不完整的帧 已收到6/15字节");
    const auto row = [](const char* name, const QList<Step>& steps, const QStringList& words,
                        const char* counts) { QTest::newRow(name) << steps << words << counts; };
    // Replies from another station, and the service station's.
    row("another station answers", {Ask(kRead5, 0), Came(answer2, 20000), Ask(kRead5, 200000)},
        {q1, from2, q1}, "answers=0 other_station=1 no_answer=0");
    // A reply from the wrong station does not use up the request: the right station's answer 40 ms
    // later still counts as its answer.
    row("then the right one", {Ask(kRead5, 0), Came(answer2, 20000), Came(kAnswer5, 60000)},
        {q1, from2, a1}, "answers=1 other_station=1");
    row("its exception", {Ask(kRead5, 0), Came(Sealed("028302"), 20000)}, {q1, from2},
        "exceptions=0 other_station=1");
    row("noise before it", {Ask(kRead5, 0), Came(Hex("FF") + answer2, 20000)},
        {q1, "噪声1字节 + " + from2}, "other_station=1 unknown=0");
    // A request to station 250 is answered by whichever station is there, under its own number, so
    // station 1 is no stranger here.
    row("250 takes any station", {Ask(read250, 0), Came(kAnswer5, 20000)},
        {RequestWords(read250), a1}, "answers=1 other_station=0");
    // A broadcast awaits nothing.
    row("broadcast", {Ask(broadcast, 0), Ask(kRead5, 100000)}, {RequestWords(broadcast), q1},
        "no_answer=0 requests=2");
    row("bytes after a broadcast", {Ask(broadcast, 0), Came(broadcast, 20000)},
        {RequestWords(broadcast), "无人请求的字节"}, "answers=0 unknown=1");
    // Replies after their request's wait.
    row("within the wait", {Ask(kRead5, 0, 100000), Came(kAnswer5, 30000)}, {q1, a1},
        "answers=1 late=0");
    // The wait given with the request is 100 ms and the answer comes at 150. It still gets its
    // full words, but counts as late and not as an answer.
    row("after the wait", {Ask(kRead5, 0, 100000), Came(kAnswer5, 150000)},
        {q1, "迟到的应答；" + a1}, "answers=0 late=1");
    // At 150 ms the request to station 2 is the one pending, yet the reply carries station 1 and
    // fits the request before it, whose wait ended at 100 ms. It is credited to that one, and the
    // pending request still gets its own answer at 200 ms.
    row("the previous request's, late",
        {Ask(kRead5, 0, 100000), Ask(read2, 120000, 100000), Came(kAnswer5, 150000),
         Came(answer2, 200000)},
        {q1, q2 + none, "迟到的应答，属于上一请求；" + a1, a2},
        "answers=1 late=1 other_station=0 no_answer=1");
    // Station 250 accepts any station, so the address cannot settle it here. The length does: one
    // register was asked for and five came, which fits the earlier request.
    row("the previous request's, not what 250 asked",
        {Ask(kRead5, 0, 100000), Ask(one250, 120000, 100000), Came(kAnswer5, 150000)},
        {q1, RequestWords(one250) + none, "迟到的应答，属于上一请求；" + a1}, "answers=0 late=1");
    // The first six bytes were logged as incomplete before the next request went out, and the rest
    // is still joined to them afterwards. The silence is 160000 - 90000 - 9378 = 60622 us, shown
    // as 60.6 ms.
    row("begun before the next request, ended late",
        {Ask(kRead5, 0, 100000), Came(kAnswer5.first(6), 90000), Ask(read2, 120000, 100000),
         Came(kAnswer5.sliced(6), 160000)},
        {q1, six, q2 + unfinished,
         "迟到的应答，属于上一请求；" + a1 +
             "；分2次读到；帧内静默60.6 ms，超过1.5字符1.6 ms（RTU帧错误）"},
        "answers=0 late=1 incomplete=1 unknown=0");
    // Requests sent into a reply.
    row("just after the reply",
        {Ask(kRead5, 0), Came(kAnswer5, 20000), Ask(kRead5, 21000), Came(kAnswer5, 41000)},
        {q1, a1, q1 + "；应答未完即发送（线路静默1.0 ms，不足3.5字符3.6 ms）", a1},
        "answers=2 sent_into_reply=1");
    // 23700 - 20000 = 3700 us, just above the 3647 us needed, so this pins the limit from its
    // other side.
    row("3.5 characters after it", {Ask(kRead5, 0), Came(kAnswer5, 20000), Ask(kRead5, 23700)},
        {q1, a1, q1}, "sent_into_reply=0");
    // By the log's own times the silence would be 1000 us, but the line measured 4000 and its
    // value is the one judged.
    row("the line kept the silence",
        {Ask(kRead5, 0), Came(kAnswer5, 20000), Ask(kRead5, 21000, -1, 4000)}, {q1, a1, q1},
        "sent_into_reply=0");
    // The nine bytes arrive whole at 49378 and need 9378 us on the wire, so they began at 40000,
    // as the request was only starting out. They cannot be a reply to it and are joined to the six
    // bytes from before, with 20000 us of silence in between.
    row("its rest right after the request",
        {Ask(kRead5, 0), Came(kAnswer5.first(6), 20000), Ask(kRead5, 40000),
         Came(kAnswer5.sliced(6), 49378)},
        {q1, six, q1 + unfinished,
         "应答未完即发送：上一请求的应答；" + a1 +
             "；分2次读到；帧内静默20.0 ms，超过1.5字符1.6 ms（RTU帧错误）"},
        "answers=0 sent_into_reply=1 incomplete=1");
    // The answer is handed over 300 us after the request, too soon for its 15 characters at 9600
    // baud. It is a complete answer to the request that is pending, so it is accepted and not
    // joined to the six bytes before it.
    row("a whole answer right after the request (no wire times)",
        {Ask(kRead5, 0), Came(kAnswer5.first(6), 20000), Ask(kRead5, 40000), Came(kAnswer5, 40300)},
        {q1, six, q1 + unfinished, a1}, "answers=1 sent_into_reply=0 incomplete=1");
}

void TestHistory::whoseReplyItIs() {
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, words);
    QFETCH(QString, counts);
    const QList<TrafficRow> rows = RowsOf(steps);
    QStringList got;
    BusStatistics stats;
    for (const TrafficRow& row : rows) {
        got << row.words;
        stats.add(row);
    }
    QCOMPARE(got, words);
    // Only the figures named in the row are compared. The check that the name exists matters,
    // because a missing figure would read as 0 and agree with an expected 0.
    const QJsonObject figures = StatisticsJson(stats.total());
    for (const QString& pair : counts.split(u' ')) {
        const QStringList kv = pair.split(u'=');
        QVERIFY2(figures.contains(kv[0]), qPrintable(kv[0]));
        QCOMPARE(figures[kv[0]].toInt(), kv[1].toInt());
    }
}

// A run with every new kind, saved and read again: the same fields, the
// same figures, and the report `stats` prints names them.
void TestHistory::newKindsSurviveASavedLog_data() {
    QTest::addColumn<bool>("csv");
    QTest::newRow("text") << false;
    QTest::newRow("csv") << true;
}

void TestHistory::newKindsSurviveASavedLog() {
    QFETCH(bool, csv);
    // Microseconds since the epoch, so the rows have real dates that a saved log can carry. The
    // times are whole milliseconds and the silences whole tenths, the finest the time columns
    // show, so nothing is rounded on the way out and back.
    const qint64 t = 1798707153000000;
    const QByteArray answer2 = Sealed("02030A09C40064001E00002580");
    const QList<TrafficRow> rows = RowsOf({
        Ask(kRead5, t, 100000, 5000),
        Came(answer2, t + 20000), // another station
        Ask(kRead5, t + 200000, 100000, 180000),
        Came(kAnswer5, t + 350000),      // late
        Ask(kRead5, t + 351000, 100000), // into the reply
        Came(kAnswer5, t + 371000),
    });
    TrafficRing ring;
    BusStatistics live;
    for (const TrafficRow& row : rows) {
        live.add(row);
        ring.append(row);
    }
    const BusCounts& c = live.total();
    QCOMPARE(c.otherStation, 1);
    QCOMPARE(c.late, 1);
    QCOMPARE(c.intoReply, 1);
    QCOMPARE(c.answers, 1);
    QCOMPARE(live.lastFault(), QStringLiteral("应答未完即发送"));

    const QStringList header =
        HeaderLines({QStringLiteral("kt5830-tool 1.0"), QStringLiteral("COM1"),
                     QStringLiteral("9600,N,8,1"), t / 1000},
                    QStringLiteral("通信记录"));
    const QString text = csv ? TrafficCsv(ring, header) : TrafficText(ring, header);
    const SavedLogRead read = ReadSavedLog(TextFileBytes(text), QDate());
    QCOMPARE(read.error, QString());
    QCOMPARE(read.log.skipped, 0);
    QCOMPARE(read.log.rows.size(), ring.size());
    for (qsizetype i = 0; i < ring.size(); ++i)
        QCOMPARE(TrafficFields(read.log.rows[i]), TrafficFields(ring.at(i)));
    // The first and third rows' silences were given by the line; the fifth was worked out from the
    // log, 351000 - 350000 = 1000 us. After reading back they must be the same numbers, since the
    // sent-into-reply judgement depends on them.
    QCOMPARE(read.log.rows[0].silenceUs, 5000);
    QCOMPARE(read.log.rows[2].silenceUs, 180000);
    QCOMPARE(read.log.rows[4].silenceUs, 1000);
    BusStatistics again;
    for (const TrafficRow& row : read.log.rows)
        again.add(row);
    // The figures are rebuilt from the rows that were read, with no describer involved, so what
    // the statistics count has to survive in the saved columns.
    QCOMPARE(StatisticsJson(again.total()), StatisticsJson(c));
    QCOMPARE(again.lastFault(), live.lastFault());

    const QStringList report = SavedLogReport(read.log, false).split(u'\n');
    // The shares are of requests: one of each kind in three requests is 33.3%.
    for (const char* line :
         {"应答来自他站　1　33.3%", "迟到的应答　1　33.3%", "应答未完即发送　1　33.3%"})
        QVERIFY2(report.contains(QString::fromUtf8(line)), line);
    const QJsonObject json =
        QJsonDocument::fromJson(SavedLogReport(read.log, true).toUtf8()).object();
    const QJsonObject whole = json[QStringLiteral("whole")].toObject();
    QCOMPARE(whole[QStringLiteral("other_station")].toInt(), 1);
    QCOMPARE(whole[QStringLiteral("late")].toInt(), 1);
    QCOMPARE(whole[QStringLiteral("sent_into_reply")].toInt(), 1);
    QCOMPARE(StatisticsLine(c).contains(QStringLiteral("应答来自他站 1（33.3%）")), true);
}

// A CSV saved before requests showed the silence before them: eight
// columns under the old names; its rows open, their silence unknown.
void TestHistory::logOfAnOlderVersionOpens() {
    // The header line names eight columns, so the reader has to accept a file without the ninth.
    const QByteArray old = QByteArray(Utf8Bom) +
                           "# kt5830-tool 1.0 通信记录\r\n"
                           "时间,间隔(ms),方向,字节,含义,首字节(ms),末字节(ms),帧内最长静默(ms)\r\n"
                           "2026-12-31 12:16:30.710,,发送,01 03 00 00 00 05 85 C9,"
                           "读保持寄存器 站1 起始0 数量5,,,\r\n"
                           "2026-12-31 12:16:30.752,42.0,接收,01 03 0A 09 C4 00 64 00 1E 00 00 "
                           "25 80 00 A8,应答 站1 5个寄存器 2500 100 30 0 9600,28.0,42.0,1.1\r\n";
    const SavedLogRead read = ReadSavedLog(old, QDate());
    QCOMPARE(read.error, QString());
    QVERIFY(read.log.csv);
    QCOMPARE(read.log.skipped, 0);
    QCOMPARE(read.log.rows.size(), 2);
    // -1 keeps an unknown silence apart from a measured 0.0, and the column is shown empty.
    QCOMPARE(read.log.rows[0].silenceUs, -1);
    QCOMPARE(TrafficField(read.log.rows[0], 8), QString());
    // 1.1 in the file is milliseconds, back to 1100 us in the row.
    QCOMPARE(read.log.rows[1].longestSilenceUs, 1100);
    BusStatistics stats;
    for (const TrafficRow& row : read.log.rows)
        stats.add(row);
    QCOMPARE(stats.total().answers, 1);
}

// Requests to any station, replies whole, cut, late or from another
// station, noise, at random times: every row has its words, every byte that
// came in is in the rows once, and the answers counted are the rows that
// are answers, no more than the requests.
void TestHistory::anyPiecesInAnyOrder() {
    const QByteArrayList requests{kRead5, Sealed("020300000005"), Sealed("FA0300000001"),
                                  Sealed("000600000064"), Sealed("010600000064")};
    const QByteArrayList replies{kAnswer5,
                                 Sealed("02030A09C40064001E00002580"),
                                 Sealed("0103020001"),
                                 Sealed("010600000064"),
                                 Sealed("028302"),
                                 Hex("FF00")};
    // A fixed seed makes the run the same each time, so a failure can be repeated.
    QRandomGenerator random(5830);
    QList<Step> steps;
    qint64 us = 0;
    for (int i = 0; i < 3000; ++i) {
        us += random.bounded(20000);
        if (random.bounded(3) == 0) {
            steps << Ask(requests[random.bounded(requests.size())], us,
                         random.bounded(2) ? -1 : random.bounded(60000),
                         random.bounded(2) ? -1 : random.bounded(20000));
            continue;
        }
        QByteArray bytes = replies[random.bounded(replies.size())];
        // A third of the replies start at a random place inside the frame, and then between one
        // byte and the rest is taken. from is below the size, so at least one byte is left and
        // sliced() stays in range.
        const qsizetype from = random.bounded(3) == 0 ? random.bounded(bytes.size()) : 0;
        bytes = bytes.sliced(from, 1 + random.bounded(bytes.size() - from));
        steps << Came(bytes, us);
    }
    QByteArray in;
    for (const Step& step : steps)
        if (step.kind == TrafficPiece::Kind::Received)
            in += step.bytes;
    QByteArray logged;
    BusStatistics stats;
    qsizetype answers = 0;
    for (const TrafficRow& row : RowsOf(steps)) {
        QVERIFY(!row.words.isEmpty());
        stats.add(row);
        if (row.kind == TrafficPiece::Kind::Sent)
            continue;
        logged += row.bytes;
        answers += IsAnswerRow(row);
    }
    // Compares content and order, not just length: a byte lost while a row is held, or logged
    // again when reads are joined, shows up here.
    QCOMPARE(logged, in);
    QCOMPARE(stats.total().answers, answers);
    QVERIFY(answers > 0 && answers <= stats.total().requests);
    // Guards the test itself: if a changed seed or changed times no longer produced these kinds,
    // the checks above would pass without having tried them.
    QVERIFY(stats.total().late > 0 && stats.total().otherStation > 0 &&
            stats.total().intoReply > 0);
}

void TestHistory::ringDropsOldest() {
    TrafficRing ring(3);
    for (int i = 0; i < 5; ++i) {
        TrafficRow row;
        row.words = QString::number(i);
        // append() tells whether it pushed out an old row: false for the first three, true for the
        // fourth and fifth.
        QCOMPARE(ring.append(row), i >= 3);
    }
    QCOMPARE(ring.size(), 3);
    QCOMPARE(ring.dropped(), 2);
    QCOMPARE(ring.at(0).words, QStringLiteral("2"));
    QCOMPARE(ring.at(2).words, QStringLiteral("4"));
    // The count of lost rows heads the exported text, so a reader can see that the log does not
    // begin at its start. clear() below sets the count back to 0 together with the rows.
    QVERIFY(TrafficText(ring).startsWith(QStringLiteral("（最早的2行已丢弃）\n")));
    ring.clear();
    QCOMPARE(ring.size(), 0);
    QCOMPARE(ring.dropped(), 0);
    QVERIFY(TrafficRing().capacity() >= 100000);
}

void TestHistory::csvParsesBack() {
    // Room for two rows and four appended, so both requests are dropped and the export has to
    // carry the note about it.
    TrafficRing ring(2);
    LineDescriber describer;
    ring.append(describer.describe(Piece(TrafficPiece::Kind::Sent, kRead5, 5000000), 9600));
    ring.append(describer.describe(Piece(TrafficPiece::Kind::Sent, kRead5, 5050000), 9600));
    TrafficPiece read = Piece(TrafficPiece::Kind::Received, kAnswer5, 5070000);
    read.arrivals = {{5068000, 15}};
    ring.append(describer.describe(read, 9600));
    TrafficRow odd;
    // A comma, quotes and a line break are the characters that force quoting in CSV; the whole
    // field has to come back unchanged as rows[3][4].
    odd.words = QStringLiteral("逗号, \"引号\"\n换行");
    ring.append(odd);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QCOMPARE(SaveText(path, TrafficCsv(ring)), QString());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith(Utf8Bom));
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes.sliced(3)));
    // The column names, the note on the dropped rows and the two rows left. The note is a record
    // of a single field, so a program that reads the file must not expect the same number of
    // columns throughout.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], TrafficColumns());
    QCOMPARE(rows[1], QStringList{QStringLiteral("（最早的2行已丢弃）")});
    QCOMPARE(rows[2], TrafficFields(ring.at(0)));
    // 5070000 - 5050000 = 20.0 ms since the row before. The first byte's time, 18.0 in column 5,
    // comes from the arrival at 5068000, not from the moment the read was handed over.
    QCOMPARE(rows[2][1], QStringLiteral("20.0"));
    QCOMPARE(rows[2][2], QStringLiteral("接收"));
    QCOMPARE(rows[2][3], QStringLiteral("01 03 0A 09 C4 00 64 00 1E 00 00 25 80 ") +
                             QString::fromLatin1(kAnswer5.sliced(13).toHex(' ').toUpper()));
    QCOMPARE(rows[2][4], QStringLiteral("应答 站1 5个寄存器 2500 100 30 0 9600"));
    QCOMPARE(rows[2][5], QStringLiteral("18.0"));
    QCOMPARE(rows[3][4], odd.words);

    // Saving into a folder that does not exist has to return a reason, and SaveText's empty string
    // stands for success.
    QCOMPARE(SaveText(dir.filePath(QStringLiteral("none/log.csv")), QString()).isEmpty(), false);
}

// Saving onto something that is not a regular file (a pipe here; a device
// such as /dev/full for a user who may write it) writes into it: it must not
// be replaced by a regular file of the text.
void TestHistory::saveLeavesASpecialFileInPlace() {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("fifo")).toLocal8Bit();
    QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    // The reader has to be open before the save, since a pipe that nobody reads is refused, as
    // targetsThatCannotTakeAFile shows.
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QCOMPARE(SaveText(QString::fromLocal8Bit(path), QStringLiteral("行")), QString());
    struct stat after {};
    QVERIFY(::stat(path.constData(), &after) == 0);
    // Checked after the save because a save that writes a new file and renames it over the path
    // would succeed and leave a regular file here.
    QVERIFY(S_ISFIFO(after.st_mode));
    char got[16] = {};
    QCOMPARE(::read(reader, got, sizeof got), ssize_t(6)); // the byte order mark and 行
    ::close(reader);
}

void TestHistory::recorderParsesBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("readings.csv"));
    ReadingsRecorder recorder;
    const FileOrigin origin{QStringLiteral("kt5830-tool 9.8.7"), QStringLiteral("COM3"),
                            QStringLiteral("2400,N,8,1"), 1798707150000};
    QVERIFY(recorder.start(path, origin));
    std::optional<Reading> r = ReadingOf(kAnswer5, kRead5, 1798707153123);
    QVERIFY(r);
    r->boxTexts = QStringList{"25.00", "100", "30", "0", "9600"};
    QVERIFY(recorder.record(*r));
    // FFFF and 8001 come back as 65535 and 32769 in the raw columns: the registers are recorded
    // unsigned, whatever the texts of the boxes say.
    std::optional<Reading> r2 = ReadingOf(Sealed("010304FFFF8001"), Sealed("010300020002"), 0);
    QVERIFY(r2);
    r2->boxTexts = QStringList{"25.00", "100", "0", "-32767", "9600"};
    QVERIFY(recorder.record(*r2));
    // An exception holds no registers, so there is no reading to record.
    QVERIFY(!ReadingOf(Hex("018302C0F1"), kRead5, 0));

    // The file holds every row already, without stopping the recorder; each
    // line ends in CRLF, as spreadsheets expect.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith(Utf8Bom));
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(bytes.sliced(3)));
    // Three header lines, the column names and two readings.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows[0], QStringList{QStringLiteral("# kt5830-tool 9.8.7 数据记录")});
    QCOMPARE(rows[1], QStringList{QStringLiteral("# 端口：COM3 2400,N,8,1")});
    // Only the first 19 characters are compared, the date and the time to the second.
    QVERIFY2(
        rows[2][0].startsWith(QStringLiteral("# 开始：") + LocalTimeText(origin.startMs).left(19)),
        qPrintable(rows[2][0]));
    QCOMPARE(rows[3], ReadingColumns());
    const QStringList first = rows[4];
    // Local time as a spreadsheet reads a date and time, the offset beside it.
    const QDateTime local =
        QDateTime::fromString(first[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY2(local.isValid(), qPrintable(first[0]));
    QCOMPARE(local.timeSpec(), Qt::LocalTime);
    QCOMPARE(local.toMSecsSinceEpoch(), 1798707153123);
    QCOMPARE(first[1], UtcOffsetText(1798707153123));
    const int offset = local.offsetFromUtc() / 60;
    QCOMPARE(first[1], QStringLiteral("%1%2:%3")
                           .arg(offset < 0 ? "-" : "+")
                           .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                           .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0')));
    // Columns 2 to 4 are station, start and count, and the register values begin at column 5. The
    // texts shown in the boxes begin at 13, behind the columns kept for register values.
    QCOMPARE(first.mid(2, 8), (QStringList{"1", "0", "5", "2500", "100", "30", "0", "9600"}));
    QCOMPARE(first.mid(13), (QStringList{"25.00", "100", "30", "0", "9600"}));
    QCOMPARE(rows[5].mid(2, 6), (QStringList{"1", "2", "2", "65535", "32769", ""}));

    // A second recording into the same file appends after a run mark and
    // the new run's header, without a second byte order mark or column row.
    recorder.stop();
    QVERIFY(recorder.start(path, origin));
    QVERIFY(recorder.record(*r));
    file.seek(0);
    const QByteArray again = file.readAll();
    QCOMPARE(again.count(Utf8Bom), 1);
    const QList<QStringList> more = ParseCsv(QString::fromUtf8(again.sliced(3)));
    // 6 lines from the first run, the run mark, three header lines and one reading make 11. The
    // last one equals the first run's first reading, as the same reading was recorded.
    QCOMPARE(more.size(), 11);
    QCOMPARE(more[6], QStringList{QStringLiteral("# ——— 新的运行 ———")});
    QCOMPARE(more[7], rows[0]);
    QCOMPARE(more[10], first);
}

void TestHistory::recorderReportsFailureOnce() {
    ReadingsRecorder recorder;
    // Starting fails at once when the folder does not exist, and the recorder must not consider
    // itself recording after that.
    QVERIFY(!recorder.start(QStringLiteral("/nonexistent-dir/readings.csv")));
    QVERIFY(!recorder.error().isEmpty());
    QVERIFY(!recorder.recording());

    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to fail writes");
    AppendFile full;
    // Every write to /dev/full fails for want of space, while opening it succeeds. open() writes
    // the header straight away, so the failure shows there and not at the first row, and the file
    // does not stay open.
    QVERIFY(!full.open(QStringLiteral("/dev/full"), {QStringLiteral("header")}));
    QVERIFY(full.error().contains(QStringLiteral("/dev/full")));
    QVERIFY(!full.isOpen());
    QVERIFY(!full.append(QStringLiteral("row")));
}

// A line at 9600 baud with one fault of each kind: what the statistics count.
static TrafficRing FaultyRun(qint64 startUs) {
    TrafficRing ring;
    LineDescriber d;
    qint64 t = startUs;
    const auto send = [&] {
        // The lambdas read t by reference, so advancing t between exchanges moves the requests and
        // the replies that are timed from them.
        ring.append(d.describe(Piece(TrafficPiece::Kind::Sent, kRead5, t), 9600));
    };
    const auto receive = [&](const QByteArray& bytes, qint64 afterUs) {
        ring.append(d.describe(Piece(TrafficPiece::Kind::Received, bytes, t + afterUs), 9600));
    };
    for (int i = 0; i < 3; ++i) { // three answers of 20, 22 and 30 ms
        send();
        receive(kAnswer5, 20000 + (i == 1 ? 2000 : i == 2 ? 10000 : 0));
        t += 100000;
    }
    send(); // no answer
    t += 100000;
    send(); // a bad CRC
    QByteArray bad = kAnswer5;
    // Flipping bits of the last byte spoils the CRC and nothing else: the length stays right, so
    // the frame is counted as a bad CRC and not as incomplete.
    bad[bad.size() - 1] = static_cast<char>(bad.back() ^ 0x55);
    receive(bad, 21000);
    t += 100000;
    send(); // exception 02
    receive(Sealed("018302"), 9000);
    t += 100000;
    // Four bytes come after 4 ms and the next request 1 ms later. At 9600 baud the exchange needs
    // 32 ms, so the missing rest counts as cut short and not as an incomplete reply.
    send(); // cut short: the next request comes after 5 ms
    receive(kAnswer5.first(4), 4000);
    t += 5000;
    send(); // noise before a good answer, arriving in two chunks with a 5 ms gap inside
    TrafficPiece split = Piece(TrafficPiece::Kind::Received, Hex("FF") + kAnswer5, t + 40000);
    // The second chunk's 8 bytes take 8336 us, so the 20 ms between the arrivals leave 11664 us of
    // silence inside the frame. That is one gap fault, while the answer itself still counts.
    split.arrivals = {{t + 20000, 8}, {t + 40000, 8}};
    ring.append(d.describe(split, 9600));
    t += 100000;
    // This request never reached the line. It is logged with its reason and counted as not sent,
    // but it is not one of the requests.
    ring.append(d.describeNotSent(kRead5, QStringLiteral("端口未打开"), t / 1000, t));
    t += 100000;
    send(); // the last request is still awaited: counted, not judged
    return ring;
}

void TestHistory::statisticsCountFaults() {
    const TrafficRing ring = FaultyRun(1798707153000000);
    BusStatistics stats;
    for (qsizetype i = 0; i < ring.size(); ++i)
        stats.add(ring.at(i));
    const BusCounts& c = stats.total();
    // Three answered, one unanswered, one with a bad CRC, one exception, one cut short, one with
    // noise and the last one still awaited: 9. The unsent one is left out.
    QCOMPARE(c.requests, 9);
    QCOMPARE(c.answers, 4);
    QCOMPARE(c.noAnswer, 1);
    QCOMPARE(c.badCrc, 1);
    QCOMPARE(c.exceptions, (std::map<int, qint64>{{2, 1}}));
    QCOMPARE(c.cutShort, 1);
    QCOMPARE(c.gapFaults, 1);
    QCOMPARE(c.notSent, 1);
    QCOMPARE(c.incomplete, 0);
    const ResponseFigures r = FiguresOf(c);
    // The bad CRC at 21 ms is left out of the response times, and so is the part of a reply that
    // was cut short. The noisy answer counts 40 ms, up to its last byte.
    QCOMPARE(r.count, 5);     // four answers and the exception
    QCOMPARE(r.median, 22.0); // of 9, 20, 22, 30, 40
    QCOMPARE(r.max, 40.0);
    QCOMPARE(r.p95, 40.0);
    // The 9 ms exception falls into the second class, and 20, 22, 30 and 40 ms fall into the
    // fourth.
    QCOMPARE(r.histogram, (QList<qint64>{0, 1, 0, 4, 0, 0, 0, 0}));
    QCOMPARE(stats.lastFault(), QStringLiteral("未发送：端口未打开"));
    // 4 answers out of 9 requests are 44.4%.
    QVERIFY(StatisticsLines(c).contains(QStringLiteral("应答　4　44.4%")));
    QCOMPARE(StatisticsJson(c)[QStringLiteral("exceptions_by_code")].toObject()["02"].toInt(), 1);

    // The last minute moves on with the clock; 清零 starts again.
    const qint64 end = stats.lastRowMs();
    QCOMPARE(stats.lastMinute(end).requests, 9);
    // The whole run lasts under a second, so one minute after its last row nothing is left in the
    // window, while the totals still stand.
    QCOMPARE(stats.lastMinute(end + 60000).requests, 0);
    QCOMPARE(LampSummary(stats, end),
             QStringLiteral("最近 1 分钟：9 次请求，4 次应答；未发送：端口未打开"));
    stats.clear();
    QCOMPARE(stats.total().requests, 0);
    QVERIFY(stats.lastFault().isEmpty());
}

static bool SameCounts(const BusCounts& a, const BusCounts& b) {
    // Compares through the JSON figures, so it covers what is reported and follows when a figure
    // is added there.
    return StatisticsJson(a) == StatisticsJson(b);
}

void TestHistory::savedLogGivesSameStatistics_data() {
    QTest::addColumn<bool>("csv");
    QTest::newRow("text") << false;
    QTest::newRow("csv") << true;
}

// A log saved and read again gives the rows and the figures it gave live.
void TestHistory::savedLogGivesSameStatistics() {
    QFETCH(bool, csv);
    const TrafficRing ring = FaultyRun(1798707153000000);
    BusStatistics live;
    for (qsizetype i = 0; i < ring.size(); ++i)
        live.add(ring.at(i));
    const FileOrigin origin{QStringLiteral("kt5830-tool 1.0"), QStringLiteral("COM1"),
                            QStringLiteral("9600,N,8,1"), 1798707153000};
    const QStringList header = HeaderLines(origin, QStringLiteral("通信记录"));
    const QString text = csv ? TrafficCsv(ring, header) : TrafficText(ring, header);
    const SavedLogRead read = ReadSavedLog(TextFileBytes(text), QDate());
    QCOMPARE(read.error, QString());
    QCOMPARE(read.log.csv, csv);
    QCOMPARE(read.log.skipped, 0);
    // The title, the port and the start, with the leading mark already taken off, as the next line
    // shows.
    QCOMPARE(read.log.header.size(), 3);
    QCOMPARE(read.log.header[1], QStringLiteral("端口：COM1 9600,N,8,1"));
    QCOMPARE(read.log.rows.size(), ring.size());
    BusStatistics again;
    for (const TrafficRow& row : read.log.rows)
        again.add(row);
    QVERIFY(SameCounts(again.total(), live.total()));
    QVERIFY(SameCounts(again.lastMinute(again.lastRowMs()), live.lastMinute(live.lastRowMs())));
    QCOMPARE(again.lastFault(), live.lastFault());
    for (qsizetype i = 0; i < ring.size(); ++i)
        QCOMPARE(TrafficFields(read.log.rows[i]), TrafficFields(ring.at(i)));

    // Cut in the middle of a row: the rows before it, the rest counted.
    const QByteArray bytes = TextFileBytes(text);
    const SavedLogRead cut = ReadSavedLog(bytes.first(bytes.size() - 20), QDate());
    QCOMPARE(cut.error, QString());
    // Taking 20 bytes off the end tears the last row, which is then reported as skipped rather
    // than dropped in silence or taken half read.
    QCOMPARE(cut.log.rows.size(), ring.size() - 1);
    QCOMPARE(cut.log.skipped, 1);
}

// A log written before rows carried the date: times of day, through midnight.
void TestHistory::undatedLogCrossesMidnight() {
    const QByteArray old =
        QByteArray(Utf8Bom) +
        "23:59:59.900\t\t发送\t01 03 00 00 00 05 85 C9\t读保持寄存器 站1 起始0 数量5"
        "\t\t\t\n"
        "00:00:00.100\t200.0\t发送\t01 03 00 00 00 05 85 C9\t读保持寄存器 站1 "
        "起始0 数量5；上一请求无应答\t\t\t\n";
    // The date passed in is the day of the first row. The second row's time of day is earlier than
    // the first's, and that step back is what moves it to the next day, 2027-01-01.
    const SavedLogRead read = ReadSavedLog(old, QDate(2026, 12, 31));
    QCOMPARE(read.error, QString());
    QCOMPARE(read.log.rows.size(), 2);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(read.log.rows[1].wallMs),
             QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 100)));
    BusStatistics stats;
    for (const TrafficRow& row : read.log.rows)
        stats.add(row);
    QCOMPARE(stats.total().noAnswer, 1);
}

void TestHistory::foreignFilesRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString foreign = QStringLiteral("不是本工具保存的通信记录");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("文件是空的，没有通信记录");
    QTest::newRow("mark only") << QByteArray(Utf8Bom) << QStringLiteral("文件是空的，没有通信记录");
    // The literal is split after \x7f because a hex escape takes in as many hex digits as follow,
    // and E is one. The length is given because the data contains zero bytes, at which a plain C
    // string would end.
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x01\0\0\0",
                                          10)
                            << foreign + QStringLiteral("（不是文本文件）");
    QTest::newRow("not utf-8") << QByteArray("\xff\xfe\xb0\xa1\n")
                               << foreign + QStringLiteral("（不是 UTF-8 文本）");
    // This has the same byte order mark and is a CSV of the tool as well, but its columns are
    // those of the readings, so it is not taken for a log.
    QTest::newRow("readings csv") << (QByteArray(Utf8Bom) + CsvLine(ReadingColumns()).toUtf8() +
                                      "\r\n2026-12-31 12:00:00.000,+08:00,1,0,5\r\n")
                                  << foreign;
    QTest::newRow("other csv") << QByteArray("a,b,c\n1,2,3\n") << foreign;
    QTest::newRow("header only") << QByteArray("# kt5830-tool 1.0 通信记录\n")
                                 << QStringLiteral("文件中没有通信记录行");
    // The columns are right but ZZ is no hex. With no good row in the whole file it is refused,
    // whereas a bad row among good ones is only counted as skipped.
    QTest::newRow("edited row") << QByteArray("12:00:00.000\t\t发送\tZZ\t\t\t\t\n") << foreign;
}

void TestHistory::foreignFilesRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const SavedLogRead read = ReadSavedLog(bytes, QDate(2026, 12, 31));
    QCOMPARE(read.error, error);
    // A refused file must hand over no rows, so a caller cannot show part of a foreign file by
    // mistake.
    QVERIFY(read.log.rows.isEmpty());
}

// A log of some length: the faulty run again and again, a second apart.
static TrafficRing LongerRun() {
    TrafficRing ring;
    for (int run = 0; run < 6; ++run) {
        // Each run takes 805 ms, so starting them a second apart keeps the times rising. Six runs
        // of 17 rows make 102.
        const TrafficRing one = FaultyRun(1798707153000000 + run * 1000000LL);
        for (qsizetype i = 0; i < one.size(); ++i)
            ring.append(one.at(i));
    }
    return ring;
}

// The bytes of a log as `--log` appends it (text) or as 保存为CSV… saves it.
static QByteArray DamageableLog(const TrafficRing& ring, bool csv, const QString& dir) {
    const FileOrigin origin{QStringLiteral("kt5830-tool 1.0"), QStringLiteral("COM1"),
                            QStringLiteral("9600,N,8,1"), 1798707153000};
    const QStringList header = HeaderLines(origin, QStringLiteral("通信记录"));
    if (csv)
        return TextFileBytes(TrafficCsv(ring, header));
    // The text form goes through AppendFile one row at a time, not through TrafficText, so the
    // damage tests work on the bytes a running log really leaves on disk.
    const QString path = dir + QStringLiteral("/traffic.log");
    AppendFile log;
    if (!log.open(FilePath(path), header + QStringList{TrafficColumns().join(u'\t')}))
        return {};
    for (qsizetype i = 0; i < ring.size(); ++i)
        log.append(TrafficTextLine(ring.at(i)));
    log.close();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A cut anywhere keeps every row before it, one byte that is not UTF-8 (or
// a zero) anywhere
// costs only the line it is in: 300 seeded places each.
void TestHistory::damagedLogKeepsItsRows_data() {
    QTest::addColumn<bool>("csv");
    QTest::addColumn<bool>("cut");
    QTest::newRow("--log file, cut") << false << true;
    QTest::newRow("--log file, one bad byte") << false << false;
    QTest::newRow("csv, cut") << true << true;
    QTest::newRow("csv, one bad byte") << true << false;
}

void TestHistory::damagedLogKeepsItsRows() {
    QFETCH(bool, csv);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    const TrafficRing ring = LongerRun();
    const QByteArray whole = DamageableLog(ring, csv, dir.path());
    QVERIFY(!whole.isEmpty());
    // Where each line ends, and the row it holds (-1: a header line).
    QList<qsizetype> lineEnds;
    QList<qsizetype> lineRows;
    qsizetype rows = 0;
    // Each row takes exactly one line in these logs, so the lines that are no rows are the line
    // breaks less the rows, and they come first.
    const qsizetype firstRow = whole.count('\n') - ring.size();
    for (qsizetype at = whole.indexOf('\n'); at >= 0; at = whole.indexOf('\n', at + 1)) {
        lineRows << (lineEnds.size() >= firstRow ? rows++ : -1);
        lineEnds << at + 1;
    }
    QCOMPARE(rows, ring.size());
    const auto lineOf = [&](qsizetype at) {
        return std::upper_bound(lineEnds.begin(), lineEnds.end(), at) - lineEnds.begin();
    };
    QRandomGenerator random(csv ? 5830 : 3085);
    for (int i = 0; i < 300; ++i) {
        // Begins at 1 so that a cut leaves at least one byte and at - 1 below stays a valid
        // position.
        const qsizetype at = random.bounded(qsizetype(1), whole.size());
        QByteArray bytes = whole;
        QList<qsizetype> expected; // the rows that must come back, in order
        if (cut) {
            bytes.truncate(at);
            // The line of the last byte kept is not demanded, since the cut may have torn it. If
            // the cut took only its line break, the row may still come back, and the check after
            // the reading allows for one more.
            for (qsizetype line = 0; line < lineOf(at - 1); ++line)
                if (lineRows[line] >= 0)
                    expected << lineRows[line];
        } else {
            bytes[at] = i % 2 ? '\xff' : '\0'; // not UTF-8, not text
            const qsizetype hit = lineOf(at);
            // Spoiling a line break joins two lines into one bad line. Both rows are then lost,
            // but the reader meets one line and counts one as skipped. After the last line, hit +
            // 1 matches nothing.
            const qsizetype alsoHit = whole[at] == '\n' ? hit + 1 : hit;
            for (qsizetype line = 0; line < lineEnds.size(); ++line)
                if (lineRows[line] >= 0 && line != hit && line != alsoHit)
                    expected << lineRows[line];
        }
        const QByteArray where = QByteArray::number(at);
        const SavedLogRead read = ReadSavedLog(bytes, QDate());
        if (expected.isEmpty())
            continue; // nothing before the damage to keep
        QVERIFY2(read.error.isEmpty(), where + ": " + read.error.toUtf8());
        QVERIFY2(read.log.rows.size() >= expected.size(), where);
        for (qsizetype k = 0; k < expected.size(); ++k)
            QVERIFY2(TrafficFields(read.log.rows[k]) == TrafficFields(ring.at(expected[k])), where);
        if (cut) {
            // At most the line cut short is lost, and if so it is told.
            QVERIFY2(read.log.rows.size() + read.log.skipped <= expected.size() + 1, where);
        } else {
            // With a single spoilt byte the result has to be exact: the other rows are all there,
            // and the bad line is counted once, even if it was part of the header.
            QVERIFY2(read.log.rows.size() == expected.size(), where);
            QVERIFY2(read.log.skipped == 1, where);
        }
    }
}

// A line longer than any row can be is passed over as it is read (and a
// file that begins with one is refused there), whatever follows it.
void TestHistory::overlongLineNotHeld() {
    QTemporaryDir dir;
    const TrafficRing ring = LongerRun();
    const QByteArray log = DamageableLog(ring, false, dir.path());
    // Just behind a line break, so the flood is put between two rows and damages neither.
    const qsizetype half = log.indexOf('\n', log.size() / 2) + 1;
    const QByteArray flood(64 * SavedLogLineLimit, 'A');

    const SavedLogRead inside =
        ReadSavedLog(log.first(half) + flood + '\n' + log.sliced(half), QDate());
    QCOMPARE(inside.error, QString());
    QCOMPARE(inside.log.rows.size(), ring.size());
    QCOMPARE(inside.log.skipped, 1);

    QBuffer leading;
    leading.setData(flood + '\n' + log);
    QVERIFY(leading.open(QIODevice::ReadOnly));
    const SavedLogRead refused = ReadSavedLog(leading, QDate());
    QCOMPARE(refused.error,
             QStringLiteral("不是本工具保存的通信记录（有一行长于%1字节）").arg(SavedLogLineLimit));
    // The flood is 64 times the limit, so a position within twice the limit proves that reading
    // stopped early and did not take in the whole line before judging it.
    QVERIFY2(leading.pos() <= 2 * SavedLogLineLimit, QByteArray::number(leading.pos()));

    // A line of the longest size a row can take is still read.
    TrafficRing longest;
    LineDescriber d;
    // 9000 bytes nobody asked for, of which the row keeps just the first part, so its line remains
    // below the limit. This ties the limit to the longest row the describer makes; raising one
    // means looking at the other.
    longest.append(d.describe(
        Piece(TrafficPiece::Kind::Received, QByteArray(9000, '\x83'), 1798707153000000), 9600));
    const QByteArray one = TextFileBytes(TrafficText(longest));
    QVERIFY(one.size() < SavedLogLineLimit);
    QCOMPARE(ReadSavedLog(one, QDate()).log.rows.size(), 1);
}

// The time column, with and without the date; anything else is no row.
void TestHistory::rowTimes_data() {
    QTest::addColumn<QString>("time");
    QTest::addColumn<QDateTime>("at"); // invalid: refused
    const QDate day(2026, 12, 31);
    QTest::newRow("dated") << "2027-01-01 08:30:59.007"
                           << QDateTime(QDate(2027, 1, 1), QTime(8, 30, 59, 7));
    // A time without a date is placed on the day handed to ReadSavedLog, here the same 2026-12-31
    // that rowTimes passes.
    QTest::newRow("undated") << "23:59:59.999" << QDateTime(day, QTime(23, 59, 59, 999));
    QTest::newRow("leap day") << "2028-02-29 00:00:00.000"
                              << QDateTime(QDate(2028, 2, 29), QTime(0, 0));
    // The shape is right but the day does not exist, so checking the digits alone would not be
    // enough.
    QTest::newRow("no such day") << "2026-02-30 00:00:00.000" << QDateTime();
    QTest::newRow("hour 24") << "24:00:00.000" << QDateTime();
    QTest::newRow("second 60") << "12:00:60.000" << QDateTime();
    QTest::newRow("one-digit hour") << "1:00:00.000" << QDateTime();
    QTest::newRow("four-digit ms") << "12:00:00.0000" << QDateTime();
    // A sign followed by a digit passes many number parsers, so each place has to be checked for
    // being a digit.
    QTest::newRow("sign in a digit") << "12:+0:00.000" << QDateTime();
    QTest::newRow("T for the space") << "2026-12-31T12:00:00.000" << QDateTime();
}

void TestHistory::rowTimes() {
    QFETCH(QString, time);
    QFETCH(QDateTime, at);
    // One well-formed row of nine columns in which only the time varies, so a refusal can come
    // from the time alone. As it is the single row, refusing it refuses the file.
    const QByteArray row = time.toUtf8() + "\t\t发送\t01 03 00 00 00 05 85 C9\t读\t\t\t\t\n";
    const SavedLogRead read = ReadSavedLog(row, QDate(2026, 12, 31));
    if (!at.isValid()) {
        QCOMPARE(read.error, QStringLiteral("不是本工具保存的通信记录"));
        return;
    }
    QCOMPARE(read.error, QString());
    QCOMPARE(read.log.rows.size(), 1);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(read.log.rows[0].wallMs), at);
}

// A piece of bytes nobody asked for, as one read of a flood hands it over:
// the row keeps the first MaxRowBytes of it and says how many there were.
void TestHistory::rowKeepsWhatTheLogShows_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("a frame") << 15;
    QTest::newRow("the longest frame") << 256;
    QTest::newRow("one byte more") << 257;
    QTest::newRow("a read of a flood") << 9000;
}

void TestHistory::rowKeepsWhatTheLogShows() {
    QFETCH(int, size);
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    LineDescriber describer;
    const TrafficRow row =
        describer.describe(Piece(TrafficPiece::Kind::Received, bytes, 1000), 9600);
    const bool cut = size > LineDescriber::MaxRowBytes;
    // byteCount tells how many bytes came even when fewer are kept: for 9000 it stays 9000 while
    // bytes holds 256. The words and the dots at the end of the bytes column appear only from 257
    // on.
    QCOMPARE(row.byteCount, size);
    QCOMPARE(row.bytes, bytes.first(cut ? LineDescriber::MaxRowBytes : size));
    QCOMPARE(row.words.startsWith(QStringLiteral("无人请求的字节")), true);
    QCOMPARE(row.words.contains(QStringLiteral("；共%1字节，只记下前256字节").arg(size)), cut);
    QCOMPARE(TrafficField(row, 3).endsWith(QStringLiteral(" …")), cut);
    QVERIFY(RowBytes(row) < 1024);
}

// The default budget holds the default 100,000 rows of a poll run; rows of
// a flood are held to the budget in bytes, the newest kept.
void TestHistory::ringBoundedInBytes() {
    TrafficRing poll;
    LineDescriber describer;
    for (int i = 0; i < TrafficRing::DefaultCapacity / 2; ++i) {
        // The LL matters: i goes up to about 50,000, and 50,000 × 50,000 = 2,500,000,000 does not
        // fit into a 32-bit int.
        const qint64 us = 1000000 + i * 50000LL;
        poll.append(describer.describe(Piece(TrafficPiece::Kind::Sent, kRead5, us), 9600));
        poll.append(
            describer.describe(Piece(TrafficPiece::Kind::Received, kAnswer5, us + 20000), 9600));
    }
    QCOMPARE(poll.size(), TrafficRing::DefaultCapacity);
    QCOMPARE(poll.dropped(), 0);
    QVERIFY2(poll.bytes() < poll.byteBudget(), qPrintable(QString::number(poll.bytes())));

    TrafficRing flood(TrafficRing::DefaultCapacity, 1024 * 1024);
    QByteArray chunk(9000, '\0');
    QRandomGenerator random(5830);
    constexpr int Rows = 20000;
    for (int i = 0; i < Rows; ++i) {
        // fillRange counts in 32-bit words, 9000 / 4 = 2250. data() detaches the array from copies
        // that still share it, so refilling it leaves earlier pieces as they were.
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        // The times start at 3,000,000,000 us, after the poll run's last at about 2,501,000,000,
        // so time keeps moving forward for the describer shared by both runs.
        flood.append(
            describer.describe(Piece(TrafficPiece::Kind::Received, chunk, 3000000000LL + i), 9600));
        QVERIFY(flood.bytes() <= flood.byteBudget());
    }
    QVERIFY(flood.size() > 1000);
    // The rows kept and the rows dropped must add up to those appended; the row limit is never
    // reached here, so it is the byte budget that pushes rows out.
    QCOMPARE(flood.size() + flood.dropped(), Rows);
    QCOMPARE(flood.at(flood.size() - 1).bytes, chunk.first(LineDescriber::MaxRowBytes));
    qsizetype counted = 0;
    for (qsizetype i = 0; i < flood.size(); ++i)
        counted += RowBytes(flood.at(i));
    // The ring keeps its byte total as rows come and go. Adding up the rows again shows whether
    // some row was charged at a different size when it left than when it came.
    QCOMPARE(counted, flood.bytes());
}

// What a user may name instead of a file: each is opened without waiting,
// for appending and for a save, and refused with the reason, or written;
// Qt has nothing to warn about.
void TestHistory::targetsThatCannotTakeAFile_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason"); // empty: it takes the file
    // Opening a pipe for writing would normally wait until somebody reads it, and the log would
    // hang there. It has to be refused at once.
    QTest::newRow("a FIFO nobody reads") << "fifo"
                                         << "它是一个命名管道（FIFO），没有程序在读它";
    QTest::newRow("a FIFO with a reader") << "fifo with reader"
                                          << "";
    QTest::newRow("a socket") << "socket"
                              << "它是一个套接字（socket），不能写入文件";
    QTest::newRow("a folder") << "folder"
                              << "它是一个文件夹";
    QTest::newRow("a missing folder") << "missing folder"
                                      << "路径中的文件夹不存在";
    // The expected reason is what the target is, not a lack of permission, so the message is the
    // same for a user who may not open the device and for one who may.
    QTest::newRow("a block device") << "block device"
                                    << "它是一个块设备（磁盘或分区），不能写入文件";
    QTest::newRow("/dev/full") << "/dev/full"
                               << "磁盘已满";
    QTest::newRow("/dev/null") << "/dev/null"
                               << "";
}

void TestHistory::targetsThatCannotTakeAFile() {
    QFETCH(QString, target);
    QFETCH(QString, reason);
    // Made for each row, but used as the target only by the two FIFO rows.
    Fifo fifo(target == u"fifo with reader");
    QTemporaryDir dir;
    QString path = target;
    if (target.startsWith(u"fifo"))
        path = fifo.path;
    else if (target == u"socket")
        path = BoundSocket(dir);
    else if (target == u"folder")
        path = dir.path();
    else if (target == u"missing folder")
        path = dir.filePath(QStringLiteral("none/log.txt"));
    else if (target == u"block device")
        path = SomeBlockDevice();
    // An empty path means that the helper found no such thing on this system. /dev/full and
    // /dev/null are checked for as well, since not every Unix has both.
    if (path.isEmpty() || (path.startsWith(u"/dev/") && !QFile::exists(path)))
        QSKIP("no such thing here");

    // Put in place after the skip and before the first open, so it hears what both ways of writing
    // cause.
    QtMessages qt;
    AppendFile file;
    const bool opened = file.open(path, {QStringLiteral("header")});
    QCOMPARE(opened, reason.isEmpty());
    // The save goes to the same target while the append file is still open. For the pipe both
    // write into the same stream, which is why the bytes at the end interleave.
    const QString saved = SaveText(path, QStringLiteral("行"));
    if (reason.isEmpty()) {
        QVERIFY2(file.append(QStringLiteral("row")), qPrintable(file.error()));
        QCOMPARE(saved, QString());
    } else {
        QCOMPARE(file.error(), QStringLiteral("无法写入文件 %1：%2").arg(path, reason));
        QCOMPARE(saved, QStringLiteral("无法写入文件 %1：%2").arg(path, reason));
        QVERIFY(!file.isOpen());
    }
    file.close();
    QCOMPARE(qt.seen, QStringList());
    if (target == u"fifo with reader")
        QCOMPARE(fifo.readNow(), QByteArray(Utf8Bom) + "header\n" + Utf8Bom + "行" + "row\n");
}

// Over the file size limit: the row that did not fit is cut off again, the
// file ends at the last whole row, and the message says why and where; the
// failure is told once.
void TestHistory::failedWriteEndsAtAWholeRow() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    AppendFile file;
    QStringList told;
    file.onFailure([&](const QString& error) { told << error; });
    QVERIFY(file.open(path));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(file.append(NumberedRow(n)));
    const qint64 before = QFileInfo(path).size();
    // The byte order mark and three rows of 100 bytes; with no header given, open() writes just
    // the mark.
    QCOMPARE(before, 3 + 3 * 100);
    {
        // The limit is 303 + 150 = 453 bytes. Row 4 ends at 403; row 5 would end at 503, so 50 of
        // its bytes fit before the write fails, and those have to be cut off again.
        FileSizeLimit limit(before + 150); // room for one row and half of the next
        QVERIFY(file.append(NumberedRow(4)));
        QVERIFY(!file.append(NumberedRow(5)));
        // The file does not try again after a failure, so this returns false without a second
        // message. Otherwise a full disk would bring one for each row.
        QVERIFY(!file.append(NumberedRow(6)));
    }
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first(), file.error());
    QVERIFY2(file.error().contains(
                 QStringLiteral("写入文件 %1 失败：文件太大（超过了允许的文件大小）。").arg(path)),
             qPrintable(file.error()));
    QVERIFY2(file.error().contains(QStringLiteral("第4行之后（403字节），最后一行完整")),
             qPrintable(file.error()));
    const QByteArray bytes = ReadAll(path);
    QCOMPARE(bytes.size(), 3 + 4 * 100);
    // The text ends in a line break, so split() gives an empty piece at the end, which sliced(0,
    // 4) leaves out.
    QCOMPARE(bytes.sliced(3).split('\n').sliced(0, 4),
             (QByteArrayList{NumberedRow(1).toUtf8(), NumberedRow(2).toUtf8(),
                             NumberedRow(3).toUtf8(), NumberedRow(4).toUtf8()}));
    QVERIFY(bytes.endsWith('\n'));
}

// A save that does not fit leaves the file as it was.
void TestHistory::failedSaveKeepsTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QCOMPARE(SaveText(path, QStringLiteral("old")), QString());
    QString error;
    {
        // The new text has 5003 bytes with its mark, and the limit lets 1000 through, so the save
        // fails part of the way and not at the opening.
        FileSizeLimit limit(1000);
        error = SaveText(path, QString(5000, u'x'));
    }
    QCOMPARE(error, QStringLiteral("写入文件 %1 失败：文件太大（超过了允许的文件大小）。"
                                   "它原来的内容没有改动。")
                        .arg(path));
    QCOMPARE(ReadAll(path), QByteArray(Utf8Bom) + "old");
    // Nothing else may be left in the folder, so whatever a failed save had written beside the
    // file has to be cleaned up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"log.csv"});
}

// A reader that stops reading: no append waits for it; whole rows beyond a
// small backlog are dropped, told once when it starts and with the count
// once the reader has caught up; every row it gets is whole.
void TestHistory::pipeReaderBehindDropsWholeRows() {
    Fifo fifo(true);
    AppendFile file;
    QStringList notices;
    file.onNotice([&](const QString& notice) { notices << notice; });
    QVERIFY(file.open(fifo.path));
    constexpr int Rows = 3000; // 300 KB: more than the pipe and the backlog hold
    // append() returns true for dropped rows too: a slow reader is not a failure of the file. The
    // loss shows in linesDropped() and in the notice.
    for (int n = 1; n <= Rows; ++n)
        QVERIFY(file.append(NumberedRow(n)));
    QVERIFY(file.linesDropped() > 0);
    // Each row is either written or dropped, with rows still in the backlog counted as written,
    // since they will be delivered.
    QCOMPARE(file.linesWritten() + file.linesDropped(), Rows);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(fifo.path + QStringLiteral(" 的读取方跟不上：从本次第")),
             qPrintable(notices.first()));

    QByteArray got;
    // qWaitFor runs the event loop, which the file needs to pass on its backlog as the pipe
    // drains. A plain loop of reads would never see the second notice.
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += fifo.readNow();
            return notices.size() == 2;
        },
        10000));
    QCOMPARE(notices.last(),
             fifo.path +
                 QStringLiteral(" 的读取方又跟上了：其间丢弃了%1行。").arg(file.linesDropped()));
    // Shows that the file is in normal use again after catching up. Waiting for this row at the
    // end also makes sure that the rows before it have come through.
    QVERIFY(file.append(NumberedRow(Rows + 1)));
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += fifo.readNow();
            return got.endsWith(NumberedRow(Rows + 1).toUtf8() + '\n');
        },
        5000));
    QVERIFY(got.startsWith(Utf8Bom));
    // Takes off the three bytes of the mark and the last line break, so split() yields exactly the
    // rows.
    const QByteArrayList lines = got.sliced(3).chopped(1).split('\n');
    QCOMPARE(lines.size(), file.linesWritten());
    const QRegularExpression whole(QStringLiteral("^row \\d{6} \\.+$"));
    for (const QByteArray& line : lines)
        QVERIFY2(line.size() == 99 && whole.match(QString::fromLatin1(line)).hasMatch(),
                 line.constData());
}

// A save into a FIFO whose reader takes its time finishes as it reads, or
// says how far it got when the reader goes away.
void TestHistory::saveIntoAPipeFollowsItsReader_data() {
    QTest::addColumn<bool>("readerLeaves");
    QTest::newRow("the reader reads it all") << false;
    QTest::newRow("the reader goes away") << true;
}

void TestHistory::saveIntoAPipeFollowsItsReader() {
    QFETCH(bool, readerLeaves);
    // Writing into a pipe whose reader has gone raises SIGPIPE, which ends the process unless it
    // is ignored; ignored, the write fails and the job can report it.
    std::signal(SIGPIPE, SIG_IGN); // as the tool has it
    Fifo fifo(true);
    QByteArray bytes(1024 * 1024, '\0');
    // Seeded random bytes instead of one repeated value, so a block that was lost, doubled or out
    // of order is noticed when the content is compared.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    SaveJob job(fifo.path, bytes);
    // A megabyte is more than the pipe takes at once, so the job has to be unfinished here. That
    // also means the spy set up next cannot have missed done.
    QVERIFY(!job.finished());
    QSignalSpy done(&job, &SaveJob::done);
    QByteArray got = fifo.readNow();
    if (readerLeaves) {
        ::close(fifo.reader);
        // The descriptor was closed just above; -1 stops the destructor of Fifo from closing it
        // once more.
        fifo.reader = -1;
        QVERIFY(done.wait(5000));
        QVERIFY2(
            job.error().startsWith(
                QStringLiteral("写入 %1 失败：读取它的程序已经关闭了它。只写入了").arg(fifo.path)),
            qPrintable(job.error()));
        // The total is 1024 × 1024 = 1048576 bytes. How many were written depends on the size of
        // the pipe, so the test leaves that number open.
        QVERIFY(job.error().endsWith(QStringLiteral("字节，共1048576字节。")));
        return;
    }
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += fifo.readNow();
            return job.finished();
        },
        10000));
    // The job is finished when its last bytes are in the pipe, which can be before they are read,
    // so the rest has to be collected once more.
    got += fifo.readNow();
    QCOMPARE(done.size(), 1);
    QCOMPARE(job.error(), QString());
    QCOMPARE(got.size(), bytes.size());
    QVERIFY(got == bytes);
}

// Runs the tests under a QCoreApplication, which needs no display but has the event loop the pipe
// tests wait in. The moc include below has to stay, because a class with Q_OBJECT is defined in
// this source file itself.
QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
