#include "files/model/FinderTags.h"

#include <sys/xattr.h>

#include <QFile>
#include <array>
#include <cerrno>

namespace korvale {

namespace {

constexpr const char* kAttribute = "user.xdg.tags";
// The largest value Linux stores in one extended attribute.
constexpr size_t kMaxAttributeSize = 65536;

constexpr std::array<FinderTagColor, 7> kAllColors = {
    FinderTagColor::red,  FinderTagColor::orange, FinderTagColor::yellow, FinderTagColor::green,
    FinderTagColor::blue, FinderTagColor::purple, FinderTagColor::gray};

}  // namespace

QString finderTagColorName(FinderTagColor tag) {
  switch (tag) {
    case FinderTagColor::red:
      return QStringLiteral("Red");
    case FinderTagColor::orange:
      return QStringLiteral("Orange");
    case FinderTagColor::yellow:
      return QStringLiteral("Yellow");
    case FinderTagColor::green:
      return QStringLiteral("Green");
    case FinderTagColor::blue:
      return QStringLiteral("Blue");
    case FinderTagColor::purple:
      return QStringLiteral("Purple");
    case FinderTagColor::gray:
      break;
  }
  return QStringLiteral("Gray");
}

QStringList finderTagNames(const Url& url) {
  if (!url.isLocalFile()) return {};
  const QByteArray path = QFile::encodeName(url.path());
  // Ask with a small buffer first: most files have no tags or a few short ones, and the kernel sets
  // aside and clears as much memory as the buffer offers on every call. With the largest buffer for
  // each file, reading the tags of a big folder cost more than listing it.
  char shortValue[512];
  ssize_t size = lgetxattr(path.constData(), kAttribute, shortValue, sizeof shortValue);
  QByteArray value;
  if (size > 0) {
    value = QByteArray(shortValue, qsizetype(size));
  } else if (size < 0 && errno == ERANGE) {
    // Longer: ask its size, then read it; another program may change it in between, so ask again.
    for (int attempt = 0; attempt < 3 && value.isEmpty(); ++attempt) {
      const ssize_t needed = lgetxattr(path.constData(), kAttribute, nullptr, 0);
      if (needed <= 0 || size_t(needed) > kMaxAttributeSize) return {};
      QByteArray buffer(qsizetype(needed), Qt::Uninitialized);
      size = lgetxattr(path.constData(), kAttribute, buffer.data(), size_t(needed));
      if (size > 0) {
        buffer.truncate(qsizetype(size));
        value = buffer;
      } else if (size == 0 || errno != ERANGE) {
        return {};
      }
    }
  }
  if (value.isEmpty()) return {};
  // Written by any program: bytes that are not UTF-8 decode with replacement characters, blank
  // entries and surrounding spaces are dropped.
  QStringList names;
  for (const QString& part : QString::fromUtf8(value).split(u','))
    if (const QString name = part.trimmed(); !name.isEmpty()) names << name;
  return names;
}

bool hasFinderTag(const QString& name, const Url& url) {
  const QString wanted = name.toLower();
  for (const QString& tag : finderTagNames(url))
    if (tag.toLower() == wanted) return true;
  return false;
}

bool setFinderTagNames(const QStringList& names, const Url& url) {
  if (!url.isLocalFile()) {
    errno = ENOTSUP;
    return false;
  }
  for (const QString& name : names) {
    if (name.contains(u',') || name.trimmed().isEmpty()) {
      errno = EINVAL;
      return false;
    }
  }
  const QByteArray path = QFile::encodeName(url.path());
  const QByteArray value = names.join(u',').toUtf8();
  if (size_t(value.size()) > kMaxAttributeSize) {
    errno = E2BIG;
    return false;
  }
  if (names.isEmpty()) {
    // No tags: no attribute, as other programs leave it.
    return lremovexattr(path.constData(), kAttribute) == 0 || errno == ENODATA;
  }
  return lsetxattr(path.constData(), kAttribute, value.constData(), size_t(value.size()), 0) == 0;
}

bool removeFinderTag(const QString& name, const Url& url) {
  const QString unwanted = name.toLower();
  QStringList kept;
  for (const QString& tag : finderTagNames(url))
    if (tag.toLower() != unwanted) kept << tag;
  return setFinderTagNames(kept, url);
}

bool addFinderTag(const QString& name, const Url& url) {
  QStringList tags = finderTagNames(url);
  const QString wanted = name.toLower();
  for (const QString& tag : tags)
    if (tag.toLower() == wanted) return true;
  tags << name;
  return setFinderTagNames(tags, url);
}

FinderTagColor finderTagColorNamed(const QString& name) {
  const QString lowered = name.toLower();
  for (const FinderTagColor tag : kAllColors)
    if (finderTagColorName(tag).toLower() == lowered) return tag;
  return FinderTagColor::gray;
}

}  // namespace korvale
