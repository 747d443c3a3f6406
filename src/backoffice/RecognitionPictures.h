#pragma once

#include <QString>

// The product pictures as the recognition service takes them: an index file (JSON,
// {"pictures":[{"code", "name", "picture"}]}) that lists, for every product of the catalogue
// the service may propose (class "0002" is never recognised), the picture the station's own
// lists show for it (by code, else by name; never the default picture), as an absolute path.
// The station writes it and then sends 图片 with its path; the service reads each picture again
// only when its file has changed.
namespace RecognitionPictures {

// Writes the index to path (replaced atomically). Empty on success, otherwise the error.
QString writeIndex(const QString& path);

} // namespace RecognitionPictures
