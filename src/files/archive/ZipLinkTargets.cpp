#include "files/archive/ZipLinkTargets.h"

#include <sys/stat.h>
#include <zlib.h>

#include <QFile>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/NativeFileSystem.h"

namespace korvale::ZipLinkTargets {

namespace {

constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint32 kZip64End = 0x06064b50;
constexpr quint32 kDirectoryEntry = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr int kUnixHost = 3;
// A link's target is a path: anything longer is no link of ours to write.
constexpr quint64 kLongestTarget = 1 << 16;

quint16 u16(const QByteArray& b, qsizetype at) {
  return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
quint32 u32(const QByteArray& b, qsizetype at) {
  return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}
quint64 u64(const QByteArray& b, qsizetype at) {
  return quint64(u32(b, at)) | quint64(u32(b, at + 4)) << 32;
}

struct LinkEntry {
  std::string name;
  quint16 flags = 0;
  quint16 method = 0;
  quint16 time = 0;
  quint32 crc = 0;
  quint64 compressedSize = 0;
  quint64 size = 0;
  quint64 localOffset = 0;
};

std::optional<QByteArray> readAt(QFile& file, quint64 offset, quint64 length) {
  if (length > quint64(file.size()) || !file.seek(qint64(offset))) return std::nullopt;
  QByteArray bytes = file.read(qint64(length));
  if (quint64(bytes.size()) != length) return std::nullopt;
  return bytes;
}

// Where the central directory lies: {offset, size}.
std::optional<std::pair<quint64, quint64>> findDirectory(QFile& file) {
  const qint64 size = file.size();
  const qint64 tail = std::min<qint64>(size, 22 + 0xffff);
  const auto bytes = readAt(file, quint64(size - tail), quint64(tail));
  if (!bytes) return std::nullopt;
  for (qsizetype at = bytes->size() - 22; at >= 0; --at) {
    if (u32(*bytes, at) != kEndOfDirectory) continue;
    quint64 offset = u32(*bytes, at + 16);
    quint64 length = u32(*bytes, at + 12);
    if ((offset == 0xffffffff || length == 0xffffffff) && at >= 20 && u32(*bytes, at - 20) == kZip64Locator) {
      const auto end = readAt(file, u64(*bytes, at - 20 + 8), 56);
      if (!end || u32(*end, 0) != kZip64End) return std::nullopt;
      length = u64(*end, 40);
      offset = u64(*end, 48);
    }
    return std::make_pair(offset, length);
  }
  return std::nullopt;
}

// Sizes and offset that do not fit 32 bits are in the entry's Zip64 extra field, in this order.
void applyZip64(const QByteArray& extra, LinkEntry* entry) {
  for (qsizetype at = 0; at + 4 <= extra.size();) {
    const quint16 id = u16(extra, at);
    const quint16 length = u16(extra, at + 2);
    if (id == 0x0001) {
      qsizetype field = at + 4;
      const qsizetype end = std::min<qsizetype>(extra.size(), field + length);
      for (quint64* value : {&entry->size, &entry->compressedSize, &entry->localOffset}) {
        if (*value != 0xffffffff) continue;
        if (field + 8 > end) return;
        *value = u64(extra, field);
        field += 8;
      }
      return;
    }
    at += 4 + length;
  }
}

std::vector<LinkEntry> encryptedLinks(const QByteArray& directory) {
  std::vector<LinkEntry> links;
  for (qsizetype at = 0; at + 46 <= directory.size() && u32(directory, at) == kDirectoryEntry;) {
    const quint16 nameLength = u16(directory, at + 28);
    const quint16 extraLength = u16(directory, at + 30);
    const quint16 commentLength = u16(directory, at + 32);
    const qsizetype next = at + 46 + nameLength + extraLength + commentLength;
    if (next > directory.size()) break;
    const int host = u16(directory, at + 4) >> 8;
    const quint32 mode = u32(directory, at + 38) >> 16;
    LinkEntry entry;
    entry.flags = u16(directory, at + 8);
    if (host == kUnixHost && (mode & S_IFMT) == S_IFLNK && (entry.flags & 1)) {
      entry.method = u16(directory, at + 10);
      entry.time = u16(directory, at + 12);
      entry.crc = u32(directory, at + 16);
      entry.compressedSize = u32(directory, at + 20);
      entry.size = u32(directory, at + 24);
      entry.localOffset = u32(directory, at + 42);
      entry.name = directory.mid(at + 46, nameLength).toStdString();
      applyZip64(directory.mid(at + 46 + nameLength, extraLength), &entry);
      links.push_back(std::move(entry));
    }
    at = next;
  }
  return links;
}

// Traditional PKWARE encryption.
class Decrypter {
 public:
  explicit Decrypter(const QByteArray& password) {
    for (const char c : password) update(quint8(c));
  }
  quint8 decrypt(quint8 byte) {
    const quint32 temp = (keys_[2] | 2) & 0xffff;
    const quint8 plain = byte ^ quint8((temp * (temp ^ 1)) >> 8);
    update(plain);
    return plain;
  }

 private:
  static quint32 crc(quint32 value, quint8 byte) {
    const Bytef b = byte;
    // zlib's crc32 works on the finished value; the key schedule uses the raw register.
    return ~quint32(::crc32(~value & 0xffffffffu, &b, 1));
  }
  void update(quint8 byte) {
    keys_[0] = crc(keys_[0], byte);
    keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813 + 1;
    keys_[2] = crc(keys_[2], quint8(keys_[1] >> 24));
  }
  quint32 keys_[3] = {0x12345678, 0x23456789, 0x34567890};
};

std::optional<QByteArray> inflateRaw(const QByteArray& data, quint64 size) {
  QByteArray out(qsizetype(size), '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  const int r = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (r != Z_STREAM_END || stream.total_out != size) return std::nullopt;
  return out;
}

}  // namespace

Result read(const QString& archivePath, const QByteArray& password) {
  Result result;
  QFile file(archivePath);
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = file.errorString();
    return result;
  }
  const auto where = findDirectory(file);
  const auto directory = where ? readAt(file, where->first, where->second) : std::nullopt;
  if (!directory) {
    result.error = QStringLiteral("The archive\u2019s directory could not be read.");
    return result;
  }
  for (const LinkEntry& link : encryptedLinks(*directory)) {
    const QString name = NativeFileSystem::decode(QByteArray::fromStdString(link.name));
    const auto header = readAt(file, link.localOffset, 30);
    if (!header || u32(*header, 0) != kLocalHeader || link.compressedSize < 12 ||
        link.compressedSize > kLongestTarget + 12 || link.size > kLongestTarget) {
      result.error = QStringLiteral("The link \u201C%1\u201D could not be read.").arg(name);
      return result;
    }
    const quint64 dataOffset = link.localOffset + 30 + u16(*header, 26) + u16(*header, 28);
    auto data = readAt(file, dataOffset, link.compressedSize);
    if (!data) {
      result.error = QStringLiteral("The link \u201C%1\u201D could not be read.").arg(name);
      return result;
    }
    Decrypter decrypter(password);
    for (char& c : *data) c = char(decrypter.decrypt(quint8(c)));
    // The last byte of the 12-byte header repeats the top of the CRC (or of the time, when the
    // sizes follow the data): a different byte means a different password.
    const quint8 check = (link.flags & 8) ? quint8(link.time >> 8) : quint8(link.crc >> 24);
    if (quint8(data->at(11)) != check) {
      result.status = Status::incorrectPassword;
      return result;
    }
    data->remove(0, 12);
    if (link.method != 0 && link.method != 8) {
      result.error = QStringLiteral("The link \u201C%1\u201D is compressed in a way that is not supported.").arg(name);
      return result;
    }
    const std::optional<QByteArray> target = link.method == 8                     ? inflateRaw(*data, link.size)
                                             : quint64(data->size()) == link.size ? std::optional(*data)
                                                                                  : std::nullopt;
    if (!target || ::crc32(0, reinterpret_cast<const Bytef*>(target->constData()), uInt(target->size())) != link.crc) {
      // One check byte lets a wrong password through once in 256 tries: the CRC tells.
      result.status = Status::incorrectPassword;
      return result;
    }
    result.targets[link.name] = target->toStdString();
  }
  result.status = Status::read;
  return result;
}

}  // namespace korvale::ZipLinkTargets
