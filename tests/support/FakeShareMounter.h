// A clock and a share mounter that a test drives by hand: time moves when the test says so, and
// shares arrive, fail and go when it says so. For tests of share mounting and of what waits for it.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "platform/ShareMounter.h"

namespace korvale::test {

// Time that moves only when the test says so.
class FakeClock : public Clock {
 public:
  TimerId schedule(double seconds, std::function<void()> fn) override {
    timers_.push_back({next_, now_ + seconds, std::move(fn)});
    return next_++;
  }
  void cancel(TimerId id) override {
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
  }
  // Fires every timer that falls due on the way, in the order of their deadlines.
  void advance(double seconds) {
    const double target = now_ + seconds;
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > target + 1e-9) break;
      now_ = next->due;
      std::function<void()> fn = std::move(next->fn);
      timers_.erase(next);
      fn();
    }
    now_ = target;
  }
  double now() const { return now_; }

 private:
  struct Timer {
    TimerId id;
    double due;
    std::function<void()> fn;
  };
  std::vector<Timer> timers_;
  TimerId next_ = 1;
  double now_ = 0;
};

// A mounter whose shares arrive, fail and go when the test says so.
class FakeShareMounter : public ShareMounter {
 public:
  struct Asked {
    Attempt attempt;
    ShareMountRequest request;
    bool cancelled = false;
  };
  QList<Asked> asked;
  QList<ShareMount> current;
  QList<ShareMount> unmountsAsked;
  QString unmountFailure;  // the next unmounts fail with it when set

  void startWatching() override {}
  Attempt mount(const ShareMountRequest& request) override {
    asked.append({next_, request});
    return next_++;
  }
  void cancelMount(Attempt attempt) override {
    for (Asked& a : asked)
      if (a.attempt == attempt) a.cancelled = true;
  }
  QList<ShareMount> mounts() const override { return current; }
  void unmount(const ShareMount& mount, std::function<void(const QString&)> completion) override {
    unmountsAsked << mount;
    if (!unmountFailure.isEmpty()) {
      completion(unmountFailure);
      return;
    }
    leave(mount.root.toString());
    completion(QString());
  }

  ShareMount arrive(const QString& root, const QString& folder = QStringLiteral("/run/gvfs/share")) {
    const ShareMount mount{QUrl(root), folder};
    current << mount;
    Q_EMIT mounted(mount);
    return mount;
  }
  void leave(const QString& root) {
    for (qsizetype i = 0; i < current.size(); ++i) {
      if (current[i].root != QUrl(root)) continue;
      const ShareMount gone = current.takeAt(i);
      Q_EMIT unmounted(gone);
      return;
    }
    Q_EMIT unmounted({QUrl(root), QString()});
  }
  void fail(Attempt attempt, const QString& reason, bool authentication = false) {
    Q_EMIT mountFailed(attempt, reason, authentication);
  }
  qsizetype live() const {
    return std::count_if(asked.begin(), asked.end(), [](const Asked& a) { return !a.cancelled; });
  }

 private:
  Attempt next_ = 1;
};

}  // namespace korvale::test
