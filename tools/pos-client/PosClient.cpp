/*
 * Sends record lines to a scale over one blocking TCP socket and counts its acknowledgements, and
 * builds test records and splits files into lines. download connects, then takes one of three
 * paths: reset the connection after some answered lines, send one line per acknowledgement, or
 * write everything at once and then either read all acknowledgements or half-close and drain. A
 * clock started before connecting bounds the reads for answers and the final drain, so later waits
 * get only what is left of timeoutMs. A short or wrong answer ends up as text in Result::error,
 * never as an exception.
 */
#include "PosClient.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace posclient {

namespace {

// Reads until want bytes have come or the time is up.
QByteArray readExactly(QTcpSocket& s, qsizetype want, const QElapsedTimer& clock, int timeoutMs) {
    QByteArray got;
    while (got.size() < want) {
        if (s.bytesAvailable() == 0) {
            // The time left is measured from the start of download, not from this call, so each
            // later read gets less; a timeout returns the bytes that did come.
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || !s.waitForReadyRead(static_cast<int>(left)))
                break;
        }
        got += s.read(want - got.size());
    }
    return got;
}

} // namespace

Result download(const QString& host, quint16 port, const QList<QByteArray>& lines, Mode mode, int timeoutMs,
                int resetAfter) {
    Result r;
    QElapsedTimer clock;
    clock.start();
    QTcpSocket s;
    s.connectToHost(host, port);
    if (!s.waitForConnected(timeoutMs)) {
        r.error = s.errorString();
        return r;
    }
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);

    auto checkAcks = [&](qsizetype count) {
        const QByteArray answer = readExactly(s, count * kAck.size(), clock, timeoutMs);
        for (qsizetype i = 0; i + kAck.size() <= answer.size(); i += kAck.size()) {
            if (answer.mid(i, kAck.size()) != kAck) {
                r.error =
                    u"unexpected answer: "_s + QString::fromLatin1(answer.mid(i, kAck.size()).toHex(' '));
                return false;
            }
            ++r.acked;
        }
        if (answer.size() < count * kAck.size()) {
            r.error = u"no answer after line "_s + QString::number(r.acked + 1);
            return false;
        }
        return true;
    };

    if (resetAfter >= 0) {
        // resetAfter 0 sends nothing and resets at once; a value above the list size sends every
        // line.
        for (const QByteArray& line : lines.first(std::min<qsizetype>(resetAfter, lines.size()))) {
            s.write(line);
            ++r.sent;
            if (!s.waitForBytesWritten(timeoutMs) || !checkAcks(1))
                break;
        }
        // A zero linger time makes the close a reset.
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        s.abort();
        r.elapsedMs = clock.elapsed();
        return r;
    }
    if (mode == Mode::OneByOne) {
        for (const QByteArray& line : lines) {
            s.write(line);
            ++r.sent;
            if (!s.waitForBytesWritten(timeoutMs) || !checkAcks(1))
                break;
        }
    } else {
        QByteArray all;
        for (const QByteArray& line : lines)
            all += line;
        s.write(all);
        r.sent = static_cast<int>(lines.size());
        // Keeps waiting until the whole buffer has left or a wait times out or fails.
        while (s.bytesToWrite() > 0 && s.waitForBytesWritten(timeoutMs)) {
        }
        if (mode == Mode::Burst) {
            // Any failure is already recorded in r.error by checkAcks, so its result is not needed
            // here.
            checkAcks(lines.size());
        } else {
            // Closing with answers unread would make the system send a reset instead of a FIN:
            // the sending side goes, and what comes back is read and thrown away.
            ::shutdown(static_cast<int>(s.socketDescriptor()), SHUT_WR);
            // Ends when the scale closes its side or the time since connecting passes timeoutMs.
            while (s.state() == QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs) {
                s.waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - clock.elapsed())));
                s.readAll();
            }
        }
    }
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(timeoutMs);
    r.elapsedMs = clock.elapsed();
    return r;
}

QList<QByteArray> generatedRecords(int count) {
    static const QStringList names = {u"苹果"_s, u"香蕉"_s,       u"西红柿"_s,
                                      u"土豆"_s, u"红富士苹果"_s, u"鸡蛋"_s};
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        // PLU runs 1..9999 and wraps: i = 9998 gives 9999, i = 9999 gives 1 again. Prices stay
        // within 100..99999 fen (i = 3 gives 211), and every third record from the first is
        // weighed.
        const int plu = i % 9999 + 1;
        lines.append(recordLine(plu, 100 + (i * 37) % 99900, i % 3 == 0 ? 1 : 0, names[i % names.size()]));
    }
    return lines;
}

QList<QByteArray> splitLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype lf = bytes.indexOf('\n', start);
        // A last line without '\n' runs to the end of the bytes and is kept without a line end.
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    return lines;
}

} // namespace posclient
