// The heap Korvale runs with: glibc's huge pages, set through GLIBC_TUNABLES by the launcher before
// it becomes the application and by the application itself when started otherwise, the user's own
// tunables kept, and the variable given back to the programs the application starts as the user
// had it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/launcher/HeapTunables.h"
#include "platform/launcher/InstanceProtocol.h"
#include "support/TestSupport.h"

namespace test = korvale::test;

namespace {

// Whether glibc advises its heap for huge pages with the setting: the kernel gives transparent huge
// pages only where asked ("madvise").
[[maybe_unused]] bool kernelTakesAdvice() {
  QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
  return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[madvise]");
}

// The probe's answers, started as `program` with GLIBC_TUNABLES as the user had it (null: unset).
QStringList heapOf(const QString& program, const char* usersTunables) {
  QProcess probe;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("GLIBC_TUNABLES"));
  environment.remove(QStringLiteral("KORVALE_USERS_GLIBC_TUNABLES"));
  if (usersTunables) environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromUtf8(usersTunables));
  probe.setProcessEnvironment(environment);
  probe.start(program, {QStringLiteral("heap")});
  if (!probe.waitForFinished(60000) || probe.exitCode() != 0) return {QStringLiteral("failed")};
  return QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(u'\n');
}

}  // namespace

TEST(HeapTunables, TheUsersTunablesAreKeptAndHugePagesAddedWhenTheyDoNotSayOtherwise) {
  struct Case {
    const char* current;
    const char* wanted;  // null: nothing to change
  } cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlbish=3", "glibc.malloc.hugetlbish=3:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=0", nullptr},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current ? c.current : "(unset)");
    char out[128];
    EXPECT_EQ(korvale::heap::tunablesToSet(c.current, out, sizeof out), c.wanted != nullptr);
    if (c.wanted) {
      EXPECT_STREQ(out, c.wanted);
    }
  }
  // What does not fit is left as it is.
  char small[16];
  EXPECT_FALSE(korvale::heap::tunablesToSet("glibc.malloc.arena_max=2", small, sizeof small));
}

// The application started directly starts itself once more with the setting; started by the
// launcher it has it from the start. Either way its children get the user's GLIBC_TUNABLES.
TEST(HeapTunables, TheApplicationRunsWithHugePagesAndItsChildrenWithTheUsersTunables) {
  const QString folder = test::privateHome() + QStringLiteral("/bin");
  QDir().mkpath(folder);
  const QString launcher = folder + QStringLiteral("/korvale");
  ASSERT_TRUE(QFile::copy(QStringLiteral(KORVALE_LAUNCHER), launcher));
  ASSERT_TRUE(QFile::link(QStringLiteral(KORVALE_PLATFORM_PROBE), folder + u'/' + korvale::instance::kApplicationName));
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer replaces glibc's allocator: its heap takes no advice from glibc's tunables,
  // while the environment handed on is checked the same.
  const bool advice = false;
#else
  const bool advice = kernelTakesAdvice();
#endif
  struct Case {
    const char* users;
    bool hugePages;
  } cases[] = {{nullptr, true}, {"glibc.malloc.arena_max=2", true}, {"glibc.malloc.hugetlb=0", false}};
  for (const QString& program : {QStringLiteral(KORVALE_PLATFORM_PROBE), launcher}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((program + u' ' + QString::fromUtf8(c.users ? c.users : "(unset)")).toStdString());
      const QStringList heap = heapOf(program, c.users);
      EXPECT_EQ(heap, (QStringList{QStringLiteral("tunables ") + QString::fromUtf8(c.users ? c.users : "(unset)"),
                                   QStringLiteral("note gone"),
                                   QStringLiteral("heap ") + (c.hugePages && advice ? "advised" : "not advised")}));
    }
  }
}
