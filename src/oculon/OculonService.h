#pragma once

#include "oculon/Camera.h"
#include "oculon/FrameGrabber.h"
#include "oculon/Recognizer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The recognition service: listens on 127.0.0.1, reads one JSON command per line and answers
// each with one JSON line. Commands are answered in the order they came; one that needs a
// picture (采集, 识别, 空盘) waits for the first frame the camera gives after the command, and the
// commands behind it wait too, so that a 识别学习 always refers to the 识别 before it.
//
// One client at a time: while a client is connected a second connection is closed at once and
// the first goes on; once the first has gone, the next connection is taken. Every connection
// begins with the hello line of ServiceAccess (with the token when the service has one); until
// it has come nothing is acted on, and any other first line closes the connection.
class OculonService : public QObject {
    Q_OBJECT

public:
    struct Options {
        quint16 port = 9999;
        QString apiFolder;              // examples, product list and pictures
        int frameWaitMs = 2000;         // how long a command waits for a frame before it fails
        QByteArray token;               // required in the hello when not empty
        qint64 ranksLogBytes = 1 << 20; // api/ranks.log beyond this goes to ranks.log.1
        Recognizer::Options recognizer;
    };

    static constexpr qsizetype kMaxLine = 1024 * 1024;

    OculonService(Options options, std::unique_ptr<Camera> camera, QObject* parent = nullptr);
    ~OculonService() override;

    bool start(QString* error);
    quint16 port() const;
    Recognizer& recognizer() { return m_recognizer; }
    FrameGrabber& grabber() { return *m_grabber; }

    // The conversation without a socket (what a connection's bytes go through): replies go to
    // the sink. beginConversation() starts a new one, which must begin with the hello again;
    // receive() takes the next bytes and returns false once the conversation is closed.
    void setReplySink(std::function<void(const QByteArray&)> sink);
    void beginConversation();
    bool receive(QByteArrayView bytes);

private:
    struct Pending {
        QJsonObject command;
        QByteArray error; // a reply already decided (bad line)
        quint64 afterSeq = 0;
        bool waiting = false;
    };

    void onNewConnection();
    bool clientGone() const;
    void dropClient();
    void onReadyRead();
    void endConversation();
    void takeLine(const QByteArray& line);
    void send(const QByteArray& line);
    void serve();
    void onFrame(quint64 seq);
    void onFrameTimeout();
    void reply(const QJsonObject& reply);
    static bool needsFrame(const QString& cmd);

    QJsonObject answer(const QJsonObject& command, const Frame* frame);
    QJsonObject recognise(const Frame& frame);
    QJsonObject capture(const Frame& frame);
    QJsonObject train(const QString& code);
    QJsonObject learnLast(const QString& code, const QString& name);
    QJsonObject takeWeight(const QString& kg);
    // 图片: the station's picture index (DATA1, else api/pictures.json) read again.
    QJsonObject takePictures(const QString& indexPath);
    QString pictureIndex() const;
    static std::pair<quint64, quint64> folderIdentity(const QString& folder); // device, inode
    void reloadIfReplaced();
    // What the sale of the last 识别 is learned from: that view when it saw the goods plainly,
    // else the best view of the same weighing, else the last view looked at harder. Null when
    // no 识别 has been made.
    const Recognizer::Seen* viewToLearn();
    void newWeighing();
    QJsonObject addProduct(const QJsonObject& command, bool modify);
    QJsonObject removeProduct(const QString& code);
    QJsonObject query(const QString& code);

    Options m_options;
    Recognizer m_recognizer;
    std::unique_ptr<FrameGrabber> m_grabber;
    QTcpServer* m_server;
    QPointer<QTcpSocket> m_client;
    QTimer* m_frameTimer;
    std::function<void(const QByteArray&)> m_sink;
    QByteArray m_in;
    bool m_skippingLongLine = false;
    bool m_open = false;    // a conversation is going on
    bool m_greeted = false; // its hello has come
    std::deque<Pending> m_queue;

    bool m_emptyLearned = false;
    std::vector<Recognizer::Seen> m_samples; // 采集 since the last 训练
    // Views of 识别, their images written over from one to the next (see Recognizer::look).
    Recognizer::Seen m_view;     // being looked at
    Recognizer::Seen m_lastSeen; // goods of the last 识别
    Recognizer::Seen m_bestSeen; // the plainest view of the goods of this weighing
    cv::Mat m_lastFrame;         // the camera's frame of the last 识别 (frames are never written to)
    bool m_haveLastSeen = false; // a 识别 has been made
    bool m_haveBest = false;
    bool m_weighingOver = false;               // the next 识别 begins a new weighing
    bool m_weighed = false;                    // the station's scale says something lies there (称重)
    double m_weight = 0;                       // kg, as it said last
    quint64 m_learnedFromLast = 0;             // example learned from the last 识别, if any
    QStringList m_lastProposed;                // what the last 识别 proposed, best first
    std::pair<quint64, quint64> m_apiIdentity; // of the api folder as opened
};
