/*
 * Turns a rendered label into a print job. labelBitmap thresholds the renderer's grey picture into
 * a 1-bit image. rowBits packs each row of that image into bytes, with the leftmost dot in the
 * most significant bit. Each job builder then wraps those rows in one printer language. ZPL rows
 * are also run-length compressed, and a row that repeats the one before it becomes a colon. TSPL
 * gets the bytes inverted, and ESC/POS gets them unchanged. printerJob only dispatches, and
 * returns an empty job for Cups, which prints through the system.
 */
#include "labels/PrinterLanguage.h"

#include <QPainter>

using namespace Qt::StringLiterals;

QImage labelBitmap(const LabelTemplate& label, const LabelContext& ctx, int dpi, QList<DrawnField>* drawn) {
    const QImage grey = LabelRenderer::toImage(label, ctx, dpi, nullptr, {}, drawn);
    if (grey.isNull())
        return {};
    // Text edges are grey; a dot is printed where the picture is darker than half.
    QImage mono(grey.size(), QImage::Format_Mono);
    // Index 1 is black, so setting a pixel to 1 marks a printed dot, and dotPrinted can test the
    // index directly.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // The resolution is copied so the 1-bit picture still reports the dpi it was drawn at.
    mono.setDotsPerMeterX(grey.dotsPerMeterX());
    mono.setDotsPerMeterY(grey.dotsPerMeterY());
    for (int y = 0; y < grey.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(grey.constScanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            mono.setPixel(x, y, qGray(line[x]) < 128 ? 1 : 0);
    }
    return mono;
}

bool dotPrinted(const QImage& bitmap, int x, int y) {
    return bitmap.pixelIndex(x, y) == 1;
}

namespace {

int bytesPerRow(const QImage& bitmap) {
    // Rounded up to whole bytes: a label 203 dots wide needs 26 bytes, and the last 5 bits of the
    // last byte stay white.
    return (bitmap.width() + 7) / 8;
}

// One row of the picture, 1 bits for printed dots, padded with white.
QByteArray rowBits(const QImage& bitmap, int y) {
    QByteArray row(bytesPerRow(bitmap), '\0');
    for (int x = 0; x < bitmap.width(); ++x)
        if (dotPrinted(bitmap, x, y))
            row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
    return row;
}

// ZPL's repeat count before a hex digit: g..z are 20..400 in twenties, G..Y are 1..19.
QByteArray zplCount(int n) {
    QByteArray out;
    // Each 'z' stands for 400, so a run of 850 becomes "zz", then 'h' for 40, then 'P' for 10:
    // "zzhP".
    while (n >= 400) {
        out += 'z';
        n -= 400;
    }
    if (n >= 20) {
        out += char('g' + n / 20 - 1);
        n %= 20;
    }
    if (n > 0)
        out += char('G' + n - 1);
    return out;
}

QByteArray zplRow(const QByteArray& hex) {
    // Zeros or Fs to the end of the row are one character each.
    int end = int(hex.size());
    char tail = 0;
    // Example: "FFFF0000" loses its trailing zeros, which leaves end = 4 and tail '0'. The run of
    // four Fs becomes "JF", and the row ends as "JF,". A row of only zeros compresses to a lone
    // comma.
    if (end > 0 && (hex[end - 1] == '0' || hex[end - 1] == 'F')) {
        tail = hex[end - 1];
        while (end > 0 && hex[end - 1] == tail)
            --end;
    }
    QByteArray out;
    for (int i = 0; i < end;) {
        int j = i;
        while (j < end && hex[j] == hex[i])
            ++j;
        const int run = j - i;
        // Runs of one or two are written plainly, since a count character would save nothing.
        if (run > 2)
            out += zplCount(run);
        else if (run == 2)
            out += hex[i];
        out += hex[i];
        i = j;
    }
    if (tail == '0')
        out += ',';
    else if (tail == 'F')
        out += '!';
    return out;
}

} // namespace

QByteArray zplJob(const QImage& bitmap) {
    const int bpr = bytesPerRow(bitmap);
    const int total = bpr * bitmap.height();
    QByteArray data;
    QByteArray previous;
    for (int y = 0; y < bitmap.height(); ++y) {
        const QByteArray hex = rowBits(bitmap, y).toHex().toUpper();
        // A row like the one before it is a colon.
        data += y > 0 && hex == previous ? QByteArray(":") : zplRow(hex);
        // The uncompressed hex is kept for the comparison, so a colon means the same dots, not
        // merely the same encoded text.
        previous = hex;
    }
    QByteArray job = "^XA\n";
    job += "^PW" + QByteArray::number(bitmap.width()) + "\n";
    job += "^LL" + QByteArray::number(bitmap.height()) + "\n";
    // Both byte counts are bpr × height. They give the bytes the picture stands for, not the
    // length of the compressed text.
    job += "^FO0,0^GFA," + QByteArray::number(total) + "," + QByteArray::number(total) + "," +
           QByteArray::number(bpr) + "," + data + "^FS\n";
    job += "^PQ1\n^XZ\n";
    return job;
}

QByteArray tsplJob(const QImage& bitmap, double widthMm, double heightMm) {
    const int bpr = bytesPerRow(bitmap);
    // The size comes from the caller's millimetres with one decimal, independently of the bitmap's
    // dot count.
    QByteArray job = "SIZE " + QByteArray::number(widthMm, 'f', 1) + " mm," +
                     QByteArray::number(heightMm, 'f', 1) + " mm\r\n";
    job += "GAP 2 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\n";
    // BITMAP takes the width in bytes and the height in dots. The raw row bytes follow the last
    // comma directly, framed only by that width × height.
    job += "BITMAP 0,0," + QByteArray::number(bpr) + "," + QByteArray::number(bitmap.height()) + ",0,";
    for (int y = 0; y < bitmap.height(); ++y) {
        QByteArray row = rowBits(bitmap, y);
        for (char& c : row)
            c = char(~uchar(c)); // TSPL prints where a bit is 0
        job += row;
    }
    job += "\r\nPRINT 1\r\n";
    return job;
}

QByteArray escPosJob(const QImage& bitmap) {
    const int bpr = bytesPerRow(bitmap);
    const int rows = bitmap.height();
    QByteArray job("\x1b\x40", 2); // ESC @: initialise
    // GS v 0 with mode 0, then the width in bytes and the height in dots, each as two bytes with
    // the low byte first. For example, 48 bytes and 300 rows give 30 00 2C 01.
    job += QByteArray("\x1d\x76\x30\x00", 4);
    job += char(bpr & 0xff);
    job += char((bpr >> 8) & 0xff);
    job += char(rows & 0xff);
    job += char((rows >> 8) & 0xff);
    // Rows go in top to bottom with no per-row framing, so the byte width sent above is all that
    // separates them.
    for (int y = 0; y < rows; ++y)
        job += rowBits(bitmap, y);
    return job;
}

QByteArray printerJob(PrinterLanguage language, const QImage& bitmap, double widthMm, double heightMm) {
    switch (language) {
    case PrinterLanguage::Zpl:
        return zplJob(bitmap);
    case PrinterLanguage::Tspl:
        return tsplJob(bitmap, widthMm, heightMm);
    case PrinterLanguage::EscPos:
        return escPosJob(bitmap);
    // Cups falls through to the empty job.
    case PrinterLanguage::Cups:
        break;
    }
    return {};
}
