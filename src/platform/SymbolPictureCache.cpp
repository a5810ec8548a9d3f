#include "platform/SymbolPictureCache.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <cstring>

#include "platform/NativeFileSystem.h"
#include "platform/UserFileMode.h"

namespace korvale {

namespace {

constexpr quint32 kMagic = 0x4b565359;  // "KVSY"
constexpr quint32 kFormat = 1;
// A theme's symbols at the sizes and tints of light and dark: a few hundred. More is a file grown
// over many sessions; a save then keeps what this session used.
constexpr qsizetype kMostPictures = 1024;
constexpr int kLargestSide = 512;

struct State {
  bool read = false;
  bool saveArranged = false;
  bool changed = false;
  QHash<QString, QImage> pictures;
  QSet<QString> usedNow;
};

State& state() {
  static State s;
  return s;
}

// What drew the pictures: a file of another Qt or another build of Korvale is not read.
QString drawnBy() {
  const QCoreApplication* app = QCoreApplication::instance();
  return QStringLiteral("Qt %1; Korvale %2 %3")
      .arg(QString::fromLatin1(qVersion()), QCoreApplication::applicationVersion(),
           app ? app->property("korvaleBuildVersion").toString() : QString());
}

// Every picture of the file, or none: a file cut short or not ours is drawn anew, never half read.
QHash<QString, QImage> readFile() {
  QFile file(SymbolPictureCache::filePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QDataStream in(&file);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint32 format = 0;
  QString header;
  quint32 count = 0;
  in >> magic >> format >> header >> count;
  if (in.status() != QDataStream::Ok || magic != kMagic || format != kFormat || header != drawnBy() ||
      count > kMostPictures)
    return {};
  QHash<QString, QImage> pictures;
  pictures.reserve(count);
  for (quint32 i = 0; i < count; ++i) {
    QString key;
    qint32 width = 0;
    qint32 height = 0;
    QByteArray bits;
    in >> key >> width >> height >> bits;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide ||
        bits.size() != qsizetype(width) * height * 4)
      return {};
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) return {};
    for (int y = 0; y < height; ++y)
      std::memcpy(picture.scanLine(y), bits.constData() + qsizetype(y) * width * 4, size_t(width) * 4);
    pictures.insert(key, picture);
  }
  if (!in.atEnd()) return {};
  return pictures;
}

void readOnce() {
  State& s = state();
  if (s.read) return;
  s.read = true;
  s.pictures = readFile();
}

void arrangeSave() {
  State& s = state();
  QCoreApplication* app = QCoreApplication::instance();
  if (s.saveArranged || !app) return;
  s.saveArranged = true;
  // At quit; and for a session ended by force (a crash, a kill), a little while after its first picture.
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { SymbolPictureCache::save(); });
  QTimer::singleShot(20000, app, [] { SymbolPictureCache::save(); });
}

}  // namespace

QString SymbolPictureCache::filePath() {
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + QStringLiteral("/.cache");
  return cache + QStringLiteral("/Korvale/symbols.cache");
}

std::optional<QImage> SymbolPictureCache::find(const QString& key) {
  readOnce();
  State& s = state();
  const auto it = s.pictures.constFind(key);
  if (it == s.pictures.cend()) return std::nullopt;
  s.usedNow.insert(key);
  return *it;
}

void SymbolPictureCache::keep(const QString& key, const QImage& picture) {
  if (picture.isNull() || picture.width() > kLargestSide || picture.height() > kLargestSide) return;
  readOnce();
  State& s = state();
  s.pictures.insert(key, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  s.usedNow.insert(key);
  s.changed = true;
  arrangeSave();
}

void SymbolPictureCache::save() {
  State& s = state();
  if (!s.changed) return;
  s.changed = false;
  QList<QString> keys = s.pictures.keys();
  if (keys.size() > kMostPictures) {
    keys = s.usedNow.values();
    keys.resize(std::min(keys.size(), kMostPictures));
  }
  const QString path = filePath();
  if (!QDir().mkpath(QFileInfo(path).path())) return;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << kFormat << drawnBy() << quint32(keys.size());
  for (const QString& key : keys) {
    const QImage& picture = s.pictures[key];
    QByteArray bits(qsizetype(picture.width()) * picture.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < picture.height(); ++y)
      std::memcpy(bits.data() + qsizetype(y) * picture.width() * 4, picture.constScanLine(y),
                  size_t(picture.width()) * 4);
    out << key << qint32(picture.width()) << qint32(picture.height()) << bits;
  }
  // Written whole beside it and renamed over it: another Korvale reading it meets the old file or
  // the new one, never half of one. A cache that cannot be written only costs the next start time.
  if (out.status() == QDataStream::Ok)
    NativeFileSystem::replaceWhole(QFile::encodeName(path), bytes, {.newFileMode = userFileMode()});
}

void SymbolPictureCache::forgetForTesting() {
  State& s = state();
  s.read = false;
  s.changed = false;
  s.pictures.clear();
  s.usedNow.clear();
}

}  // namespace korvale
