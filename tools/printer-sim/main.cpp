// tk-printer-sim: a label printer on a TCP port, for the demo and the tests.
//
//   tk-printer-sim [--port n] [--lang zpl|tspl|escpos] [--state s] [--after-job s] [--out folder]
//
// Listens on 127.0.0.1 (port 0: any free port). The first line of standard output is
// "listening 127.0.0.1:<port>". It answers the language's status query (ZPL ~HS, TSPL ESC ! ?,
// ESC/POS DLE EOT 4) with its state: ok, paper-out, head-open, ribbon-out, pause, paper-jam, or
// silent (never answers). --after-job switches to another state once a job has come in. A line on
// standard input naming a state switches to it. Each connection's bytes other than status queries
// are one job, saved as job-<n>.<lang> in the folder; one line per job and one per closed
// connection:
//   job <n> <bytes> <path>
//   closed <job bytes> <queries>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>
#include <unistd.h>

namespace {

enum class Lang { Zpl, Tspl, EscPos };

const QStringList kStates = {QStringLiteral("ok"),        QStringLiteral("paper-out"),
                             QStringLiteral("head-open"), QStringLiteral("ribbon-out"),
                             QStringLiteral("pause"),     QStringLiteral("paper-jam"),
                             QStringLiteral("silent")};

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray zplStatus(const QString& state) {
    const char paper = state == QStringLiteral("paper-out") ? '1' : '0';
    const char pause = state == QStringLiteral("pause") ? '1' : '0';
    const char head = state == QStringLiteral("head-open") ? '1' : '0';
    const char ribbon = state == QStringLiteral("ribbon-out") ? '1' : '0';
    QByteArray s;
    s += '\x02';
    s += "030,";
    s += paper;
    s += ',';
    s += pause;
    s += ",0406,000,0,0,0,000,0,0,0";
    s += "\x03\r\n\x02";
    s += "001,0,";
    s += head;
    s += ',';
    s += ribbon;
    s += ",1,2,6,0,00000000,1,000";
    s += "\x03\r\n\x02";
    s += "1234,0\x03\r\n";
    return s;
}

QByteArray tsplStatus(const QString& state) {
    char b = 0x00;
    if (state == QStringLiteral("head-open"))
        b = 0x01;
    else if (state == QStringLiteral("paper-jam"))
        b = 0x02;
    else if (state == QStringLiteral("paper-out"))
        b = 0x04;
    else if (state == QStringLiteral("ribbon-out"))
        b = 0x08;
    else if (state == QStringLiteral("pause"))
        b = 0x10;
    return QByteArray(1, b);
}

QByteArray escPosStatus(const QString& state) {
    // The paper roll sensor knows only the paper: near end and end together when it is out.
    return QByteArray(1, state == QStringLiteral("paper-out") ? char(0x7e) : char(0x12));
}

class Printer : public QObject {
public:
    Printer(Lang lang, QString state, QString afterJob, QString out)
        : m_lang(lang), m_state(std::move(state)), m_afterJob(std::move(afterJob)), m_out(std::move(out)) {}

    bool listen(quint16 port) {
        if (!m_server.listen(QHostAddress::LocalHost, port))
            return false;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                accept(s);
        });
        return true;
    }
    quint16 port() const { return m_server.serverPort(); }
    void setState(const QString& state) { m_state = state; }

private:
    struct Conn {
        QByteArray pending; // bytes not yet sorted into job and queries
        QByteArray job;
        int queries = 0;
        qint64 skip = 0; // raster bytes still to come, taken as they are
    };

    QByteArray answer() const {
        if (m_state == QStringLiteral("silent"))
            return {};
        switch (m_lang) {
        case Lang::Zpl:
            return zplStatus(m_state);
        case Lang::Tspl:
            return tsplStatus(m_state);
        case Lang::EscPos:
            return escPosStatus(m_state);
        }
        return {};
    }

    QByteArray query() const {
        switch (m_lang) {
        case Lang::Zpl:
            return QByteArrayLiteral("~HS");
        case Lang::Tspl:
            return QByteArrayLiteral("\x1b!?");
        case Lang::EscPos:
            return QByteArrayLiteral("\x10\x04\x04");
        }
        return {};
    }

    // Sorts the bytes that came in: queries are answered, the rest is the job. Raster data (a TSPL
    // BITMAP, an ESC/POS GS v 0) is binary and may hold a query's bytes by chance, so it is
    // skipped by its declared length.
    void sort(QTcpSocket* socket, Conn& c) {
        const QByteArray q = query();
        for (;;) {
            if (c.skip > 0) {
                const qint64 n = qMin<qint64>(c.skip, c.pending.size());
                c.job += c.pending.left(n);
                c.pending.remove(0, n);
                c.skip -= n;
                if (c.skip > 0)
                    return;
            }
            if (c.pending.isEmpty())
                return;
            if (c.pending.startsWith(q)) {
                c.pending.remove(0, q.size());
                ++c.queries;
                if (const QByteArray a = answer(); !a.isEmpty())
                    socket->write(a);
                continue;
            }
            if (q.startsWith(c.pending))
                return; // maybe the start of a query
            if (m_lang == Lang::EscPos && c.pending.startsWith("\x1dv0")) {
                if (c.pending.size() < 8)
                    return;
                const auto u = [&](int i) { return qint64(quint8(c.pending[i])); };
                c.skip = 8 + (u(4) + 256 * u(5)) * (u(6) + 256 * u(7));
                continue;
            }
            if (m_lang == Lang::Tspl && c.pending.startsWith("BITMAP ")) {
                // BITMAP x,y,width in bytes,height,mode,data
                int commas = 0;
                qsizetype i = 0;
                for (; i < c.pending.size() && commas < 5; ++i)
                    commas += c.pending[i] == ',';
                if (commas < 5)
                    return;
                const QList<QByteArray> f = c.pending.mid(7, i - 8).split(',');
                c.skip = i + (f.size() >= 4 ? f[2].trimmed().toLongLong() * f[3].trimmed().toLongLong() : 0);
                continue;
            }
            // One byte of the job; a query is looked for at the next.
            c.job += c.pending[0];
            c.pending.remove(0, 1);
        }
    }

    void accept(QTcpSocket* socket) {
        auto* c = new Conn;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, c] {
            c->pending += socket->readAll();
            const qsizetype before = c->job.size();
            sort(socket, *c);
            if (c->job.size() > before && !m_afterJob.isEmpty())
                m_state = m_afterJob;
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, c] {
            c->job += c->pending;
            if (!c->job.isEmpty()) {
                ++m_jobs;
                static const char* const ext[] = {"zpl", "tspl", "escpos"};
                const QString path = QDir(m_out).filePath(
                    QStringLiteral("job-%1.%2").arg(m_jobs).arg(QLatin1String(ext[int(m_lang)])));
                QFile f(path);
                if (f.open(QIODevice::WriteOnly))
                    f.write(c->job);
                say("job " + QByteArray::number(m_jobs) + ' ' + QByteArray::number(c->job.size()) + ' ' +
                    QFile::encodeName(path));
            }
            say("closed " + QByteArray::number(c->job.size()) + ' ' + QByteArray::number(c->queries));
            delete c;
            socket->deleteLater();
        });
    }

    QTcpServer m_server;
    Lang m_lang;
    QString m_state;
    QString m_afterJob;
    QString m_out;
    int m_jobs = 0;
};

int usage() {
    std::fprintf(stderr, "usage: tk-printer-sim [--port n] [--lang zpl|tspl|escpos] [--state "
                         "ok|paper-out|head-open|ribbon-out|pause|paper-jam|silent] [--after-job state] "
                         "[--out folder]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    quint16 port = 9100;
    Lang lang = Lang::Zpl;
    QString state = QStringLiteral("ok"), afterJob, out = QDir::currentPath();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return usage();
        const QString v = args[++i];
        if (a == QStringLiteral("--port")) {
            bool ok = false;
            port = quint16(v.toUShort(&ok));
            if (!ok)
                return usage();
        } else if (a == QStringLiteral("--lang")) {
            if (v == QStringLiteral("zpl"))
                lang = Lang::Zpl;
            else if (v == QStringLiteral("tspl"))
                lang = Lang::Tspl;
            else if (v == QStringLiteral("escpos"))
                lang = Lang::EscPos;
            else
                return usage();
        } else if (a == QStringLiteral("--state") || a == QStringLiteral("--after-job")) {
            if (!kStates.contains(v))
                return usage();
            (a == QStringLiteral("--state") ? state : afterJob) = v;
        } else if (a == QStringLiteral("--out")) {
            out = v;
        } else {
            return usage();
        }
    }
    QDir().mkpath(out);
    Printer printer(lang, state, afterJob, out);
    if (!printer.listen(port)) {
        std::fprintf(stderr, "tk-printer-sim: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    say("listening 127.0.0.1:" + QByteArray::number(printer.port()));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &printer, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            input.setEnabled(false); // standard input closed: keep running
            return;
        }
        for (const QByteArray& line : QByteArray(buf, n).split('\n')) {
            const QString s = QString::fromLatin1(line.trimmed());
            if (kStates.contains(s)) {
                printer.setState(s);
                say("state " + line.trimmed());
            }
        }
    });
    return app.exec();
}
