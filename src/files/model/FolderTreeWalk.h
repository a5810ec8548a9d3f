// Reads a folder tree on several threads at once. The folders still to read wait in one queue that
// the calling thread and helpers from the background pool take from, each reader writing what it
// finds into a part of its own, so that readers never wait on each other while they read. What a
// folder's reading keeps of its entries, and what makes it fail, is the caller's; the walk hands out
// the folders and gathers the parts. The caller opens the root and reads below it by descriptor
// (openFolder), so that a folder replaced by a link is never entered, and checks at the end that the
// root is still the folder it read (replaced).
#pragma once

#include <dirent.h>

#include <QByteArray>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Error.h"

namespace korvale {

class FolderTreeWalk {
 public:
  template <class Folder, class Part>
  using Read = std::function<std::optional<Error>(const Folder& folder, Part& part, std::vector<Folder>& subfolders)>;

  template <class Part>
  struct Outcome {
    std::vector<Part> parts;       // one a reader
    std::optional<Error> failure;  // the first failed read's: the walk stopped there
    bool cancelled = false;        // `stop` said yes before every folder was read
  };

  // Walks the tree from `top` with `readers` threads (at least one). `read` reads one folder into the
  // reader's part, outside the walk's lock, and puts the folders found in it into `subfolders` (empty
  // when it is given); an error it returns ends the walk. `stop`, when set, is asked before each
  // folder is taken, and a yes ends the walk. `afterRead`, when set, runs after each read under the
  // walk's lock: one call at a time, from whichever reader holds it. Returns once no reader reads.
  template <class Folder, class Part>
  static Outcome<Part> run(Folder top, int readers, Read<Folder, Part> read, std::function<bool()> stop = {},
                           std::function<void(Part&)> afterRead = {});

  // How many readers a walk takes when its caller does not say: both sides of a comparison or a sync
  // are read at once, each with this many.
  static int defaultReaders();
  // A folder below the root, `relative` as the kernel spells it, open for reading its entries: the
  // root itself for an empty path. A folder replaced by a link since it was listed is not entered.
  // nullptr, with errno set, when it cannot be opened.
  static DIR* openFolder(int root, const QByteArray& relative);
  // Whether the folder open as `root` is no longer the one at `path`: removed, or swapped for
  // another, since it was opened. Its walk then gave a partial list, which is a failure, not a result.
  static bool replaced(int root, const QByteArray& path);

 private:
  // The folders still to read and who is reading, shared by the calling thread and its helpers. A
  // helper from the pool may start only after the walk is over; it then finds `finished` and leaves
  // without touching the parts or the caller's functions, which are gone by then.
  template <class Folder, class Part>
  struct State {
    Read<Folder, Part> read;
    std::function<bool()> stop;
    std::function<void(Part&)> afterRead;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Folder> pending;
    int busy = 0;  // folders being read right now
    int nextPart = 0;
    bool finished = false;
    bool cancelled = false;
    std::optional<Error> failure;
    std::vector<Part> parts;  // one a reader, sized before any reader starts
  };

  // Takes folders from the queue until none is left and no reader can add more, or the walk ended.
  template <class Folder, class Part>
  static void drain(const std::shared_ptr<State<Folder, Part>>& state);
};

template <class Folder, class Part>
FolderTreeWalk::Outcome<Part> FolderTreeWalk::run(Folder top, int readers, Read<Folder, Part> read,
                                                  std::function<bool()> stop, std::function<void(Part&)> afterRead) {
  auto state = std::make_shared<State<Folder, Part>>();
  state->read = std::move(read);
  state->stop = std::move(stop);
  state->afterRead = std::move(afterRead);
  state->pending.push_back(std::move(top));
  state->parts.resize(static_cast<size_t>(std::max(readers, 1)));
  for (int i = 1; i < readers; ++i) runInBackground([state] { drain(state); });
  drain(state);
  // Helpers still reading use their parts: wait for them. Parts are only written by a reader while
  // it counts as busy; from here on they are the caller's.
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return state->finished && state->busy == 0; });
  Outcome<Part> outcome;
  outcome.parts = std::move(state->parts);
  outcome.failure = std::move(state->failure);
  outcome.cancelled = state->cancelled;
  return outcome;
}

template <class Folder, class Part>
void FolderTreeWalk::drain(const std::shared_ptr<State<Folder, Part>>& state) {
  std::unique_lock lock(state->mutex);
  if (state->finished || state->nextPart >= static_cast<int>(state->parts.size())) return;
  Part& part = state->parts[static_cast<size_t>(state->nextPart++)];
  std::vector<Folder> found;
  for (;;) {
    if (state->finished) return;
    if (state->pending.empty()) {
      if (state->busy == 0) {
        state->finished = true;
        state->changed.notify_all();
        return;
      }
      state->changed.wait(lock);
      continue;
    }
    if (state->stop && state->stop()) {
      state->cancelled = state->finished = true;
      state->changed.notify_all();
      return;
    }
    const Folder folder = std::move(state->pending.back());
    state->pending.pop_back();
    ++state->busy;
    lock.unlock();
    found.clear();
    std::optional<Error> failure = state->read(folder, part, found);
    lock.lock();
    --state->busy;
    if (state->afterRead) state->afterRead(part);
    if (failure) {
      if (!state->failure) state->failure = std::move(failure);
      state->finished = true;
      state->changed.notify_all();
      return;
    }
    for (Folder& subfolder : found) state->pending.push_back(std::move(subfolder));
    // The last read to end wakes the caller, also when another reader ended the walk meanwhile.
    if (!found.empty() || (state->busy == 0 && (state->finished || state->pending.empty())))
      state->changed.notify_all();
  }
}

}  // namespace korvale
