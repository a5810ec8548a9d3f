#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/ProcessStat.h"
#include "support/TestSupport.h"

using namespace korvale;

// A command name may hold blanks and parentheses: the fields are counted after its last ')'.
TEST(ProcessStat, FieldsAreCountedAfterTheCommandName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.path() + "/stat";
  test::writeFile(path, "4242 (a (b) c) d) S 17 4242 4242 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 987 0 0\n");
  struct Case {
    int number;
    const char* field;
  };
  const std::vector<Case> cases = {
      {3, "S"}, {4, "17"}, {22, "987"}, {24, "0"}, {25, ""}, {2, ""}, {1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(processStatField(path, c.number), QByteArray(c.field));
  }
  EXPECT_TRUE(processStatField(dir.path() + "/none", 3).isEmpty());
  // The process's own: its parent, and the state of the thread reading it.
  EXPECT_EQ(processStatField("/proc/self/stat", 4).toLongLong(), qint64(::getppid()));
  EXPECT_EQ(processStatField(QStringLiteral("/proc/self/task/%1/stat").arg(::gettid()), 3), "R");
}
