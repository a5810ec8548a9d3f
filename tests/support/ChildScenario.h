// A scenario of the running test program, run in a child process that a test can kill -9 in the
// middle of its work: the child is this program again, running one disabled test in the parent
// test's private home (HOME, the XDG folders, the runtime folder), so that whatever the child leaves
// behind is there for the parent to inspect, and is removed with the parent's home.
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <optional>

namespace korvale::test {

// A process as it runs now; its start time tells it from a later process given the same id.
struct ProcessId {
  qint64 pid = 0;
  quint64 startTime = 0;
};

class ChildScenario {
 public:
  // test: "Suite.DISABLED_Name" of this program; environment: laid over the parent's.
  explicit ChildScenario(const QString& test, const QMap<QString, QString>& environment = {});
  ~ChildScenario();  // a child still running is killed
  ChildScenario(const ChildScenario&) = delete;
  ChildScenario& operator=(const ChildScenario&) = delete;

  // Waits for a line of the child's output beginning with prefix and answers the rest of that line;
  // nullopt when the child ended or the time ran out first.
  std::optional<QString> waitForLine(const QString& prefix, int timeoutMs = 60000);
  // Everything the child printed so far.
  QString output() const { return output_; }
  qint64 pid() const { return process_.processId(); }
  // Every process descending from the child now.
  QList<ProcessId> descendants() const;
  // kill -9, and wait until the child has ended.
  void killHard();
  // Waits for the child to end by itself; answers whether it did in time.
  bool waitForExit(int timeoutMs = 60000);

 private:
  QProcess process_;
  QString output_;
  qsizetype scanned_ = 0;
};

// Every process descending from the process `root` now (getpid(): this test's own tools).
QList<ProcessId> descendantsOf(qint64 root);
// The processes among these that still run (a zombie has ended).
QList<ProcessId> stillRunning(const QList<ProcessId>& processes);
// Their program names, for a failure message.
QString describe(const QList<ProcessId>& processes);
// Ends the processes (kill -9), so that a failed test leaves nothing running.
void killAll(const QList<ProcessId>& processes);

// Does what the next start of Korvale does about a killed run's leftovers (the start-up clean-up), in
// a new process of this program in this test's home: everything that exists now is older than it,
// as what a killed run left is older than the next start. Answers whether it ran to its end.
bool cleanUpAsTheNextStartWould();

// In the child: true when this test runs as a child scenario (a disabled test run by hand is not one).
bool isChildScenario();
// In the child: one line to the parent.
void tellParent(const QString& line);

}  // namespace korvale::test
