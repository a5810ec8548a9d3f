#include "files/model/DirectoryMonitor.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <map>
#include <mutex>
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

// The process's one inotify descriptor and which monitors each watch serves (main thread), and
// how many monitors use each watch (under a lock: a watch is added on a worker too).
class DirectoryWatchHub {
 public:
  static DirectoryWatchHub& shared() {
    static DirectoryWatchHub hub;
    return hub;
  }

  // Main thread. Whether the inotify descriptor is ready; made on first use.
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

  // Any thread, after ensureOpen(). The watch for the folder, shared with any monitor on it
  // already, counted as one more use; -1 when it cannot be watched. The kernel answers an existing
  // watch's descriptor for a folder watched already, and a monitor that leaves meanwhile may end
  // that very watch between the kernel's answer and the count: the count then notices and the
  // watch is added anew.
  int acquire(const QByteArray& path, bool inBackground) {
    for (;;) {
      quint64 removalsBefore = 0;
      {
        const std::lock_guard lock(mutex_);
        ++acquiring_;
        removalsBefore = removals_;
      }
      const int watch = ::inotify_add_watch(fd_, path.constData(), kWatchMask);
      if (inBackground && addedHook_) addedHook_();
      const std::lock_guard lock(mutex_);
      const auto removed = removedAt_.find(watch);
      const bool endedMeanwhile = watch >= 0 && removed != removedAt_.end() && removed->second > removalsBefore;
      if (--acquiring_ == 0) removedAt_.clear();
      if (endedMeanwhile) continue;
      if (watch >= 0) ++uses_[watch];
      return watch;
    }
  }

  // Any thread. One use of the watch ends; the last ends the watch. Ending one is quick whatever the
  // folder holds (the kernel clears its marks lazily).
  void release(int watch) {
    const std::lock_guard lock(mutex_);
    auto it = uses_.find(watch);
    if (it == uses_.end() || --it->second > 0) return;
    uses_.erase(it);
    // A watch the kernel already dropped (its folder deleted) answers EINVAL, harmlessly.
    ::inotify_rm_watch(fd_, watch);
    if (acquiring_ > 0) removedAt_[watch] = ++removals_;
  }

  // Main thread. The monitor hears the watch's events from now on.
  void listen(int watch, DirectoryMonitor* monitor) { monitors_[watch].insert(monitor); }
  void stopListening(int watch, DirectoryMonitor* monitor) {
    auto it = monitors_.find(watch);
    if (it == monitors_.end()) return;  // the kernel already dropped it (folder deleted)
    it->second.erase(monitor);
    if (it->second.empty()) monitors_.erase(it);
  }

  // Main thread. A background add is on its way: until it is taken in, the events read are kept,
  // so that its monitor hears those of its watch that came before.
  void addStarted() { ++adding_; }
  // Main thread. The background add has ended with `watch` (-1: none); `monitor`, when it still
  // waits for it, hears the watch from now on and first the events kept for it.
  void addEnded(int watch, DirectoryMonitor* monitor) {
    --adding_;
    if (monitor && watch >= 0) {
      listen(watch, monitor);
      bool heard = false;
      for (const KeptEvent& event : kept_) {
        if (event.wd != watch && !(event.mask & IN_Q_OVERFLOW)) continue;
        heard = true;
        if (event.mask & IN_Q_OVERFLOW)
          monitor->noteWholeFolder();
        else
          note(monitor, event.mask, event.name.constData());
        if (event.mask & IN_IGNORED) monitors_.erase(watch);
      }
      if (keptOverflowed_) {
        heard = true;
        monitor->noteWholeFolder();
      }
      if (heard) monitor->deliver();
    }
    if (adding_ == 0) {
      kept_.clear();
      keptOverflowed_ = false;
    }
  }

  static void setAddedHook(std::function<void()> hook) { shared().addedHook_ = std::move(hook); }

 private:
  // An event without a name is the folder's own: its rights, its removal or renaming.
  static void note(DirectoryMonitor* monitor, uint32_t mask, const char* name) {
    if (name && name[0] != '\0')
      monitor->noteEntry(name);
    else if (!(mask & IN_IGNORED))
      monitor->noteWholeFolder();
  }

  void keep(const struct inotify_event* event) {
    if (keptOverflowed_) return;
    // A folder written into without pause while the add runs: past this many, the monitors that
    // wait hear "the whole folder" instead.
    constexpr size_t kMostKept = 16 * 1024;
    if (kept_.size() >= kMostKept) {
      keptOverflowed_ = true;
      kept_.clear();
      return;
    }
    kept_.push_back({event->wd, event->mask, event->len > 0 ? QByteArray(event->name) : QByteArray()});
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
        if (adding_ > 0) keep(event);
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
          note(monitor, event->mask, event->len > 0 ? event->name : nullptr);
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
  struct KeptEvent {
    int wd;
    uint32_t mask;
    QByteArray name;
  };
  int adding_ = 0;
  std::vector<KeptEvent> kept_;
  bool keptOverflowed_ = false;

  std::mutex mutex_;
  std::map<int, int> uses_;
  int acquiring_ = 0;
  // Watches ended while an add was on its way, by the serial number of their ending.
  quint64 removals_ = 0;
  std::map<int, quint64> removedAt_;
  std::function<void()> addedHook_;
};

DirectoryMonitor::DirectoryMonitor(QObject* parent)
    : QObject(parent), self_(std::make_shared<DirectoryMonitor*>(this)) {}

DirectoryMonitor::~DirectoryMonitor() {
  self_.reset();
  stopMonitoring();
}

void DirectoryMonitor::startMonitoring(const Url& url) {
  if (!url.isLocalFile() || url.path().isEmpty()) return;
  DirectoryWatchHub& hub = DirectoryWatchHub::shared();
  if (!hub.ensureOpen()) return;
  const int watch = hub.acquire(QFile::encodeName(url.path()), false);
  if (watch < 0) return;  // the current watch stays in force
  adding_ = 0;            // an add on its way is of a folder left
  if (watch == watch_) return hub.release(watch);
  stopMonitoring();
  hub.listen(watch, this);
  watch_ = watch;
}

void DirectoryMonitor::startMonitoringInBackground(const Url& url, std::function<void()> inForce) {
  if (std::function<void()> add = watchAdder(url, std::move(inForce))) runInBackground("watch folder", std::move(add));
}

std::function<void()> DirectoryMonitor::watchAdder(const Url& url, std::function<void()> inForce) {
  stopMonitoring();
  DirectoryWatchHub& hub = DirectoryWatchHub::shared();
  if (!url.isLocalFile() || url.path().isEmpty() || !hub.ensureOpen()) return inForce;
  static quint64 lastTicket = 0;
  const quint64 ticket = ++lastTicket;
  adding_ = ticket;
  hub.addStarted();
  std::weak_ptr<DirectoryMonitor*> weak = self_;
  return [path = QFile::encodeName(url.path()), inForce = std::move(inForce), weak, ticket] {
    int watch = -1;
    runOffTheInterfaceCore([&] { watch = DirectoryWatchHub::shared().acquire(path, true); });
    // First, so that the listing starts at once; what the kernel reports meanwhile is kept for the
    // monitor until the main thread takes the watch in.
    if (inForce) inForce();
    runOnMain([weak, ticket, watch] {
      DirectoryWatchHub& mainHub = DirectoryWatchHub::shared();
      const auto self = weak.lock();
      DirectoryMonitor* monitor = self && (*self)->adding_ == ticket ? *self : nullptr;
      if (monitor) {
        monitor->adding_ = 0;
        monitor->watch_ = watch;
      } else if (watch >= 0) {
        mainHub.release(watch);  // of a folder left meanwhile
      }
      mainHub.addEnded(watch, monitor);
    });
  };
}

void DirectoryMonitor::setAddedInBackgroundHookForTesting(std::function<void()> hook) {
  DirectoryWatchHub::setAddedHook(std::move(hook));
}

void DirectoryMonitor::stopMonitoring() {
  changes_ = Changes{};
  adding_ = 0;
  if (watch_ < 0) return;
  DirectoryWatchHub& hub = DirectoryWatchHub::shared();
  hub.stopListening(watch_, this);
  hub.release(watch_);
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
