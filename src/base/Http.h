#pragma once

#include <QString>

// Blocking HTTP for the back office's picture downloads and the account service. Each call runs
// its request to the end in a local event loop, at most 30 s.

// Writes the body of the answer into file; status is "sucess" or the transport error.
void pHttpGetFile(const QString& url, const QString& file, QString& status);
// Posts request (UTF-8); true with the trimmed body on HTTP 200, otherwise false with the status
// code or the error text in response.
bool fHttpPost(const QString& url, const QString& request, QString& response, bool async = false);
