// The files Korvale keeps (settings, the transfer list, the trusted host keys, the ledger of
// leftovers, the cache of drawn symbols, a saved checksum report) on a disk that fills up: a write
// that does not fit leaves the last good file as it was, never an empty one, and each store tells
// the failure where it tells its others; once there is room again the next write goes through.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUuid>
#include <functional>
#include <memory>

#include "platform/PartialsLedger.h"
#include "platform/SymbolPictureCache.h"
#include "platform/UserDefaults.h"
#include "remote/servers/providers/KnownHostsFile.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "tools/ChecksumReport.h"
#include "transfers/TransferTaskStore.h"

using namespace korvale;

namespace {

// One store: `folder` is where its file lies (the small disk is mounted there); `save(n)` stores
// version n through the store's own code and answers what the store told of a failure (empty: it
// tells nothing, or it succeeded; `failed` says which); `stored()` reads the version its file holds
// now through the store's own reading, or -1 when the file holds none.
struct Store {
  QString name;
  QString folder;
  bool tellsFailures = true;
  std::function<QString(int n, bool* failed)> save;
  std::function<int()> stored;
};

int versionIn(const QString& text) {
  int found = -1;
  for (int n = 1; n <= 3; ++n)
    if (text.contains(QStringLiteral("version-%1").arg(n))) found = n;
  return found;
}

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Fills the disk that holds `folder` to its last byte.
void fill(const QString& folder) {
  QFile filler(folder + QStringLiteral("/filler"));
  ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
  while (filler.write(QByteArray(4096, 'x')) > 0 && filler.flush()) {
  }
  filler.close();
}

std::vector<Store> stores() {
  const QString home = test::privateHome();
  std::vector<Store> all;

  {
    const QString folder = home + QStringLiteral("/settings");
    auto defaults = std::make_shared<std::unique_ptr<UserDefaults>>();
    auto told = std::make_shared<QString>();
    all.push_back({QStringLiteral("settings"), folder, true,
                   [=](int n, bool* failed) {
                     if (!*defaults) {
                       *defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
                       QObject::connect(defaults->get(), &UserDefaults::writeFailed,
                                        [told](const QString& reason) { *told = reason; });
                     }
                     told->clear();
                     (*defaults)->setString(QStringLiteral("Marker"), QStringLiteral("version-%1").arg(n));
                     *failed = !(*defaults)->lastWriteSucceeded();
                     return *told;
                   },
                   [=] {
                     return versionIn(UserDefaults(folder + QStringLiteral("/defaults.json"))
                                          .stringValue(QStringLiteral("Marker"))
                                          .value_or(QString()));
                   }});
  }
  {
    const QString folder = QFileInfo(TransferTaskStore::filePath()).absolutePath();
    all.push_back({QStringLiteral("transfer list"), folder, false,
                   [](int n, bool* failed) {
                     TransferTask task;
                     task.id = QUuid::createUuid();
                     task.type = TransferType::download;
                     task.fileName = QStringLiteral("version-%1.txt").arg(n);
                     task.localURL = Url::fromLocalFile(QStringLiteral("/home/u/version.txt"));
                     task.remoteID = QStringLiteral("R");
                     task.accountID = QStringLiteral("A");
                     task.providerRawValue = QStringLiteral("gdrive");
                     *failed = !TransferTaskStore::save({task});
                     return QString();
                   },
                   [] {
                     const TransferTaskStore::Loaded loaded = TransferTaskStore::load();
                     return loaded.tasks.size() == 1 ? versionIn(loaded.tasks.front().fileName) : -1;
                   }});
  }
  {
    // The host "version-n" is forgotten at version n; a line of a host never forgotten stays.
    const QString folder = home + QStringLiteral("/ssh");
    const QString path = folder + QStringLiteral("/known_hosts");
    all.push_back({QStringLiteral("known hosts"), folder, true,
                   [path](int n, bool* failed) {
                     if (n == 1) {
                       QByteArray lines = "kept.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIK2 \n";
                       for (int host = 1; host <= 3; ++host)
                         lines += "version-" + QByteArray::number(host) + " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIK2\n";
                       test::writeFile(path, lines);
                     }
                     QString error;
                     *failed = !KnownHostsFile(path).forget(QStringLiteral("version-%1").arg(n), &error);
                     return error;
                   },
                   [path] {
                     const KnownHostsFile file(path);
                     if (file.keysFor(QStringLiteral("kept.example")).isEmpty()) return -1;
                     int forgotten = -1;
                     for (int n = 1; n <= 3; ++n)
                       if (file.keysFor(QStringLiteral("version-%1").arg(n)).isEmpty()) forgotten = n;
                     return forgotten;
                   }});
  }
  {
    // The ledger holds the folders of the registrations alive: version n's, and those before it.
    // The registrations end before their ledger.
    struct Ledger {
      std::unique_ptr<PartialsLedger> ledger;
      std::vector<PartialsLedger::Registration> held;
    };
    const QString folder = home + QStringLiteral("/ledger");
    const QString path = folder + QStringLiteral("/partial-folders");
    auto ledger = std::make_shared<Ledger>();
    all.push_back({QStringLiteral("ledger of leftovers"), folder, false,
                   [=](int n, bool* failed) {
                     if (!ledger->ledger) ledger->ledger = std::make_unique<PartialsLedger>(path);
                     ledger->held.push_back(
                         ledger->ledger->record(QStringLiteral("/media/version-%1").arg(n).toUtf8()));
                     *failed = versionIn(readAll(path)) != n;
                     return QString();
                   },
                   [=] { return versionIn(readAll(path)); }});
  }
  {
    // Its file lies in the cache folder named by XDG_CACHE_HOME, which the test sets for the row.
    const QString cache = home + QStringLiteral("/cache");
    all.push_back({QStringLiteral("cache of drawn symbols"), cache + QStringLiteral("/Korvale"), false,
                   [cache](int n, bool* failed) {
                     qputenv("XDG_CACHE_HOME", cache.toUtf8());
                     QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
                     picture.fill(Qt::red);
                     SymbolPictureCache::keep(QStringLiteral("version-%1").arg(n), picture);
                     SymbolPictureCache::save();
                     SymbolPictureCache::forgetForTesting();
                     *failed = !SymbolPictureCache::find(QStringLiteral("version-%1").arg(n));
                     SymbolPictureCache::forgetForTesting();
                     return QString();
                   },
                   [] {
                     int found = -1;
                     for (int n = 1; n <= 3; ++n)
                       if (SymbolPictureCache::find(QStringLiteral("version-%1").arg(n))) found = n;
                     SymbolPictureCache::forgetForTesting();
                     return found;
                   }});
  }
  {
    const QString folder = home + QStringLiteral("/reports");
    const QString path = folder + QStringLiteral("/checksums.csv");
    all.push_back({QStringLiteral("checksum report"), folder, true,
                   [path](int n, bool* failed) {
                     const ChecksumReport::Rows rows{{QStringLiteral("version-%1.iso").arg(n), QStringLiteral("ab12")}};
                     const QString told =
                         ChecksumReport::writeCsv(path, ChecksumReport::csvText(rows, ChecksumAlgorithm::sha256));
                     *failed = !told.isEmpty();
                     return told;
                   },
                   [path] {
                     const QString text = readAll(path);
                     return text.startsWith(QStringLiteral("Filename,")) ? versionIn(text) : -1;
                   }});
  }
  return all;
}

}  // namespace

TEST(StoredFiles, AFullDiskNeverEmptiesAStoredFileAndTheFailureIsTold) {
  const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
  const auto restore = qScopeGuard([&] {
    qputenv("XDG_CACHE_HOME", cacheHome);
    SymbolPictureCache::forgetForTesting();
  });
  SymbolPictureCache::forgetForTesting();
  for (const Store& store : stores()) {
    SCOPED_TRACE(store.name.toStdString());
    const test::SmallDisk disk(64 * 1024, store.folder);
    ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
    bool failed = true;
    store.save(1, &failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(store.stored(), 1);

    fill(store.folder);
    const QString told = store.save(2, &failed);
    EXPECT_TRUE(failed);
    QStringList names = QDir(store.folder).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(store.stored(), 1) << "the file after a write on a full disk: \""
                                 << readAll(store.folder + u'/' + names.value(0)).left(200).toStdString() << '"';
    if (store.tellsFailures) {
      EXPECT_TRUE(told.contains(QStringLiteral("No space left on device"))) << told.toStdString();
    } else {
      EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    }
    // Nothing of the failed write is left beside the file.
    EXPECT_EQ(names.size(), 1) << names.join(u',').toStdString();

    ASSERT_TRUE(QFile::remove(store.folder + QStringLiteral("/filler")));
    store.save(3, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(store.stored(), 3);
  }
}
