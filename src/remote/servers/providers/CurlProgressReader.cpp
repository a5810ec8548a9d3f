/*
 * Joins chunks into carriage-return rows and reports each valid leading percentage.
 */
#include "remote/servers/providers/CurlProgressReader.h"

#include <QList>

namespace korvale {

void CurlProgressReader::feed(const QByteArray& chunk) {
  partial_ += chunk;
  QList<QByteArray> pieces = partial_.split('\r');
  // split returns at least one piece, so takeLast works even on empty input.
  partial_ = pieces.takeLast();
  for (const QByteArray& piece : std::as_const(pieces)) {
    const QList<QByteArray> fields = piece.simplified().split(' ');
    if (fields.isEmpty()) continue;
    bool ok = false;
    const double percent = fields.first().toDouble(&ok);
    if (ok && percent >= 0 && percent <= 100) report_(percent / 100.0);
  }
}

}  // namespace korvale
