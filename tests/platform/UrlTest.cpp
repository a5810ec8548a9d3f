#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Url.h"
#include "support/TestPrinters.h"

using korvale::Url;
namespace PathString = korvale::PathString;

TEST(Url, KeepsTheCaseOfCloudAccountIds) {
  const Url u = Url::parse(QStringLiteral("gdrive://AbC123/root/Item%7CMy%20File"));
  EXPECT_EQ(u.scheme(), "gdrive");
  EXPECT_EQ(u.host(), "AbC123");
  EXPECT_EQ(u.lastPathComponent(), "Item|My File");
  EXPECT_EQ(Url::parse(u.toString()), u);
}

TEST(Url, ParsesAndPrintsLocations) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    const char* printed;  // nullptr: printed as given
  };
  const Case cases[] = {
      {"file:///home/me/a%20b.txt", "file", "", "/home/me/a b.txt", nullptr},
      {"/home/me/a b.txt", "file", "", "/home/me/a b.txt", "file:///home/me/a%20b.txt"},
      {"gdrive://Acc/root", "gdrive", "Acc", "/root", nullptr},
      {"dropbox://dbid:AAA-bb", "dropbox", "dbid:AAA-bb", "", "dropbox://dbid%3AAAA-bb"},
      {"onedrive://Acc/folder/ITEM!123%7CReport%20Q1.docx", "onedrive", "Acc", "/folder/ITEM!123|Report Q1.docx",
       nullptr},
      {"SFTP://Host.Example/srv/%E2%82%AC%20%23%3F%25.txt", "sftp", "Host.Example", "/srv/€ #?%.txt",
       "sftp://Host.Example/srv/%E2%82%AC%20%23%3F%25.txt"},
      {"ftp://h/dir/", "ftp", "h", "/dir/", nullptr},
  };
  for (const Case& c : cases) {
    const Url u = Url::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(u.scheme(), c.scheme) << c.text;
    EXPECT_EQ(u.host(), QString::fromUtf8(c.host)) << c.text;
    EXPECT_EQ(u.path(), QString::fromUtf8(c.path)) << c.text;
    EXPECT_EQ(u.toString(), QString::fromUtf8(c.printed ? c.printed : c.text)) << c.text;
    EXPECT_EQ(Url::parse(u.toString()), u) << c.text;
  }
  for (const char* text : {"", "relative/path", ":nothing", "bad scheme://x", "a/b:c"})
    EXPECT_TRUE(Url::parse(QString::fromUtf8(text)).isEmpty()) << text;
}

// A server location names its login and port: two accounts, or two servers, on one host are two
// places, and a dragged URL gives both to whoever takes it.
TEST(Url, AServerLocationCarriesItsLoginAndPort) {
  const Url u = Url::make(QStringLiteral("sftp"), QStringLiteral("ada@127.0.0.1:2222"), QStringLiteral("/srv/a b.txt"));
  EXPECT_EQ(u.toString(), QStringLiteral("sftp://ada@127.0.0.1:2222/srv/a%20b.txt"));
  EXPECT_EQ(Url::parse(u.toString()), u);
  const QUrl q = u.toQUrl();
  ASSERT_TRUE(q.isValid());
  EXPECT_EQ(q.userName(), QStringLiteral("ada"));
  EXPECT_EQ(q.port(), 2222);
  EXPECT_EQ(Url::fromQUrl(q), u);
  for (const char* other : {"sftp://bob@127.0.0.1:2222/srv/a%20b.txt", "sftp://ada@127.0.0.1:22/srv/a%20b.txt",
                            "ftp://ada@127.0.0.1:2222/srv/a%20b.txt"})
    EXPECT_NE(Url::parse(QString::fromUtf8(other)), u) << other;
  // A cloud account id is printed encoded, whatever it holds.
  EXPECT_EQ(Url::make(QStringLiteral("gdrive"), QStringLiteral("ada@example.org"), QStringLiteral("/root")).toString(),
            QStringLiteral("gdrive://ada%40example.org/root"));
}

TEST(Url, AgreesWithQUrlForLocalFiles) {
  const QString path = QStringLiteral("/tmp/d e/€ #1.txt");
  const Url u = Url::fromLocalFile(path);
  EXPECT_TRUE(u.isLocalFile());
  EXPECT_EQ(u.toQUrl(), QUrl::fromLocalFile(path));
  EXPECT_EQ(Url::fromQUrl(QUrl::fromLocalFile(path)), u);
  EXPECT_EQ(QUrl(u.toString()).toLocalFile(), path);
  EXPECT_TRUE(Url::make("gdrive", "Acc", "/root").toLocalFile().isEmpty());
}

TEST(Url, PathComponentsAndExtensions) {
  struct Case {
    const char* path;
    const char* last;
    const char* extension;
    const char* withoutExtension;
    const char* parent;
  };
  const Case cases[] = {
      {"/a/b.txt", "b.txt", "txt", "/a/b", "/a"},
      {"/a/archive.tar.gz", "archive.tar.gz", "gz", "/a/archive.tar", "/a"},
      {"/a/.hidden", ".hidden", "", "/a/.hidden", "/a"},
      {"/a/trailing.", "trailing.", "", "/a/trailing.", "/a"},
      {"/a/My File.final draft", "My File.final draft", "", "/a/My File.final draft", "/a"},
      {"/a/folder.app/", "folder.app", "app", "/a/folder", "/a"},
      {"/top", "top", "", "/top", "/"},
      {"/", "/", "", "/", "/"},
  };
  for (const Case& c : cases) {
    const Url u = Url::fromLocalFile(QString::fromUtf8(c.path));
    EXPECT_EQ(u.lastPathComponent(), c.last) << c.path;
    EXPECT_EQ(u.pathExtension(), c.extension) << c.path;
    EXPECT_EQ(u.deletingPathExtension().path(), c.withoutExtension) << c.path;
    EXPECT_EQ(u.deletingLastPathComponent().path(), c.parent) << c.path;
  }
  EXPECT_EQ(Url::fromLocalFile("/a").appendingPathComponent("b c").path(), "/a/b c");
  EXPECT_EQ(Url::fromLocalFile("/a/").appendingPathComponent("b").path(), "/a/b");
  EXPECT_EQ(Url::make("gdrive", "Acc", "").appendingPathComponent("root").toString(), "gdrive://Acc/root");
  EXPECT_EQ(PathString::deletingExtension("photo.JPG"), "photo");
}

// A URL's scheme and host are shared by its copies and by the URLs made from it by their paths:
// whatever is done with a copy, each keeps naming its own place.
TEST(Url, CopiesAndTheURLsMadeFromThemKeepTheirPlaces) {
  const Url places[] = {Url(),
                        Url::fromLocalFile("/a/b"),
                        Url::make("sftp", "ada@h:22", "/srv"),
                        Url::parse("gdrive://Acc/root"),
                        Url::make("file", "otherhost", "/x"),
                        Url::make("", "", "/bare")};
  for (const Url& place : places) {
    const QString scheme = place.scheme(), host = place.host(), path = place.path();
    const QString text = place.toString();
    Url copy = place;
    Url moved = std::move(copy);
    Url assigned = Url::make("ftp", "elsewhere", "/y");
    assigned = moved;
    Url& same = assigned;
    assigned = same;
    Url movedInto = Url::fromLocalFile("/z");
    movedInto = std::move(moved);
    const Url child = place.appendingPathComponent("c");
    {
      const Url dropped = assigned;  // one more holder gone
    }
    for (const Url* u : {&assigned, &movedInto}) {
      EXPECT_EQ(*u, place) << text.toStdString();
      EXPECT_EQ(u->scheme(), scheme);
      EXPECT_EQ(u->host(), host);
      EXPECT_EQ(u->path(), path);
      EXPECT_EQ(u->isLocalFile(), scheme == "file");
      EXPECT_EQ(u->isEmpty(), place.isEmpty());
    }
    EXPECT_EQ(child.scheme(), scheme);
    EXPECT_EQ(child.host(), host);
    EXPECT_EQ(child.deletingLastPathComponent(), path.isEmpty() ? Url::make(scheme, host, "/") : place);
  }
  // Places made apart are equal by what they name; made one after another, each keeps its host.
  EXPECT_EQ(Url::make("sftp", "h", "/p"), Url::parse("sftp://h/p"));
  EXPECT_EQ(Url::make("file", "", "/p"), Url::fromLocalFile("/p"));
  const Url first = Url::make("sftp", "h1", "/p");
  const Url second = Url::make("sftp", "h2", "/p");
  const Url third = Url::make("ftp", "h2", "/p");
  EXPECT_EQ(first.host(), "h1");
  EXPECT_EQ(second.host(), "h2");
  EXPECT_EQ(third.scheme(), "ftp");
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_TRUE(Url::make("", "h", "").isEmpty());
  EXPECT_FALSE(Url::make("", "h", "").isLocalFile());
}

// Listings make their entries' URLs on worker threads, which end while the URLs live on.
TEST(Url, URLsOutliveTheThreadsThatMadeThem) {
  std::vector<std::vector<Url>> made(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < made.size(); ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < 1000; ++i) {
        const QString host = QStringLiteral("host%1").arg((i / 10) % 3);
        made[t].push_back(Url::make("sftp", host, QStringLiteral("/t%1/%2").arg(t).arg(i)));
        made[t].push_back(Url::fromLocalFile(QStringLiteral("/t%1/%2").arg(t).arg(i)));
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Copies dropped on other threads than the ones that made them.
  std::thread dropper([copies = made[0]]() mutable { copies.clear(); });
  dropper.join();
  for (size_t t = 0; t < made.size(); ++t)
    for (int i = 0; i < 1000; ++i) {
      const Url& server = made[t][size_t(i) * 2];
      EXPECT_EQ(server.scheme(), "sftp");
      EXPECT_EQ(server.host(), QStringLiteral("host%1").arg((i / 10) % 3));
      EXPECT_EQ(server.path(), QStringLiteral("/t%1/%2").arg(t).arg(i));
      EXPECT_TRUE(made[t][size_t(i) * 2 + 1].isLocalFile());
    }
}

// Each record of a big folder holds a URL.
TEST(Url, IsAPointerBesideItsPath) {
  EXPECT_LE(sizeof(Url), sizeof(void*) + sizeof(QString));
}
