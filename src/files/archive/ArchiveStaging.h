// The hidden folder in which an archive run writes what the user will get (an archive being made, a
// folder being extracted), beside where it will go: the user never sees an item cut short under its
// final name, whatever stops the run (a kill of Korvale or of the tool, a full disk). The run puts
// the item in place by a rename that never replaces anything, once it is whole. The folder is
// removed on every other way out of the run, before the run is reported ended (whoever lists the
// destination then must not see it; the destructor only backs that up), and recorded in the ledger
// of leftovers meanwhile, so that the next start removes it after a crash.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "platform/PartialsLedger.h"
#include "platform/Url.h"

namespace korvale {

class ArchiveStaging {
 public:
  // In `destination`; `tag` names the kind of run in the folder's name (".korvale_<tag>_<UUID>").
  ArchiveStaging(const Url& destination, const char* tag);
  ~ArchiveStaging();
  ArchiveStaging(const ArchiveStaging&) = delete;
  ArchiveStaging& operator=(const ArchiveStaging&) = delete;

  // Makes the folder; answers its path with links resolved, or nullopt with *failure set to the
  // errno value. `mode`: 0700 for a folder that stays ours, 0777 (less the umask) for one that
  // becomes the user's. `makeDestination`: a destination gone meanwhile is made again.
  std::optional<QString> make(mode_t mode, bool makeDestination, int* failure);
  // Renames `item` (the staging folder's path or a path inside it) to `candidate`, never over
  // anything: when another run took that name since it was chosen, to the name `next` gives, and so
  // on. Answers where it went, or nullopt with *failure set.
  std::optional<Url> place(const QByteArray& item, Url candidate, const std::function<Url()>& next, int* failure);
  // The staging folder's path as it was made (links not resolved).
  const QByteArray& path() const { return path_; }
  void remove();

 private:
  QByteArray folder_;
  PartialsLedger::Registration registration_;
  QByteArray path_;
  bool made_ = false;
};

}  // namespace korvale
