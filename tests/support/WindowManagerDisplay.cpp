#include "support/WindowManagerDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <functional>

namespace korvale::test {

namespace {

constexpr int kStartTimeoutMs = 30000;

QByteArray contentsOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads what the process has written to `path` until a line that `accept` takes has come, and
// answers that line; empty when the process ended or the time ran out first.
QString lineOf(const QProcess& process, const QString& path, const std::function<bool(const QString&)>& accept,
               int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    const bool ended = process.state() == QProcess::NotRunning;
    for (const QByteArray& line : contentsOf(path).split('\n'))
      if (accept(QString::fromUtf8(line).trimmed())) return QString::fromUtf8(line).trimmed();
    if (ended) break;
    QThread::msleep(20);
  }
  return {};
}

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace

WindowManagerDisplay::WindowManagerDisplay(const QSize& screen) {
  if (!start(screen)) display_.clear();
}

WindowManagerDisplay::~WindowManagerDisplay() {
  stop(windowManager_);
  stop(server_);
}

QString WindowManagerDisplay::windowManagerLog() const {
  return QString::fromUtf8(contentsOf(logs_.filePath(QStringLiteral("openbox.log"))));
}

bool WindowManagerDisplay::start(const QSize& screen) {
  if (!logs_.isValid()) {
    error_ = QStringLiteral("no folder for the logs: ") + logs_.errorString();
    return false;
  }
  for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      error_ = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(QLatin1String(tool));
      return false;
    }
  }
  // The server picks a free display and writes its number on the descriptor given, here its output.
  const QString serverLog = logs_.filePath(QStringLiteral("Xvfb.log"));
  server_.setStandardOutputFile(serverLog);
  server_.setStandardErrorFile(logs_.filePath(QStringLiteral("Xvfb.err")));
  server_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
  const QString number = lineOf(
      server_, serverLog,
      [](const QString& line) {
        bool isNumber = false;
        line.toUInt(&isNumber);
        return isNumber;
      },
      kStartTimeoutMs);
  if (number.isEmpty()) {
    error_ = QStringLiteral("Xvfb did not start: ") +
             QString::fromUtf8(contentsOf(logs_.filePath(QStringLiteral("Xvfb.err"))));
    return false;
  }
  display_ = QLatin1Char(':') + number;

  // openbox runs its start-up command once it has taken over the screen: from then on every
  // window mapped is managed.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display_);
  windowManager_.setProcessEnvironment(environment);
  const QString log = logs_.filePath(QStringLiteral("openbox.log"));
  windowManager_.setProcessChannelMode(QProcess::MergedChannels);
  windowManager_.setStandardOutputFile(log);
  windowManager_.start(QStringLiteral("openbox"),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("echo managing")});
  // (Before that it may say which menu file it misses.)
  if (lineOf(
          windowManager_, log, [](const QString& line) { return line == QLatin1String("managing"); }, kStartTimeoutMs)
          .isEmpty()) {
    error_ = QStringLiteral("openbox did not start: ") + windowManagerLog();
    return false;
  }
  return true;
}

}  // namespace korvale::test
