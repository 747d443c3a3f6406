#include "oculon/OculonService.h"

#include "oculon/DiskWriter.h"
#include "oculon/ServiceAccess.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QJsonObject ok(const QString& cmd) {
    // data3 stays empty in every reply but that to 识别: the station reads any reply that waits
    // in its buffer as a recognition result, and an empty data3 leaves its lists alone.
    return {{u"result"_s, u"ok"_s},
            {u"cmd"_s, cmd},
            {u"data1"_s, u""_s},
            {u"data2"_s, u""_s},
            {u"data3"_s, u""_s}};
}

QJsonObject failed(const QString& cmd, const QString& message) {
    QJsonObject r = ok(cmd);
    r.insert(u"result"_s, u"error"_s);
    r.insert(u"message"_s, message);
    return r;
}

double msSince(qint64 ns) {
    return static_cast<double>(FrameGrabber::nowNs() - ns) / 1e6;
}

} // namespace

OculonService::OculonService(Options options, std::unique_ptr<Camera> camera, QObject* parent)
    : QObject(parent), m_options(options), m_recognizer(options.apiFolder, options.recognizer),
      m_grabber(std::make_unique<FrameGrabber>(std::move(camera))), m_server(new QTcpServer(this)),
      m_frameTimer(new QTimer(this)) {
    m_frameTimer->setSingleShot(true);
    connect(m_frameTimer, &QTimer::timeout, this, &OculonService::onFrameTimeout);
    connect(m_server, &QTcpServer::newConnection, this, &OculonService::onNewConnection);
    connect(m_grabber.get(), &FrameGrabber::frameReady, this, &OculonService::onFrame, Qt::QueuedConnection);
}

OculonService::~OculonService() {
    m_grabber->stop();
}

bool OculonService::start(QString* error) {
    if (!m_recognizer.open(error))
        return false;
    m_apiIdentity = folderIdentity(m_options.apiFolder);
    // The pictures the station listed before: products not sold yet are proposed from the start.
    if (QFile::exists(pictureIndex())) {
        PictureExamples::Outcome outcome;
        QString ignored; // a broken index is reported when the station next sends 图片
        m_recognizer.loadPictures(pictureIndex(), &outcome, &ignored);
    }
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port)) {
        *error = u"cannot listen on 127.0.0.1:"_s + QString::number(m_options.port) + u": "_s +
                 m_server->errorString();
        return false;
    }
    m_grabber->start();
    return true;
}

quint16 OculonService::port() const {
    return m_server->serverPort();
}

void OculonService::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (!clientGone()) {
            // One client at a time: the one connected goes on, the newcomer is closed at once.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        dropClient();
        m_client = socket;
        socket->setReadBufferSize(256 * 1024);
        beginConversation();
        connect(socket, &QTcpSocket::readyRead, this, &OculonService::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Commands of a connection that is gone have nobody to answer to.
            if (m_client == socket)
                endConversation();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            onReadyRead();
    }
}

bool OculonService::clientGone() const {
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
        return true;
    // A client that has just closed (the station drops a connection and makes a new one at once)
    // may not have been noticed by the event loop yet: the system knows.
    char byte = 0;
    const ssize_t r =
        ::recv(static_cast<int>(m_client->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void OculonService::dropClient() {
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
    endConversation();
}

void OculonService::setReplySink(std::function<void(const QByteArray&)> sink) {
    m_sink = std::move(sink);
}

void OculonService::beginConversation() {
    endConversation();
    m_open = true;
}

void OculonService::endConversation() {
    m_open = false;
    m_greeted = false;
    m_in.clear();
    m_skippingLongLine = false;
    m_queue.clear();
    m_frameTimer->stop();
}

void OculonService::onReadyRead() {
    // In pieces, so that a line without end costs no more than the limit in memory.
    while (m_client && m_client->bytesAvailable() > 0) {
        if (!receive(m_client->read(64 * 1024))) {
            dropClient();
            return;
        }
    }
}

bool OculonService::receive(QByteArrayView chunk) {
    if (!m_open)
        return false;
    if (m_skippingLongLine) {
        const qsizetype lf = chunk.indexOf('\n');
        if (lf < 0)
            return true;
        m_skippingLongLine = false; // the end of a line already answered as too long
        chunk = chunk.sliced(lf + 1);
    }
    m_in.append(chunk);
    qsizetype start = 0;
    for (qsizetype lf; m_open && (lf = m_in.indexOf('\n', start)) >= 0; start = lf + 1)
        takeLine(m_in.mid(start, lf - start));
    if (!m_open)
        return false; // closed by a first line that was not the hello
    m_in.remove(0, start);
    if (!m_greeted && m_in.size() > ServiceAccess::kMaxHello) {
        endConversation(); // no hello is that long
        return false;
    }
    if (m_in.size() > kMaxLine) {
        // Answer once, then drop bytes up to the line's LF however long it goes on.
        Pending p;
        p.error = QJsonDocument(failed({}, u"line longer than 1 MB"_s)).toJson(QJsonDocument::Compact);
        m_queue.push_back(std::move(p));
        m_skippingLongLine = true;
        m_in.clear();
    }
    serve();
    return m_open;
}

void OculonService::takeLine(const QByteArray& raw) {
    if (!m_greeted) {
        // Whatever the first line is, if it is not the hello nothing of the connection is used.
        if (ServiceAccess::isHello(raw, m_options.token))
            m_greeted = true;
        else
            endConversation();
        return;
    }
    QByteArray line = raw;
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;
    Pending p;
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
    if (line.size() > kMaxLine)
        p.error = QJsonDocument(failed({}, u"line longer than 1 MB"_s)).toJson(QJsonDocument::Compact);
    else if (!doc.isObject())
        p.error = QJsonDocument(failed({}, u"not a JSON command: "_s + parse.errorString()))
                      .toJson(QJsonDocument::Compact);
    else
        p.command = doc.object();
    m_queue.push_back(std::move(p));
}

void OculonService::send(const QByteArray& line) {
    if (m_sink) {
        m_sink(line);
        return;
    }
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
        return;
    m_client->write(line);
    m_client->flush();
}

bool OculonService::needsFrame(const QString& cmd) {
    return cmd == u"11"_s || cmd == u"21"_s || cmd == u"10"_s;
}

void OculonService::serve() {
    while (!m_queue.empty()) {
        Pending& p = m_queue.front();
        if (!p.error.isEmpty()) {
            send(p.error + '\n');
            m_queue.pop_front();
            continue;
        }
        const QString cmd = p.command.value(u"CMD"_s).toString().trimmed();
        if (!needsFrame(cmd)) {
            reply(answer(p.command, nullptr));
            m_queue.pop_front();
            continue;
        }
        if (p.waiting)
            return; // for its frame; onFrame() or the time-out goes on
        if (m_grabber->cameraTried() && !m_grabber->cameraUp()) {
            reply(failed(cmd, u"camera: "_s + m_grabber->cameraProblem()));
            m_queue.pop_front();
            continue;
        }
        // The newest frame after the request: one taken later than now.
        p.afterSeq = m_grabber->newest().seq;
        p.waiting = true;
        m_frameTimer->start(m_options.frameWaitMs);
        return;
    }
}

void OculonService::onFrame(quint64 seq) {
    const Frame frame = m_grabber->newest();
    if (frame.seq < seq || frame.image.empty())
        return;
    if (!m_emptyLearned) {
        // The pan is taken to be empty when the service starts.
        m_recognizer.pan().learnEmpty(frame.image);
        m_emptyLearned = true;
    }
    if (!m_queue.empty() && m_queue.front().waiting && frame.seq > m_queue.front().afterSeq) {
        m_frameTimer->stop();
        const QJsonObject command = m_queue.front().command;
        m_queue.pop_front();
        const QJsonObject r = answer(command, &frame);
        reply(r);
        serve();
        return;
    }
    if (m_queue.empty())
        m_recognizer.pan().observe(frame.image, false);
}

void OculonService::onFrameTimeout() {
    if (m_queue.empty() || !m_queue.front().waiting)
        return;
    const QString cmd = m_queue.front().command.value(u"CMD"_s).toString().trimmed();
    m_queue.pop_front();
    reply(failed(cmd, u"camera: no picture for "_s + QString::number(m_options.frameWaitMs) + u" ms ("_s +
                          m_grabber->cameraProblem() + u")"_s));
    serve();
}

void OculonService::reply(const QJsonObject& r) {
    send(QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject OculonService::answer(const QJsonObject& command, const Frame* frame) {
    reloadIfReplaced();
    const QString cmd = command.value(u"CMD"_s).toString().trimmed();
    const QString data1 = command.value(u"DATA1"_s).toString().trimmed();
    const QString data2 = command.value(u"DATA2"_s).toString().trimmed();
    if (cmd == u"1"_s || cmd == u"2"_s)
        return addProduct(command, cmd == u"2"_s);
    if (cmd == u"3"_s)
        return removeProduct(data1);
    if (cmd == u"4"_s)
        return query(data1);
    if (cmd == u"10"_s) {
        m_recognizer.pan().learnEmpty(frame->image);
        m_emptyLearned = true;
        m_weighed = false;
        m_weight = 0;
        newWeighing();
        return ok(cmd);
    }
    if (cmd == u"13"_s)
        return takeWeight(data1);
    if (cmd == u"14"_s)
        return takePictures(data1);
    if (cmd == u"11"_s)
        return capture(*frame);
    if (cmd == u"12"_s)
        return train(data1);
    if (cmd == u"21"_s)
        return recognise(*frame);
    if (cmd == u"22"_s)
        return learnLast(data1, data2);
    return failed(cmd, cmd.isEmpty() ? u"no CMD"_s : u"unknown CMD "_s + cmd);
}

QJsonObject OculonService::recognise(const Frame& frame) {
    m_recognizer.refreshMetric(); // a metric fitted meanwhile is taken in
    m_recognizer.pan().observe(frame.image, true);
    m_recognizer.look(frame.image, m_view, m_weighed);
    QJsonArray list;
    m_lastProposed.clear();
    for (const Recognizer::Proposal& p : m_recognizer.propose(m_view)) {
        m_lastProposed << p.code;
        list.append(QJsonObject{
            {u"code"_s, p.code}, {u"name"_s, p.name}, {u"score"_s, std::round(p.score * 1000) / 1000}});
    }
    const bool found = !m_view.features.empty();
    if (m_weighingOver) {
        m_haveBest = false;
        m_weighingOver = false;
    }
    if (found && (!m_haveBest || m_view.goods.effort <= m_bestSeen.goods.effort)) {
        // Copied into buffers of its own: the next 识别 writes over m_view's.
        m_view.goods.image.copyTo(m_bestSeen.goods.image);
        m_view.goods.mask.copyTo(m_bestSeen.goods.mask);
        m_bestSeen.goods.areaFraction = m_view.goods.areaFraction;
        m_bestSeen.goods.pieces = m_view.goods.pieces;
        m_bestSeen.goods.effort = m_view.goods.effort;
        m_bestSeen.features = m_view.features;
        m_haveBest = true;
    }
    std::swap(m_view, m_lastSeen);
    m_lastFrame = frame.image;
    m_haveLastSeen = true;
    m_learnedFromLast = 0;
    QJsonObject r = ok(u"21"_s);
    r.insert(u"data1"_s, QString::number(list.size()));
    r.insert(u"data2"_s, found ? QString() : u"盘上没有商品"_s);
    r.insert(u"data3"_s, list);
    r.insert(u"ms"_s, std::round(msSince(frame.takenNs) * 100) / 100);
    return r;
}

std::pair<quint64, quint64> OculonService::folderIdentity(const QString& folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {0, 0};
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

void OculonService::reloadIfReplaced() {
    // The station's restore puts a backup's api folder in the place of this one: what it holds
    // is read afresh, and nothing of the replaced folder is written into it.
    const std::pair<quint64, quint64> now = folderIdentity(m_options.apiFolder);
    if (now == m_apiIdentity || now.second == 0)
        return;
    m_recognizer.store().writer().drain();
    QString error;
    if (!m_recognizer.open(&error))
        std::fprintf(stderr, "oculon: the restored examples do not read: %s\n", qPrintable(error));
    m_apiIdentity = folderIdentity(m_options.apiFolder);
    m_haveLastSeen = false;
    m_haveBest = false;
    m_learnedFromLast = 0;
    m_samples.clear();
}

QString OculonService::pictureIndex() const {
    return m_options.apiFolder + u"/pictures.json"_s;
}

QJsonObject OculonService::takePictures(const QString& indexPath) {
    const QString path = indexPath.isEmpty() ? pictureIndex() : indexPath;
    PictureExamples::Outcome outcome;
    QString error;
    if (!m_recognizer.loadPictures(path, &outcome, &error))
        return failed(u"14"_s, error);
    QJsonObject r = ok(u"14"_s);
    r.insert(u"data1"_s, QString::number(outcome.pictures));
    r.insert(u"data2"_s, QString::number(outcome.read));
    if (!outcome.unreadable.isEmpty())
        r.insert(u"unreadable"_s, QJsonArray::fromStringList(outcome.unreadable));
    return r;
}

const Recognizer::Seen* OculonService::viewToLearn() {
    if (!m_haveLastSeen)
        return nullptr;
    if (!m_lastSeen.features.empty() && m_lastSeen.goods.effort == 0)
        return &m_lastSeen;
    if (m_haveBest)
        return &m_bestSeen;
    // The middle of the pan stands for goods the camera cannot see only while the scale weighs
    // something: after 空盘, or with no weight told, an empty-looking pan has nothing to learn.
    const auto unseenWithoutWeight = [this] { return m_lastSeen.goods.effort == 4 && !m_weighed; };
    if (!m_lastSeen.features.empty() && !unseenWithoutWeight())
        return &m_lastSeen;
    // A sale was weighed on these goods although nothing stood out of the view: they are there,
    // only pale. The last view is looked at as one the scale says holds something.
    m_recognizer.look(m_lastFrame, m_lastSeen, true);
    if (unseenWithoutWeight()) {
        m_lastSeen.features.clear();
        return nullptr;
    }
    return &m_lastSeen;
}

void OculonService::newWeighing() {
    m_weighingOver = true;
}

QJsonObject OculonService::takeWeight(const QString& kg) {
    bool number = false;
    const double weight = kg.toDouble(&number);
    if (!number || !std::isfinite(weight))
        return failed(u"13"_s, u"weight is not a number: "_s + kg);
    // Nothing on the scale, or another weight than before (other goods, or goods added): what
    // lies there now is another weighing.
    if (weight <= 0 || std::abs(weight - m_weight) > 0.2 * std::max(weight, m_weight))
        newWeighing();
    m_weighed = weight > 0;
    m_weight = weight;
    QJsonObject r = ok(u"13"_s);
    r.insert(u"data1"_s, kg);
    return r;
}

QJsonObject OculonService::capture(const Frame& frame) {
    Recognizer::Seen seen = m_recognizer.look(frame.image);
    if (seen.features.empty())
        return failed(u"11"_s, u"盘上没有商品"_s);
    m_samples.push_back(std::move(seen));
    QJsonObject r = ok(u"11"_s);
    r.insert(u"data1"_s, QString::number(m_samples.size()));
    r.insert(u"ms"_s, std::round(msSince(frame.takenNs) * 100) / 100);
    return r;
}

QJsonObject OculonService::train(const QString& code) {
    if (code.isEmpty())
        return failed(u"12"_s, u"no product code"_s);
    if (m_samples.empty())
        return failed(u"12"_s, u"没有采集的样本"_s);
    int learned = 0;
    QString error;
    for (const Recognizer::Seen& s : m_samples) {
        if (m_recognizer.learn(code, {}, s, &error) == 0)
            break;
        ++learned;
    }
    m_samples.clear();
    if (learned == 0)
        return failed(u"12"_s, error);
    QJsonObject r = ok(u"12"_s);
    r.insert(u"data1"_s, code);
    r.insert(u"data2"_s, QString::number(learned));
    return r;
}

QJsonObject OculonService::learnLast(const QString& code, const QString& name) {
    if (code.isEmpty())
        return failed(u"22"_s, u"no product code"_s);
    const qint64 started = FrameGrabber::nowNs();
    const Recognizer::Seen* seen = viewToLearn();
    if (!seen)
        return failed(u"22"_s, u"没有可学习的识别"_s);
    QString error;
    // A second tap on the same goods corrects the first: the goods are one example, of the
    // product tapped last.
    if (m_learnedFromLast != 0)
        m_recognizer.forgetExample(m_learnedFromLast, &error);
    const quint64 id = m_recognizer.learn(code, name, *seen, &error);
    // Goods put on after this sale are another weighing, even if the pan is not emptied between.
    newWeighing();
    m_learnedFromLast = id;
    if (id == 0)
        return failed(u"22"_s, error);
    // Where the tapped product stood among the proposals (0: not proposed): the shop's own
    // measure of how well recognition does, one line per sale.
    const int rank = static_cast<int>(m_lastProposed.indexOf(code)) + 1;
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODate) + u'\t' + code + u'\t' +
                             QString::number(rank) + u'\n')
                                .toUtf8();
    m_recognizer.store().writer().post(
        [path = m_options.apiFolder + u"/ranks.log"_s, line, limit = m_options.ranksLogBytes] {
            // Rotated by size: the newest lines and one older file, never more.
            if (QFileInfo(path).size() + line.size() > limit) {
                QFile::remove(path + u".1"_s);
                QFile::rename(path, path + u".1"_s);
            }
            QFile ranks(path);
            if (ranks.open(QIODevice::WriteOnly | QIODevice::Append))
                ranks.write(line);
        });
    QJsonObject r = ok(u"22"_s);
    r.insert(u"rank"_s, rank);
    r.insert(u"data1"_s, code);
    r.insert(u"data2"_s, QString::number(m_recognizer.store().countOf(code)));
    r.insert(u"ms"_s, std::round(msSince(started) * 100) / 100);
    return r;
}

QJsonObject OculonService::addProduct(const QJsonObject& command, bool modify) {
    const QString cmd = modify ? u"2"_s : u"1"_s;
    const QString code = command.value(u"DATA1"_s).toString().trimmed();
    if (code.isEmpty())
        return failed(cmd, u"no product code"_s);
    const ServiceProducts::Product* known = m_recognizer.products().find(code);
    if (!modify && known)
        return failed(cmd, u"商品已存在"_s);
    if (modify && !known)
        return failed(cmd, u"商品不存在"_s);
    ServiceProducts::Product p{code, command.value(u"DATA2"_s).toString().trimmed(),
                               modify ? command.value(u"DATA3"_s).toString().trimmed() : QString()};
    QString error;
    if (!m_recognizer.products().put(p, &error))
        return failed(cmd, error);
    QJsonObject r = ok(cmd);
    r.insert(u"data1"_s, p.code);
    r.insert(u"data2"_s, p.name);
    return r;
}

QJsonObject OculonService::removeProduct(const QString& code) {
    if (code.isEmpty())
        return failed(u"3"_s, u"no product code"_s);
    if (!m_recognizer.products().find(code) && m_recognizer.store().countOf(code) == 0)
        return failed(u"3"_s, u"商品不存在"_s);
    QString error;
    if (!m_recognizer.forgetProduct(code, &error))
        return failed(u"3"_s, error);
    QJsonObject r = ok(u"3"_s);
    r.insert(u"data1"_s, code);
    return r;
}

QJsonObject OculonService::query(const QString& code) {
    const auto entry = [this](const ServiceProducts::Product& p) {
        return QJsonObject{{u"code"_s, p.code},
                           {u"name"_s, p.name},
                           {u"note"_s, p.note},
                           {u"examples"_s, m_recognizer.store().countOf(p.code)}};
    };
    QJsonObject r = ok(u"4"_s);
    if (code.isEmpty()) {
        QJsonArray list;
        for (const ServiceProducts::Product& p : m_recognizer.products().all())
            list.append(entry(p));
        r.insert(u"data1"_s, QString::number(list.size()));
        r.insert(u"products"_s, list);
        return r;
    }
    const ServiceProducts::Product* p = m_recognizer.products().find(code);
    if (!p)
        return failed(u"4"_s, u"商品不存在"_s);
    r.insert(u"data1"_s, p->code);
    r.insert(u"data2"_s, p->name);
    r.insert(u"products"_s, QJsonArray{entry(*p)});
    return r;
}
