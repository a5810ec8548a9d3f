// Moves what an archive tool unpacked into a private temporary folder over to the final folder,
// one entry at a time, and keeps every entry inside that folder: an entry whose path lies outside
// it, or runs through a symbolic link, is left behind and logged ("[Korvale] Zip Slip blocked: " +
// the path). Symbolic links themselves are data and arrive as they are, wherever they lead. Entries
// that cannot be placed are collected, so the run can tell the user instead of reporting a silent
// success.
#pragma once

#include <QString>
#include <ctime>
#include <string>
#include <vector>

namespace korvale {

struct ArchiveProblem {
  QString name;    // the entry's path inside the archive
  QString reason;  // why it is not in the final folder
};

class ArchiveEntryRelocator {
 public:
  // Both folders must exist; the final folder is the one the user gets.
  ArchiveEntryRelocator(const QString& temporaryFolder, const QString& finalFolder);

  // Walks the temporary folder (hidden entries included, symbolic links not followed) and
  // relocates every entry it holds, parents before their contents. The folders it makes get the
  // times of those the tool made, the times the archive gave them.
  void relocateAll();
  // One entry, given by its path inside the temporary folder.
  void relocate(const std::string& entryPath);

  const std::vector<ArchiveProblem>& problems() const { return problems_; }

 private:
  // The first symbolic link in the final folder on the way to the entry's parent; empty if none.
  std::string firstLinkAbove(const std::string& relative) const;
  void addProblem(const std::string& relative, const QString& reason);
  void block(const std::string& relative, const std::string& resolvedPath);

  // A folder made in the final folder, and the times of the folder the tool made.
  struct MadeFolder {
    std::string path;
    struct timespec times[2];
  };

  std::string temporary_;
  std::string final_;
  std::string root_;  // the final folder, symbolic links resolved
  std::vector<ArchiveProblem> problems_;
  std::vector<MadeFolder> madeFolders_;
};

namespace ArchivePaths {

// The path the kernel would reach: "." and ".." applied and symbolic links followed for the parts
// that exist; parts that do not exist (yet) are applied as text. Empty for a loop of links or a
// relative path.
std::string resolve(const std::string& path);
bool isInside(const std::string& path, const std::string& root);

// The text shown after an extraction that left entries behind; empty when there are none.
QString problemsMessage(const QString& folderName, const std::vector<ArchiveProblem>& problems);

// The reason given for an entry that would lie outside the final folder.
QString outsideReason();
// The reason given for an entry whose name, or the name of a folder on its path (`folder`), is
// longer than the file system takes (255 bytes on most).
QString nameTooLongReason(bool folder);

// Opens a folder of one of our own temporary trees for its owner (read, write, search) when it is
// closed: tools restore an archive's read-only folders, and then nothing could be moved out of them
// or removed from them.
void openFolderForOwner(const std::string& path);

// Removes a temporary tree of our own, read-only folders included; errors are ignored.
void removeTree(const QString& path);

}  // namespace ArchivePaths
}  // namespace korvale
