#include "support/WindowManagerDisplay.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <functional>

namespace korvale::test {

namespace {

constexpr int kStartTimeoutMs = 30000;

// Reads the process's output until a line that `accept` takes has come, and answers that line;
// empty when the process ended or the time ran out first.
QString lineOf(QProcess& process, const std::function<bool(const QString&)>& accept, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  QByteArray seen;
  while (timer.elapsed() < timeoutMs) {
    seen += process.readAllStandardOutput();
    for (qsizetype end = seen.indexOf('\n'); end >= 0; end = seen.indexOf('\n')) {
      const QString line = QString::fromUtf8(seen.left(end)).trimmed();
      seen.remove(0, end + 1);
      if (accept(line)) return line;
    }
    if (process.state() == QProcess::NotRunning) break;
    process.waitForReadyRead(100);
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

WindowManagerDisplay::WindowManagerDisplay() {
  if (!start()) display_.clear();
}

WindowManagerDisplay::~WindowManagerDisplay() {
  stop(windowManager_);
  stop(server_);
}

bool WindowManagerDisplay::start() {
  for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
      error_ = QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(QLatin1String(tool));
      return false;
    }
  }
  // The server picks a free display and writes its number on the descriptor given, here its output.
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  const QString number = lineOf(
      server_,
      [](const QString& line) {
        bool isNumber = false;
        line.toUInt(&isNumber);
        return isNumber;
      },
      kStartTimeoutMs);
  if (number.isEmpty()) {
    error_ = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(server_.readAllStandardError());
    return false;
  }
  display_ = QLatin1Char(':') + number;

  // openbox runs its start-up command once it has taken over the screen: from then on every
  // window mapped is managed.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), display_);
  windowManager_.setProcessEnvironment(environment);
  windowManager_.setProcessChannelMode(QProcess::SeparateChannels);
  windowManager_.start(QStringLiteral("openbox"),
                       {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("echo managing")});
  // (Before that it may say which menu file it misses.)
  if (lineOf(
          windowManager_, [](const QString& line) { return line == QLatin1String("managing"); }, kStartTimeoutMs)
          .isEmpty()) {
    error_ = QStringLiteral("openbox did not start: ") + QString::fromUtf8(windowManager_.readAllStandardError());
    return false;
  }
  return true;
}

}  // namespace korvale::test
