#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Who may talk to the service. The service listens on 127.0.0.1 only, but every program on the
// computer, a web page in a browser among them, can reach that address: a page may send a POST to
// it without asking anyone. So the first line of every connection must name the protocol:
//
//     {"HELLO":"oculon","VERSION":1}
//
// and with a token file (oculon.token in the service folder, readable by its owner only) it must
// carry the file's contents as well:
//
//     {"HELLO":"oculon","VERSION":1,"TOKEN":"..."}
//
// The hello gets no reply. Anything else as the first line (an HTTP request line, a header, a
// command) closes the connection before anything is acted on.
namespace ServiceAccess {

inline constexpr char kProtocol[] = "oculon";
inline constexpr int kVersion = 1;
inline const QString kTokenFile = QStringLiteral("oculon.token");
// A hello is short; a first line longer than this is no hello and is not read to its end.
inline constexpr qsizetype kMaxHello = 4096;
inline constexpr qsizetype kMaxToken = 1024;

// Reads the token file of the service folder. No file: true with an empty token (none required).
// false with a reason when the file is there but cannot be trusted: readable or writable by
// group or others, empty, too long, or unreadable.
bool loadToken(const QString& folder, QByteArray* token, QString* error);

// Whether the line (without LF; a CR before it is allowed) is the hello, with the token when
// one is required.
bool isHello(QByteArrayView line, const QByteArray& token);

} // namespace ServiceAccess
