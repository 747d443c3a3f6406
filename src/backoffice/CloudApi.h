#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The cloud picture service: one HTTP POST of a JSON envelope per page of pictures.
namespace CloudApi {

inline constexpr char16_t kMethodName[] = u"CLOUD_IMG_MANGER";
inline constexpr char16_t kFrom[] = u"电脑端";
inline constexpr char16_t kApiPath[] = u"zmCommonApi.asq";
inline constexpr int kPageSize = 30;

// The service's settings (section SYS): address, account telephone number and user number.
struct Account {
    QString url; // address + zmCommonApi.asq; empty when no address is set
    QString phoneNo;
    QString userId;
};
Account accountFromSettings();
QString apiUrl(const QString& address);

// Compact JSON text of the inner request, members in the service's order, non-ASCII as is.
QString innerRequest(const QString& searchStr, const QString& pageNo);

// The envelope: members in the service's order, "/" written as "\/", every character outside
// 32..127 as \uXXXX (upper-case hex); JSON_STR is the Base64 of the UTF-8 inner request.
QString envelope(const QString& phoneNo, const QString& userId, const QString& jsonStr, const QString& tFrom,
                 const QString& methodName, const QDateTime& postTime);

// Builds the envelope with the time of this moment and posts it. reply is the trimmed body on
// HTTP 200, otherwise the status code or the error message. True when the POST succeeded.
bool fCloudApiPost(const QString& phoneNo, const QString& userId, const QString& jsonStr, bool async,
                   QString& reply, const QString& tFrom, const QString& url, const QString& methodName);

// One reply, read.
struct Page {
    enum class Status { Ok, NotJson, Refused, BadCounts, DataNotArray };
    Status status = Status::NotJson;
    QString message; // what to show when the status is not Ok
    int totalPage = 1;
    int totalCount = 1;
    QStringList urls; // oss_img_path of each picture, trimmed, in order
};
Page readReply(const QString& reply);

} // namespace CloudApi
