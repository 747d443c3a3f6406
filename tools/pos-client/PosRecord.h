#pragma once

// Record lines as point-of-sale software writes them for a Dahua barcode scale. Header only, so
// that the client, the tests and the benchmarks build records alike.

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace posclient {

// The scale's answer to every line.
inline const QByteArray kAck = QByteArray("0v0001a8\r\n\x03", 11);

// Four-digit zone-position code per GB2312 character; characters outside GB2312 are skipped.
inline QByteArray zoneCodes(const QString& name) {
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
        const QByteArray b = enc.encode(QStringView(name).mid(i, 1));
        if (enc.hasError() || b.size() != 2)
            continue;
        const int zone = static_cast<unsigned char>(b[0]) - 0xA0;
        const int pos = static_cast<unsigned char>(b[1]) - 0xA0;
        if (zone < 1 || zone > 94 || pos < 1 || pos > 94)
            continue;
        out += QByteArray::number(zone * 100 + pos).rightJustified(4, '0');
    }
    return out;
}

// "!0V", PLU (4), "A", product code (7), price in fen (6), weighing flag (1), the fixed fields up
// to character 81, then "B" name "C" note "D" note "E" and CR LF.
inline QByteArray recordLine(int plu, qint64 priceFen, int weighFlag, const QString& name) {
    QByteArray line = "!0V";
    line += QByteArray::number(plu).rightJustified(4, '0');
    line += 'A';
    line += QByteArray::number(plu).rightJustified(7, '0');
    line += QByteArray::number(priceFen).rightJustified(6, '0');
    line += QByteArray::number(weighFlag);
    line += QByteArray(81 - line.size(), '0');
    line += 'B' + zoneCodes(name) + "CDE\r\n";
    return line;
}

} // namespace posclient
