#include "files/model/DirectoryMonitor.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <map>
#include <set>
#include <utility>

#include "platform/Dispatch.h"

namespace korvale {

namespace {
// What changes a folder's own node: entries added, removed or renamed, its attributes or a
// child's, a child written and closed, the folder itself removed or renamed. IN_MODIFY is left
// out: it fires on every write of a growing file, and an owner that restarts its debounce on each
// call would never list the folder while a download runs; IN_CLOSE_WRITE tells the same once.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}  // namespace

// The process's one inotify descriptor and which monitors each watch serves. Main thread only.
class DirectoryWatchHub {
 public:
  static DirectoryWatchHub& shared() {
    static DirectoryWatchHub hub;
    return hub;
  }

  // The watch for the folder, shared with any monitor already on it; -1 when it cannot be watched.
  int add(const QString& path, DirectoryMonitor* monitor) {
    if (!ensureOpen()) return -1;
    const int watch = ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), kWatchMask);
    if (watch >= 0) monitors_[watch].insert(monitor);
    return watch;
  }

  void remove(int watch, DirectoryMonitor* monitor) {
    auto it = monitors_.find(watch);
    if (it == monitors_.end()) return;  // the kernel already dropped it (folder deleted)
    it->second.erase(monitor);
    if (!it->second.empty()) return;
    monitors_.erase(it);
    ::inotify_rm_watch(fd_, watch);
  }

 private:
  bool ensureOpen() {
    if (fd_ >= 0) return notifier_ != nullptr;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    // Owned by the application so that it goes before the event loop does.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
    notifier_->setObjectName(QStringLiteral("com.korvale.directorymonitor.kernel"));
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { readEvents(); });
    return true;
  }

  void readEvents() {
    std::set<DirectoryMonitor*> changed;
    alignas(struct inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
        offset += ssize_t(sizeof(struct inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were lost: every watched folder may have changed.
          for (const auto& [watch, monitors] : monitors_)
            for (DirectoryMonitor* monitor : monitors) {
              monitor->noteWholeFolder();
              changed.insert(monitor);
            }
          continue;
        }
        auto it = monitors_.find(event->wd);
        if (it == monitors_.end()) continue;
        for (DirectoryMonitor* monitor : it->second) {
          // An event without a name is the folder's own: its rights, its removal or renaming.
          if (event->len > 0 && event->name[0] != '\0')
            monitor->noteEntry(event->name);
          else if (!(event->mask & IN_IGNORED))
            monitor->noteWholeFolder();
          changed.insert(monitor);
        }
        // The folder is gone and the kernel has dropped its watch; its monitors stay idle on it.
        if (event->mask & IN_IGNORED) monitors_.erase(it);
      }
    }
    for (DirectoryMonitor* monitor : changed) monitor->deliver();
  }

  int fd_ = -1;
  QPointer<QSocketNotifier> notifier_;
  std::map<int, std::set<DirectoryMonitor*>> monitors_;
};

DirectoryMonitor::DirectoryMonitor(QObject* parent)
    : QObject(parent), self_(std::make_shared<DirectoryMonitor*>(this)) {}

DirectoryMonitor::~DirectoryMonitor() {
  self_.reset();
  stopMonitoring();
}

void DirectoryMonitor::startMonitoring(const Url& url) {
  if (!url.isLocalFile() || url.path().isEmpty()) return;
  const int watch = DirectoryWatchHub::shared().add(url.path(), this);
  if (watch < 0) return;  // the current watch stays in force
  if (watch == watch_) return;
  stopMonitoring();
  changes_ = Changes{};
  watch_ = watch;
}

void DirectoryMonitor::stopMonitoring() {
  changes_ = Changes{};
  if (watch_ < 0) return;
  DirectoryWatchHub::shared().remove(watch_, this);
  watch_ = -1;
}

void DirectoryMonitor::noteEntry(const char* name) {
  if (changes_.wholeFolder) return;
  const QByteArray entry(name);
  // A file written and closed brings several events; few names are pending, so a scan is enough.
  for (const QByteArray& known : changes_.names)
    if (known == entry) return;
  if (changes_.names.size() >= kMostNames) return noteWholeFolder();
  changes_.names.push_back(entry);
}

void DirectoryMonitor::noteWholeFolder() {
  changes_.wholeFolder = true;
  changes_.names.clear();
}

DirectoryMonitor::Changes DirectoryMonitor::takeChanges() {
  return std::exchange(changes_, Changes{});
}

void DirectoryMonitor::deliver() {
  std::weak_ptr<DirectoryMonitor*> weak = self_;
  runOnMain([weak] {
    const auto self = weak.lock();
    if (!self) return;
    Q_EMIT(*self)->directoryChanged();
  });
}

}  // namespace korvale

#include "moc_DirectoryMonitor.cpp"
