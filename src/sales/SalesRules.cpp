/*
 * Helpers of the sales screen that keep no state: Fixed arithmetic for the amount and the
 * recognition threshold, the key rule of the search box, a tolerant reader of recognition replies,
 * and a picture lookup on disk. Each result depends only on the arguments and, for the picture, on
 * which files exist.
 */
#include "sales/SalesRules.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace SalesRules {

QString amountText(const QString& weightText, const QString& priceText) {
    const Fixed amount = Fixed::fromText(weightText) * Fixed::fromText(priceText);
    return amount.format(u"0.###");
}

bool weightTriggersRecognition(Fixed weight, Fixed lastRequested) {
    // An empty or negative weight never asks for recognition, whatever the last request was.
    if (weight <= Fixed())
        return false;
    Fixed diff = weight - lastRequested;
    if (diff < Fixed())
        diff = -diff;
    // For example, after a request at 1.000 kg a reading of 1.004 differs by 0.004 and asks
    // nothing, while 1.010 differs by 0.010 and asks again.
    return diff > Fixed::fromRaw(50); // 0.005 kg
}

QString applyKey(const QString& text, bool hasSelection, const QString& key) {
    return hasSelection ? key : text + key;
}

ProposalReply readProposals(const QString& jsonStr) {
    ProposalReply reply;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonStr.toUtf8(), &err);
    // A parse error, or a document that is not an array, leaves kind as NotJson with no items.
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return reply;
    const QJsonArray array = doc.array();
    if (array.isEmpty()) {
        reply.kind = ProposalReply::Kind::EmptyArray;
        return reply;
    }
    reply.kind = ProposalReply::Kind::Items;
    // position is the array index, so entries whose code is empty leave gaps:
    // [{"code":""},{"code":"A"}] yields a single item at position 1.
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            break; // the entries before it still count
        const QJsonValue code = array.at(i).toObject().value(u"code"_s);
        QString text;
        if (code.isString())
            text = code.toString();
        else if (code.isDouble())
            text = code.toVariant().toString(); // a service that sends codes as numbers
        text = text.trimmed();
        if (!text.isEmpty())
            reply.items.append({i, text});
    }
    return reply;
}

QString proPicturePath(const QString& folder, const QString& code, const QString& name,
                       const QString& fallback) {
    auto plain = [](const QString& n) {
        // Rejects empty names, any path separator, "." and "..", so folder + base names a file
        // directly inside folder.
        return !n.isEmpty() && !n.contains(u'/') && !n.contains(u'\\') && n != u".."_s && n != u"."_s;
    };
    for (const QString& base : {code, name}) {
        if (!plain(base))
            continue;
        for (const QString& ext : {u".png"_s, u".jpg"_s}) {
            // folder is joined without a separator, so it must already end with one.
            const QString path = folder + base + ext;
            if (QFileInfo(path).isFile())
                return path;
        }
    }
    const QString path = folder + fallback;
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace SalesRules
