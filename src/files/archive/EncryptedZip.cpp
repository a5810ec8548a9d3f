#include "files/archive/EncryptedZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

#include "files/archive/LibArchive.h"
#include "files/archive/ZipLinkTargets.h"
#include "platform/Log.h"
#include "platform/NativeFileSystem.h"

namespace korvale::EncryptedZip {
namespace fs = std::filesystem;

namespace {

// Every function below runs after one of the entry points has opened the library.
const LibArchive& la() {
  return *LibArchive::get();
}

struct ReadCloser {
  void operator()(archive* a) const { la().archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { la().archive_write_free(a); }
};
struct EntryFree {
  void operator()(archive_entry* e) const { la().archive_entry_free(e); }
};
using ReadArchive = std::unique_ptr<archive, ReadCloser>;
using WriteArchive = std::unique_ptr<archive, WriteCloser>;

QString archiveError(archive* a) {
  const char* message = la().archive_error_string(a);
  return message ? QString::fromUtf8(message) : QStringLiteral("Unknown archive error.");
}
QString errnoText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}
QString text(const std::string& bytes) {
  return NativeFileSystem::decode(QByteArray::fromStdString(bytes));
}
// Why an entry's data could not be written, in the words the ZIP tool's failures use.
QString writeFailure(archive* disk, const std::string& name) {
  const int error = la().archive_errno(disk);
  if (error == ENOSPC || error == EDQUOT)
    return QStringLiteral("There isn't enough space for \u201C%1\u201D.").arg(text(name));
  const QString said = archiveError(disk);
  return error > 0 ? said + QStringLiteral(": ") + errnoText(error) + QLatin1Char('.') : said;
}

// Why an entry could not be made in `base`: a name longer than the file system takes is told as
// such, as the unzip route tells it, not by the path of the staging folder it was to be made in.
QString createFailure(archive* disk, const std::string& name, const std::string& base) {
  if (la().archive_errno(disk) != ENAMETOOLONG) return archiveError(disk);
  const long longest = ::pathconf(base.c_str(), _PC_NAME_MAX);
  const size_t limit = longest > 0 ? size_t(longest) : size_t(NAME_MAX);
  const size_t lastSlash = name.rfind('/');
  for (size_t start = 0; lastSlash != std::string::npos && start < lastSlash;) {
    const size_t slash = name.find('/', start);
    if (slash - start > limit) return ArchivePaths::nameTooLongReason(true);
    start = slash + 1;
  }
  return ArchivePaths::nameTooLongReason(false);
}

// An entry name that may not be joined to a folder as it stands.
bool isUnsafeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return true;
  size_t start = 0;
  for (;;) {
    const auto slash = name.find('/', start);
    const auto part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return true;
    if (slash == std::string::npos) return false;
    start = slash + 1;
  }
}

std::string entryName(archive_entry* e) {
  const char* utf8 = la().archive_entry_pathname_utf8(e);
  const char* name = utf8 ? utf8 : la().archive_entry_pathname(e);
  std::string result = name ? name : "";
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

// libarchive's ZIP writer crashes on a name or link target that is not UTF-8 (a Linux name may hold
// any byte): such bytes are stored as U+FFFD, the way the writer itself stores what it cannot convert.
std::string utf8Form(const std::string& bytes) {
  return NativeFileSystem::decode(QByteArrayView(bytes.data(), qsizetype(bytes.size()))).toStdString();
}

// Where the name would land if joined as it stands; that is the path a blocked entry is logged with.
std::string wouldLand(const std::string& base, const std::string& name) {
  return ArchivePaths::resolve(!name.empty() && name[0] == '/' ? name : base + "/" + name);
}

bool writeFileData(archive* a, const std::string& path, QString* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = QStringLiteral("\u201C%1\u201D couldn\u2019t be read: %2").arg(text(path), errnoText(errno));
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = QStringLiteral("\u201C%1\u201D couldn\u2019t be read: %2").arg(text(path), errnoText(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    if (la().archive_write_data(a, buffer.data(), size_t(n)) < 0) {
      *error = archiveError(a);
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool write(const QString& folder, const QString& archivePath, const QString& password,
           const std::function<void(qint64)>& onEntry, QString* error) {
  if (!LibArchive::get(error)) return false;
  WriteArchive a(la().archive_write_new());
  const QByteArray secret = password.toUtf8();
  // Settings first, so that a refused password leaves no empty archive behind.
  if (la().archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
      la().archive_write_set_options(a.get(), "zip:encryption=zipcrypt,zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
      la().archive_write_set_passphrase(a.get(), secret.constData()) != ARCHIVE_OK) {
    *error = archiveError(a.get());
    return false;
  }
  const QByteArray target = QFile::encodeName(archivePath);
  // O_EXCL: never write into something that appeared at the chosen name meanwhile.
  const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = QStringLiteral("\u201C%1\u201D couldn\u2019t be created: %2").arg(archivePath, errnoText(errno));
    return false;
  }
  bool ok = la().archive_write_open_fd(a.get(), fd) == ARCHIVE_OK;
  if (!ok) *error = archiveError(a.get());

  const std::string base = QFile::encodeName(folder).toStdString();
  qint64 written = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(base, ec), end; ok && !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().native();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone meanwhile
    std::string name = path.substr(base.size() + 1);
    std::unique_ptr<archive_entry, EntryFree> entry(la().archive_entry_new());
    std::string link;
    if (S_ISDIR(st.st_mode)) {
      la().archive_entry_set_filetype(entry.get(), AE_IFDIR);
      name += '/';
    } else if (S_ISREG(st.st_mode)) {
      la().archive_entry_set_filetype(entry.get(), AE_IFREG);
      la().archive_entry_set_size(entry.get(), st.st_size);
    } else if (S_ISLNK(st.st_mode)) {
      link = fs::read_symlink(path, ec).native();
      if (ec) break;
      la().archive_entry_set_filetype(entry.get(), AE_IFLNK);
      la().archive_entry_set_symlink_utf8(entry.get(), utf8Form(link).c_str());
    } else {
      continue;  // devices, pipes and sockets hold no data to keep
    }
    la().archive_entry_set_pathname_utf8(entry.get(), utf8Form(name).c_str());
    la().archive_entry_set_perm(entry.get(), st.st_mode & 0777);
    la().archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (la().archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN) {
      *error = archiveError(a.get());
      ok = false;
      break;
    }
    if (S_ISREG(st.st_mode) && !writeFileData(a.get(), path, error)) {
      ok = false;
      break;
    }
    if (onEntry) onEntry(++written);
  }
  if (ok && ec) {
    *error = QString::fromStdString(ec.message());
    ok = false;
  }
  if (ok && la().archive_write_close(a.get()) != ARCHIVE_OK) {
    *error = archiveError(a.get());
    ok = false;
  }
  a.reset();
  if (::close(fd) != 0 && ok) {
    *error = QStringLiteral("\u201C%1\u201D couldn\u2019t be written: %2").arg(archivePath, errnoText(errno));
    ok = false;
  }
  return ok;
}

ExtractResult extract(const QString& archivePath, const QString& folder, const QString& password,
                      const std::function<void(qint64)>& onEntry, std::vector<ArchiveProblem>* blocked,
                      QString* error) {
  if (!LibArchive::get(error)) return ExtractResult::failed;
  ReadArchive a(la().archive_read_new());
  la().archive_read_support_format_zip_seekable(a.get());
  const QByteArray secret = password.toUtf8();
  if (!secret.isEmpty()) la().archive_read_add_passphrase(a.get(), secret.constData());
  if (la().archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
    *error = archiveError(a.get());
    return ExtractResult::failed;
  }
  // The targets of encrypted links come from the archive itself: libarchive leaves them encrypted.
  const ZipLinkTargets::Result links = ZipLinkTargets::read(archivePath, secret);
  if (links.status == ZipLinkTargets::Status::incorrectPassword) return ExtractResult::incorrectPassword;
  if (links.status == ZipLinkTargets::Status::failed) {
    *error = links.error;
    return ExtractResult::failed;
  }
  WriteArchive disk(la().archive_write_disk_new());
  // No owners, no set-id bits, permissions through the umask; never through a link, never "..".
  la().archive_write_disk_set_options(
      disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  const std::string base = QFile::encodeName(folder).toStdString();
  auto refuse = [&](const std::string& name, const std::string& landing) {
    Log::write(QStringLiteral("[Korvale] Zip Slip blocked: ") + text(landing.empty() ? name : landing));
    blocked->push_back({text(name), ArchivePaths::outsideReason()});
  };

  qint64 count = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = la().archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      *error = archiveError(a.get());
      return ExtractResult::failed;
    }
    const std::string name = entryName(entry);
    if (name.empty()) continue;
    if (isUnsafeName(name)) {
      refuse(name, wouldLand(base, name));
      continue;
    }
    // Resolving against what is already on disk catches a name that runs through an earlier link.
    const std::string landing = ArchivePaths::resolve(base + "/" + name);
    if (!ArchivePaths::isInside(landing, base)) {
      refuse(name, landing);
      continue;
    }
    const auto type = la().archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      blocked->push_back({text(name), QStringLiteral("Items of this kind are not extracted.")});
      continue;
    }
    if (const char* hard = la().archive_entry_hardlink(entry)) {
      const std::string other = hard;
      if (isUnsafeName(other) || !ArchivePaths::isInside(ArchivePaths::resolve(base + "/" + other), base)) {
        refuse(name, wouldLand(base, other));
        continue;
      }
      la().archive_entry_copy_hardlink(entry, (base + "/" + other).c_str());
    }
    if (type == AE_IFLNK && la().archive_entry_is_encrypted(entry)) {
      const char* raw = la().archive_entry_pathname(entry);
      const auto target = raw ? links.targets.find(raw) : links.targets.end();
      if (target == links.targets.end()) {
        blocked->push_back({text(name), QStringLiteral("Its link target could not be decrypted.")});
        continue;
      }
      la().archive_entry_copy_symlink(entry, target->second.c_str());
    } else if (type == AE_IFLNK) {
      const char* utf8 = la().archive_entry_symlink_utf8(entry);
      if (utf8) la().archive_entry_copy_symlink(entry, utf8);
    }
    la().archive_entry_copy_pathname(entry, (base + "/" + name).c_str());

    if (la().archive_write_header(disk.get(), entry) < ARCHIVE_WARN) {
      blocked->push_back({text(name), createFailure(disk.get(), name, base)});
      continue;
    }
    const bool encrypted = la().archive_entry_is_encrypted(entry);
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int rr = la().archive_read_data_block(a.get(), &block, &size, &offset);
      if (rr == ARCHIVE_EOF) break;
      if (rr != ARCHIVE_OK) {
        // With traditional encryption a wrong password and garbled data look alike: both end in
        // a refused check byte, a broken stream or a bad checksum.
        if (encrypted) return ExtractResult::incorrectPassword;
        *error = archiveError(a.get());
        return ExtractResult::failed;
      }
      // A write that failed (a full disk) is only a warning to libarchive, which goes on past the
      // missing data and leaves a file of the right size with holes where it belonged.
      if (la().archive_write_data_block(disk.get(), block, size, offset) < ARCHIVE_OK) {
        *error = writeFailure(disk.get(), name);
        return ExtractResult::failed;
      }
    }
    if (la().archive_write_finish_entry(disk.get()) < ARCHIVE_WARN) {
      *error = archiveError(disk.get());
      return ExtractResult::failed;
    }
    // Files only, as unzip's progress counts them.
    if (type == AE_IFREG && onEntry) onEntry(++count);
  }
  if (la().archive_write_close(disk.get()) < ARCHIVE_WARN) {
    *error = archiveError(disk.get());
    return ExtractResult::failed;
  }
  return ExtractResult::extracted;
}

bool hasEncryptedEntries(const QString& archivePath) {
  if (!LibArchive::get()) return false;
  ReadArchive a(la().archive_read_new());
  la().archive_read_support_format_zip_seekable(a.get());
  if (la().archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK)
    return false;
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = la().archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) return false;
    if (la().archive_entry_is_encrypted(entry)) return true;
  }
}

}  // namespace korvale::EncryptedZip
