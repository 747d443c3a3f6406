#pragma once

#include "catalogue/CatalogueRows.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// The record lines a point-of-sale system sends to a Dahua barcode scale, and the scale's answer.

// Sent after every line, whatever it held: "0v0001a8" CR LF 0x03, in one write.
inline constexpr char kPluAck[] = "0v0001a8\r\n\x03";
inline constexpr qsizetype kPluAckSize = sizeof(kPluAck) - 1;

// Cuts the bytes of one connection into LF-ended lines. Bytes after the last LF wait for the rest
// of their line. A line longer than kMaxLine is dropped as it arrives, so a peer that never sends
// a LF cannot make the station hold more than kMaxLine bytes of it.
class PluLineReader {
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;

    enum class Kind { Line, Discarded };
    struct Item {
        Kind kind;
        QByteArray line; // without CR LF; empty for a discarded line
    };

    // Every line that the bytes complete, in order; a discarded line is reported at its LF.
    QList<Item> feed(QByteArrayView bytes);

    // Bytes of the unfinished line held now (never more than kMaxLine).
    qsizetype pendingSize() const { return m_partial.size(); }
    bool discarding() const { return m_discarding; }

private:
    QByteArray m_partial;
    bool m_discarding = false;
};

// One product as the station stores it.
struct PluRecord {
    QString code; // "0" + PLU number
    QString name;
    QString price; // yuan, two decimals
    QString unit;  // "kg" or "个"
    // The rest of a whole record (item code, tare, shelf life, label, markdowns, name lines 2 and
    // 3); none for a line whose name comes before the fixed fields end.
    PluFields plu;
};

// Characters 1 to 81 of a whole record are fixed fields; its first name marker "B" comes after.
inline constexpr qsizetype kPluFixedFields = 81;

// A line is a product record when it starts with "!0V" (either case); other lines are scale
// commands (clear, hot keys, label layouts, clock) that the station acknowledges and ignores.
bool isPluRecord(const QString& line);

// The received line as the station keeps it: UTF-8, surrounding blanks removed.
QString pluLineText(const QByteArray& bytes);

// Fields by character position of the trimmed line; never fails, missing fields read as empty.
PluRecord parsePluLine(const QString& line);

// The name between the first "B" and the next "C", four-digit zone-position codes per character.
QString pluName(const QString& line);
// The same for any pair of markers: zone-position codes between the first open after from and the
// next close after it; empty when either is missing.
QString pluNameBetween(const QString& line, qsizetype from, QChar open, QChar close);
