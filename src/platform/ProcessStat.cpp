#include "platform/ProcessStat.h"

#include <QFile>
#include <QList>

namespace korvale {

QByteArray processStatField(const QString& path, int number) {
  constexpr int kFirstAfterName = 3;
  if (number < kFirstAfterName) return {};
  QFile stat(path);
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0) return {};
  const QList<QByteArray> fields = line.mid(close + 2).trimmed().split(' ');
  const qsizetype at = number - kFirstAfterName;
  return at < fields.size() ? fields[at] : QByteArray();
}

}  // namespace korvale
