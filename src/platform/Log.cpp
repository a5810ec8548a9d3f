/*
 * Sends a line to the system log, to stderr and then to the test sink.
 */
#include "platform/Log.h"

#include <syslog.h>

#include <QMutex>
#include <cstdio>

namespace korvale::Log {
namespace {
QMutex g_mutex;
std::function<void(const QString&)> g_sink;
}  // namespace

void write(const QString& line) {
  const QByteArray bytes = line.toUtf8();
  syslog(LOG_NOTICE, "%s", bytes.constData());
  std::fprintf(stderr, "%s\n", bytes.constData());
  QMutexLocker lock(&g_mutex);
  // Called with the mutex held, so a sink must not call write or setSinkForTesting itself.
  if (g_sink) g_sink(line);
}

void setSinkForTesting(std::function<void(const QString&)> sink) {
  QMutexLocker lock(&g_mutex);
  g_sink = std::move(sink);
}

}  // namespace korvale::Log
