#include "files/DirectoryMonitor.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>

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

struct DirectoryMonitor::Source {
  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
};

DirectoryMonitor::DirectoryMonitor() : self_(std::make_shared<DirectoryMonitor*>(this)) {}

DirectoryMonitor::~DirectoryMonitor() {
  self_.reset();
  cancelSource();
}

void DirectoryMonitor::startMonitoring(const Url& url) {
  if (!url.isLocalFile()) return;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  if (::inotify_add_watch(fd, QFile::encodeName(url.path()).constData(), kWatchMask) < 0) {
    ::close(fd);
    return;  // the current watch stays in force
  }
  cancelSource();
  auto source = std::make_unique<Source>();
  source->fd = fd;
  source->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  source->notifier->setObjectName(QStringLiteral("com.korvale.directorymonitor.kernel"));
  QObject::connect(source->notifier.get(), &QSocketNotifier::activated, [this] { deliver(); });
  monitorSource_ = std::move(source);
}

void DirectoryMonitor::stopMonitoring() {
  cancelSource();
}

void DirectoryMonitor::cancelSource() {
  if (!monitorSource_) return;
  // The notifier goes before its descriptor is closed.
  monitorSource_->notifier.reset();
  ::close(monitorSource_->fd);
  monitorSource_.reset();
}

void DirectoryMonitor::deliver() {
  if (!monitorSource_) return;
  // Drain what is pending; which events they are does not matter to the owner.
  alignas(struct inotify_event) char buffer[16 * 1024];
  while (::read(monitorSource_->fd, buffer, sizeof buffer) > 0) {
  }
  std::weak_ptr<DirectoryMonitor*> weak = self_;
  runOnMain([weak] {
    const auto self = weak.lock();
    if (!self) return;
    // A copy: the owner may release the monitor from inside its callback.
    const auto callback = (*self)->onDirectoryChanged;
    if (callback) callback();
  });
}

}  // namespace korvale
