/*
 * Builds the requests for the cloud picture service and reads its replies. innerRequest writes the
 * compact search-and-page request; envelope carries it as Base64 in JSON_STR next to the account,
 * method name, source and time, with the ASCII-only escaping; fCloudApiPost stamps the current
 * time on the envelope and posts it through fHttpPost. readReply turns the reply text into a Page,
 * with its status telling which check stopped it. accountFromSettings takes the address and
 * account from section SYS of the settings file, and apiUrl adds the API path to the address.
 */
#include "backoffice/CloudApi.h"

#include "backoffice/OptionSettings.h"
#include "base/AppFolder.h"
#include "base/Http.h"
#include "base/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace CloudApi {

namespace {

QString iniFile() {
    return settingsFile();
}

// asciiOnly: the envelope's form (slashes and everything outside 32..127 escaped).
QString jsonString(const QString& text, bool asciiOnly) {
    return u'"' + jsonEscaped(text, asciiOnly) + u'"';
}

// Writes the members in list order with no spaces, and every value as a JSON string, so a number
// such as the page size goes out as {"PAGE_SIZE":"30"}; keys are not checked for duplicates.
QString object(const QList<QPair<QString, QString>>& members, bool asciiOnly) {
    QString out = u"{"_s;
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i)
            out += u',';
        out += jsonString(members[i].first, asciiOnly) + u':' + jsonString(members[i].second, asciiOnly);
    }
    return out + u'}';
}

// A count as a decimal number or text; absent means 1.
bool readCount(const QJsonObject& o, const QString& key, int& out) {
    const QJsonValue v = o.value(key);
    // A missing or null member counts as 1, the same default Page starts with.
    if (v.isUndefined() || v.isNull()) {
        out = 1;
        return true;
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Only whole numbers whose magnitude is at most 2147483647 fit an int: 3.0 gives 3, while
        // 2.5 and 3e9 fail.
        if (d != std::floor(d) || std::fabs(d) > 2147483647.0)
            return false;
        out = static_cast<int>(d);
        return true;
    }
    if (v.isString()) {
        bool ok = false;
        // Surrounding blanks are ignored, so " 12 " gives 12; empty or partly numeric text such as
        // "12a" fails.
        out = v.toString().trimmed().toInt(&ok);
        return ok;
    }
    // Booleans, arrays and objects are not counts.
    return false;
}

// Any member becomes text: strings as they are, a missing member as empty, objects and arrays as
// compact JSON, and other values through QVariant.
QString valueText(const QJsonValue& v) {
    if (v.isString())
        return v.toString();
    if (v.isUndefined())
        return {};
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    return v.toVariant().toString();
}

} // namespace

QString apiUrl(const QString& address) {
    QString a = address.trimmed();
    if (a.isEmpty())
        return {};
    if (!a.endsWith(u'/'))
        a += u'/';
    return a + QString::fromUtf16(kApiPath);
}

Account accountFromSettings() {
    const QString ini = iniFile();
    return {apiUrl(fReadIni(ini, u"SYS"_s, u"CLOUD_URL"_s)),
            fReadIni(ini, u"SYS"_s, u"CLOUD_PHONE_NO"_s).trimmed(),
            fReadIni(ini, u"SYS"_s, u"CLOUD_USER_ID"_s).trimmed()};
}

// Non-ASCII search text stays unescaped here because the envelope carries this whole text as
// Base64.
QString innerRequest(const QString& searchStr, const QString& pageNo) {
    return object({{u"OPER"_s, u"GET"_s},
                   {u"SEARCH_STR"_s, searchStr.trimmed()},
                   {u"PAGE_NO"_s, pageNo.trimmed()},
                   {u"PAGE_SIZE"_s, QString::number(kPageSize)}},
                  false);
}

QString envelope(const QString& phoneNo, const QString& userId, const QString& jsonStr, const QString& tFrom,
                 const QString& methodName, const QDateTime& postTime) {
    // JSON_STR is the UTF-8 of the inner request in Base64, which is plain ASCII; POST_TIME is
    // written to the second with 24-hour hours.
    return object({{u"PHONE_NO"_s, phoneNo},
                   {u"USER_ID"_s, userId},
                   {u"JSON_STR"_s, QString::fromLatin1(jsonStr.toUtf8().toBase64())},
                   {u"METHOD_NAME"_s, methodName},
                   {u"T_FROM"_s, tFrom},
                   {u"POST_TIME"_s, postTime.toString(u"yyyy-MM-dd HH:mm:ss"_s)}},
                  true);
}

bool fCloudApiPost(const QString& phoneNo, const QString& userId, const QString& jsonStr, bool async,
                   QString& reply, const QString& tFrom, const QString& url, const QString& methodName) {
    const QString body = envelope(phoneNo, userId, jsonStr, tFrom, methodName, QDateTime::currentDateTime());
    return fHttpPost(url, body, reply, async);
}

Page readReply(const QString& reply) {
    Page page;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8(), &err);
    // A parse error or a top-level value that is not an object gives NotJson, and the raw reply
    // becomes the message unless it is empty.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        page.status = Page::Status::NotJson;
        page.message = reply.isEmpty() ? u"云图库没有应答"_s : reply;
        return page;
    }
    const QJsonObject o = doc.object();
    // The result member is compared without regard to case; a missing result reads as empty and so
    // counts as a refusal.
    if (valueText(o.value(u"result"_s)).compare(QString::fromUtf16(kSucess), Qt::CaseInsensitive) != 0) {
        page.status = Page::Status::Refused;
        page.message = valueText(o.value(u"msg"_s)).trimmed();
        if (page.message.isEmpty())
            page.message = u"云图库请求失败"_s;
        return page;
    }
    // The checks stop at the first bad count, so totalPage can already hold its value when
    // totalCount is the one that fails.
    if (!readCount(o, u"total_page"_s, page.totalPage) || !readCount(o, u"total_count"_s, page.totalCount)) {
        page.status = Page::Status::BadCounts;
        page.message = u"云图库应答的页数不是整数"_s;
        return page;
    }
    QJsonValue data = o.value(u"data"_s);
    // data may come as a string that itself holds a JSON array; a string that is not an array
    // stays text, fails the next check and becomes the message.
    if (data.isString()) {
        const QJsonDocument inner = QJsonDocument::fromJson(data.toString().toUtf8());
        if (inner.isArray())
            data = inner.array();
    }
    if (!data.isArray()) {
        page.status = Page::Status::DataNotArray;
        page.message = valueText(data);
        if (page.message.isEmpty())
            page.message = u"云图库应答没有图片列表"_s;
        return page;
    }
    // An item that is not an object, or has no oss_img_path, adds an empty entry, so urls keeps
    // one entry per item in the reply's order.
    for (const QJsonValue& item : data.toArray())
        page.urls << valueText(item.toObject().value(u"oss_img_path"_s)).trimmed();
    page.status = Page::Status::Ok;
    return page;
}

} // namespace CloudApi
