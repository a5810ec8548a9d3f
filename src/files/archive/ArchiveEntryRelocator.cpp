#include "files/archive/ArchiveEntryRelocator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>

#include "platform/Log.h"
#include "platform/NativeFileSystem.h"

namespace korvale {
namespace fs = std::filesystem;

namespace {

QString text(const std::string& bytes) {
  return NativeFileSystem::decode(QByteArray::fromStdString(bytes));
}
QString errnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
  std::string result = folder;
  if (result.empty() || result.back() != '/') result.push_back('/');
  result.append(name);
  return result;
}

std::deque<std::string> components(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool readLink(const std::string& path, std::string* target) {
  std::error_code ec;
  const fs::path result = fs::read_symlink(path, ec);
  if (ec) return false;
  *target = result.native();
  return true;
}

bool makeFolders(const std::string& path, int* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!ec) return true;
  // create_directories answers an error for a path that already is a folder reached by a link.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = ec.value();
  return false;
}

// Copies a file or a link into place without replacing anything, then removes the original: the
// move across file systems.
int copyThenRemove(const std::string& source, const std::string& target) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    std::string link;
    if (!readLink(source, &link)) return EIO;
    if (::symlink(link.c_str(), target.c_str()) != 0) return errno;
    ::unlink(source.c_str());
    return 0;
  }
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno;
        break;
      }
      done += w;
    }
    if (error) break;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out, times);
  if (::close(out) != 0 && !error) error = errno;
  ::close(in);
  if (error) {
    ::unlink(target.c_str());
    return error;
  }
  ::unlink(source.c_str());
  return 0;
}

// Moves without ever replacing what is at the target (plain rename(2) would).
int moveNoReplace(const std::string& source, const std::string& target) {
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without RENAME_NOREPLACE: a hard link fails on a taken name just the same.
    if (::link(source.c_str(), target.c_str()) == 0) {
      ::unlink(source.c_str());
      return 0;
    }
    error = errno;
  }
  if (error == EXDEV) return copyThenRemove(source, target);
  return error;
}

}  // namespace

namespace ArchivePaths {

std::string resolve(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  std::deque<std::string> pending = components(path);
  std::string current = "/";
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      current = parentOf(current);
      continue;
    }
    const std::string next = join(current, part);
    struct stat st {};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::string target;
      if (++links > 40 || !readLink(next, &target)) return {};
      if (!target.empty() && target[0] == '/') current.assign(1, '/');
      auto parts = components(target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    current = next;
  }
  return current;
}

bool isInside(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return false;
  if (root == "/") return path[0] == '/';
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

void openFolderForOwner(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU)
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

void removeTree(const QString& path) {
  NativeFileSystem::removeTree(QFile::encodeName(path), /*makeWritable=*/true);
}

QString outsideReason() {
  return QStringLiteral("It would lie outside the destination folder.");
}

QString nameTooLongReason(bool folder) {
  return folder ? QStringLiteral("The name of its folder is too long to be made on this disk.")
                : QStringLiteral("Its name is too long to be written on this disk.");
}

QString problemsMessage(const QString& folderName, const std::vector<ArchiveProblem>& problems) {
  if (problems.empty()) return {};
  constexpr size_t kShown = 20;
  QStringList lines;
  lines << QStringLiteral("Some items could not be extracted into \u201C%1\u201D:").arg(folderName);
  for (size_t i = 0; i < problems.size() && i < kShown; ++i)
    lines << problems[i].name + QStringLiteral(": ") + problems[i].reason;
  if (problems.size() > kShown) lines << QStringLiteral("\u2026and %1 more.").arg(problems.size() - kShown);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace ArchivePaths

ArchiveEntryRelocator::ArchiveEntryRelocator(const QString& temporaryFolder, const QString& finalFolder)
    : temporary_(QFile::encodeName(temporaryFolder).toStdString()),
      final_(QFile::encodeName(finalFolder).toStdString()),
      root_(ArchivePaths::resolve(final_)) {}

void ArchiveEntryRelocator::relocateAll() {
  // Listed first, then moved: the walk never sees a folder change under it.
  // Read-only folders are opened first: the walk has to enter them and the entries to leave them.
  std::vector<std::string> entries;
  std::error_code ec;
  ArchivePaths::openFolderForOwner(temporary_);
  for (fs::recursive_directory_iterator it(temporary_, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path().native());
    ArchivePaths::openFolderForOwner(entries.back());
  }
  for (const auto& entry : entries) relocate(entry);
  // The folders made afresh get the times the tool gave their staged twins, the archive's: last,
  // since every entry moved into a folder made it newer.
  for (const MadeFolder& folder : madeFolders_)
    ::utimensat(AT_FDCWD, folder.path.c_str(), folder.times, AT_SYMLINK_NOFOLLOW);
  madeFolders_.clear();
  // What the walk could not reach is not in the final folder: say so rather than report success.
  if (ec) addProblem(".", QStringLiteral("Not every extracted item could be listed: %1.").arg(errnoText(ec.value())));
}

void ArchiveEntryRelocator::relocate(const std::string& entryPath) {
  const std::string prefix = temporary_ + "/";
  if (entryPath.compare(0, prefix.size(), prefix) != 0) return;
  const std::string relative = entryPath.substr(prefix.size());
  if (relative.empty()) return;

  const std::string target = final_ + "/" + relative;
  const std::string resolved = ArchivePaths::resolve(target);
  if (!ArchivePaths::isInside(resolved, root_)) {
    block(relative, resolved.empty() ? target : resolved);
    return;
  }
  // An entry never goes through a link, not even one that stays inside: the link is the archive's
  // own data, and what lies behind it is not ours to write.
  if (!firstLinkAbove(relative).empty()) {
    block(relative, resolved);
    return;
  }

  struct stat st {};
  if (::lstat(entryPath.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A folder is made afresh; its contents come one by one.
    int error = 0;
    if (!makeFolders(target, &error)) {
      addProblem(relative, QStringLiteral("The folder could not be created: %1.").arg(errnoText(error)));
      return;
    }
    madeFolders_.push_back({target, {st.st_atim, st.st_mtim}});
    return;
  }
  // A link is kept as the link it is, wherever it leads, as tar and unzip keep it.
  if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) {
    addProblem(relative, QStringLiteral("Items of this kind are not extracted."));
    return;
  }

  const std::string parent = parentOf(target);
  struct stat parentStat {};
  if (::lstat(parent.c_str(), &parentStat) != 0) {
    int error = 0;
    if (!makeFolders(parent, &error)) {
      addProblem(relative, QStringLiteral("Its folder could not be created: %1.").arg(errnoText(error)));
      return;
    }
  }
  const int error = moveNoReplace(entryPath, target);
  if (error == EEXIST)
    addProblem(relative, QStringLiteral("An item with the same name already exists."));
  else if (error != 0)
    addProblem(relative, QStringLiteral("It could not be moved: %1.").arg(errnoText(error)));
}

std::string ArchiveEntryRelocator::firstLinkAbove(const std::string& relative) const {
  std::string path = final_;
  const std::deque<std::string> parts = components(relative);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path = join(path, parts[i]);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return path;
  }
  return {};
}

void ArchiveEntryRelocator::addProblem(const std::string& relative, const QString& reason) {
  problems_.push_back({text(relative), reason});
}

void ArchiveEntryRelocator::block(const std::string& relative, const std::string& resolvedPath) {
  Log::write(QStringLiteral("[Korvale] Zip Slip blocked: ") + text(resolvedPath));
  addProblem(relative, ArchivePaths::outsideReason());
}

}  // namespace korvale
