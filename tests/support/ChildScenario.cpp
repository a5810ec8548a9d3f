#include "support/ChildScenario.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <cstdio>

#include "platform/TemporaryLeftovers.h"
#include "support/TestSupport.h"

namespace korvale::test {

namespace {

constexpr const char* kChildScenarioVariable = "KORVALE_CHILD_SCENARIO";

struct ProcessStat {
  qint64 parent = -1;
  char state = '?';
  quint64 startTime = 0;
};

std::optional<ProcessStat> processStat(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = file.readAll();
  const qsizetype close = line.lastIndexOf(')');
  if (close < 0) return std::nullopt;
  // After "pid (name) ": state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
  // stime cutime cstime priority nice threads itrealvalue starttime.
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  if (fields.size() < 20) return std::nullopt;
  return ProcessStat{fields[1].toLongLong(), fields[0].isEmpty() ? '?' : fields[0][0], fields[19].toULongLong()};
}

}  // namespace

ChildScenario::ChildScenario(const QString& test, const QMap<QString, QString>& environment) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
  env.insert(QString::fromLatin1(kChildScenarioVariable), QStringLiteral("1"));
  env.insert(QString::fromLatin1(kParentHomeVariable), privateHomeRoot());
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
  process_.waitForStarted(30000);
}

ChildScenario::~ChildScenario() {
  if (process_.state() != QProcess::NotRunning) killHard();
}

std::optional<QString> ChildScenario::waitForLine(const QString& prefix, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    output_ += QString::fromUtf8(process_.readAll());
    while (true) {
      const qsizetype end = output_.indexOf(u'\n', scanned_);
      if (end < 0) break;
      const QString line = output_.mid(scanned_, end - scanned_);
      scanned_ = end + 1;
      if (line.startsWith(prefix)) return line.mid(prefix.size());
    }
    if (process_.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs) return std::nullopt;
    process_.waitForReadyRead(100);
  }
}

QList<ProcessId> ChildScenario::descendants() const {
  return descendantsOf(process_.processId());
}

QList<ProcessId> descendantsOf(qint64 root) {
  if (root <= 0) return {};
  QMap<qint64, ProcessStat> all;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    if (const std::optional<ProcessStat> stat = processStat(pid)) all.insert(pid, *stat);
  }
  QList<ProcessId> found;
  QList<qint64> parents = {root};
  while (!parents.isEmpty()) {
    const qint64 parent = parents.takeFirst();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
      if (it->parent != parent) continue;
      found.append({it.key(), it->startTime});
      parents.append(it.key());
    }
  }
  return found;
}

void ChildScenario::killHard() {
  if (process_.state() == QProcess::NotRunning) return;
  ::kill(pid_t(process_.processId()), SIGKILL);
  process_.waitForFinished(30000);
  output_ += QString::fromUtf8(process_.readAll());
}

bool ChildScenario::waitForExit(int timeoutMs) {
  const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
  output_ += QString::fromUtf8(process_.readAll());
  return ended;
}

QList<ProcessId> stillRunning(const QList<ProcessId>& processes) {
  QList<ProcessId> running;
  for (const ProcessId& p : processes) {
    const std::optional<ProcessStat> stat = processStat(p.pid);
    if (stat && stat->startTime == p.startTime && stat->state != 'Z' && stat->state != 'X') running.append(p);
  }
  return running;
}

QString describe(const QList<ProcessId>& processes) {
  QStringList names;
  for (const ProcessId& p : processes) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(p.pid));
    names << QStringLiteral("%1 (%2)")
                 .arg(comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed())
                                                     : QStringLiteral("?"))
                 .arg(p.pid);
  }
  return names.join(QStringLiteral(", "));
}

void killAll(const QList<ProcessId>& processes) {
  for (const ProcessId& p : stillRunning(processes)) ::kill(pid_t(p.pid), SIGKILL);
}

bool cleanUpAsTheNextStartWould() {
  ChildScenario next(QStringLiteral("ChildScenarioStart.DISABLED_CleansUpAsAtStartUp"));
  return next.waitForLine(QStringLiteral("cleaned")).has_value() && next.waitForExit();
}

bool isChildScenario() {
  return qEnvironmentVariable(kChildScenarioVariable) == QLatin1String("1");
}

void tellParent(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace korvale::test

// Run by cleanUpAsTheNextStartWould.
TEST(ChildScenarioStart, DISABLED_CleansUpAsAtStartUp) {
  if (!korvale::test::isChildScenario()) GTEST_SKIP();
  korvale::TemporaryLeftovers::removeAll();
  korvale::test::tellParent(QStringLiteral("cleaned"));
}
