#pragma once

#include <QByteArray>
#include <QImage>

// Reads a label job back as a printer would: the picture it prints (white paper, black dots), or
// a null image when the job is not one the decoder understands.
namespace printerjobs {
QImage fromZpl(const QByteArray& job);
QImage fromTspl(const QByteArray& job);
QImage fromEscPos(const QByteArray& job);
} // namespace printerjobs
