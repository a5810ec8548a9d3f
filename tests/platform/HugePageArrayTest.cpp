#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <cstdint>
#include <cstring>

#include "platform/HugePageArray.h"

using korvale::HugePageArray;

namespace {

struct Record {
  QString name;
  qint64 size = 0;
};

}  // namespace

// An array made on huge pages is one of Qt's own from then on: a list or a string made of it
// grows past its room, is copied, changed and freed as any other (AddressSanitizer checks each
// free against its allocation).
TEST(HugePageArray, ArraysLiveGrowAndDieAsQtsOwn) {
  QArrayDataPointer<Record> records = HugePageArray::make<Record>(1000);
  ASSERT_NE(records.data(), nullptr);
  EXPECT_EQ(records.size, 0);
  EXPECT_GE(records.constAllocatedCapacity(), 1000);
  // The header starts the huge page, and the elements follow it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(records.d_ptr()) % HugePageArray::kHugePage, 0u);
  const qsizetype room = records.constAllocatedCapacity();
  QList<Record> list(std::move(records));
  for (qsizetype i = 0; i < room + 10; ++i) list.append({QString::number(i), i});
  ASSERT_EQ(list.size(), room + 10);
  QList<Record> copy = list;
  copy[0].name = QStringLiteral("changed");
  EXPECT_EQ(list[0].name, QStringLiteral("0"));
  EXPECT_EQ(list.last().name, QString::number(room + 9));
  EXPECT_EQ(copy.last().size, room + 9);
  list.clear();
  EXPECT_EQ(copy[1].name, QStringLiteral("1"));

  QString text(HugePageArray::make<char16_t>(10));
  text += QStringLiteral("kept");
  const QString shared = text;
  text += QString(3 * HugePageArray::kHugePage / sizeof(char16_t), u'x');  // past its room
  EXPECT_EQ(shared, QStringLiteral("kept"));
  EXPECT_EQ(shared.utf16()[shared.size()], u'\0');
  EXPECT_TRUE(text.startsWith(QStringLiteral("keptxx")));
  EXPECT_EQ(text.size(), 4 + qsizetype(3 * HugePageArray::kHugePage / sizeof(char16_t)));
}

// The unused end of an array is given back only when it is most of the array; what is in use is
// never touched, and the array stays writable all through.
TEST(HugePageArray, OnlyAMostlyUnusedEndIsGivenBack) {
  constexpr size_t size = 2 * HugePageArray::kHugePage;
  for (const size_t used : {size_t(5000), size / 2 - 1, size / 2 + 4096, size}) {
    auto* bytes = static_cast<unsigned char*>(HugePageArray::allocate(size));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xAB, size);
    HugePageArray::releaseUnused(bytes, bytes + used, bytes + size);
    size_t intact = 0;
    while (intact < size && bytes[intact] == 0xAB) ++intact;
    if (used <= size / 2) {
      // Given back from the page after the last byte in use: that page keeps what it held.
      EXPECT_GE(intact, used) << used;
      EXPECT_LT(intact, used + 4096) << used;
      EXPECT_EQ(bytes[size - 1], 0) << used;
    } else {
      EXPECT_EQ(intact, size) << used;
    }
    bytes[size - 1] = 1;
    std::free(bytes);
  }
}
