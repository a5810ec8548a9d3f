// The end of the program while a drive's answer is still being read: the page the network thread
// handed to the background pool after the program's last wait for that pool is read to its end
// before the program's statics are torn down (a listing sorted then used the name keys' cache after
// it was gone, and the program crashed as it ended).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "FakeCloudServer.h"
#include "cloud/CloudHttp.h"
#include "cloud/CloudPagedListing.h"
#include "support/ChildScenario.h"

using namespace korvale;
using namespace korvale::test;

namespace {

std::atomic<bool> g_pageArrived = false;

// Lists a folder of the fake drive whose one page takes a while to read. Started once the program is
// past its last wait for the background pool, and waited for until the page has arrived, so that
// the reading of the page runs while the program ends.
void listWhileTheProgramEnds() {
  CloudRequest request;
  request.url = QUrl(FakeCloudServer::shared().base() + QStringLiteral("/drive/v3/files"));
  CloudPagedListing::list(
      CloudProvider::googleDrive, QStringLiteral("access-1"), request,
      [](const CloudResponse&) -> std::variant<CloudPagedListing::Page, Error> {
        CloudPagedListing::Page page;
        page.readItems = []() -> std::variant<FileItemList, Error> {
          QThread::msleep(500);  // a big page
          FileItemList items;
          for (const QString& name : {QStringLiteral("b.txt"), QStringLiteral("a.txt"), QStringLiteral("C")})
            items.push_back(FileItem::make(
                cloudItemURL(CloudProvider::googleDrive, QStringLiteral("user"), name + u'|' + name), name,
                name == QLatin1String("C"), std::nullopt, QString(), std::nullopt, std::nullopt, std::nullopt));
          return items;
        };
        g_pageArrived = true;
        return page;
      },
      true,
      [](StorageProvider::ListResult result) {
        if (const auto* items = std::get_if<FileItemList>(&result)) {
          QStringList names;
          for (const FileItemPtr& item : *items) names << item->name;
          tellParent(QStringLiteral("listed ") + names.join(u','));
        } else {
          tellParent(QStringLiteral("failed ") + std::get<Error>(result).message);
        }
      });
  for (int waited = 0; !g_pageArrived && waited < 20000; waited += 10) QThread::msleep(10);
}

}  // namespace

// Run by APageBeingReadWhenTheProgramEndsIsReadToItsEnd.
TEST(CloudShutdownChild, DISABLED_ListsWhileTheProgramEnds) {
  if (!isChildScenario()) GTEST_SKIP();
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  server.script(rawRule("GET", "/drive/v3/files", 200, "{}"));
  // The cloud network's own routine at the end stops its thread; one added after it runs before it.
  CloudHttp::shared();
  qAddPostRoutine(listWhileTheProgramEnds);
  tellParent(QStringLiteral("ready"));
}

TEST(CloudShutdown, APageBeingReadWhenTheProgramEndsIsReadToItsEnd) {
  ChildScenario child(QStringLiteral("CloudShutdownChild.DISABLED_ListsWhileTheProgramEnds"));
  ASSERT_TRUE(child.waitForLine(QStringLiteral("ready"))) << child.output().toStdString();
  ASSERT_TRUE(child.waitForExit(60000)) << child.output().toStdString();
  const std::optional<QString> listed = child.waitForLine(QStringLiteral("listed "), 0);
  ASSERT_TRUE(listed.has_value()) << child.output().toStdString();
  EXPECT_EQ(*listed, QStringLiteral("C,a.txt,b.txt")) << "folders first, then by name";
}
