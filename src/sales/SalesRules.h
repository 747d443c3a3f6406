#pragma once

#include "base/Fixed.h"

#include <QList>
#include <QString>

// Rules of the sales screen that need no widget: the amount, the weight-change threshold, the
// keyboard's append-or-replace rule, the reading of a recognition reply and the picture lookup.
namespace SalesRules {

// weight x price, four decimals ties-to-even, shown as "0.###".
QString amountText(const QString& weightText, const QString& priceText);

// A reading asks for recognition when the pan holds something and it moved by more than 5 g
// since the last request.
bool weightTriggersRecognition(Fixed weight, Fixed lastRequested);

// What a key does to a text box: appends when nothing is selected, otherwise the whole text
// becomes the key.
QString applyKey(const QString& text, bool hasSelection, const QString& key);

// The codes of a recognition reply with their positions in the array; the position decides
// where a product goes and whether it sets the price.
struct ProposalReply {
    enum class Kind { NotJson, EmptyArray, Items };
    struct Item {
        int position;
        QString code;
    };
    Kind kind = Kind::NotJson;
    QList<Item> items;
};
ProposalReply readProposals(const QString& jsonStr);

inline constexpr char16_t kProposalFallback[] = u"默认图片请勿删除.png";
inline constexpr char16_t kListFallback[] = u"无图.png";

// folder + code + ".png", else ".jpg" (the back office stores pictures by code), else the same by
// name (older installations), else folder + fallback; empty when none of them exists. A code or
// name that would leave the folder never matches a file of its own.
QString proPicturePath(const QString& folder, const QString& code, const QString& name,
                       const QString& fallback);

} // namespace SalesRules
