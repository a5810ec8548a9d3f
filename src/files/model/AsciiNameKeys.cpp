#include "files/model/AsciiNameKeys.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <algorithm>
#include <memory>
#include <vector>

namespace korvale {

AsciiNameKeys::AsciiNameKeys(const QCollator& collator) {
  std::vector<char> chars;
  for (char c = 0x20; c < 0x7f; ++c)
    if (c < '1' || c > '9') chars.push_back(c);  // '0' stands for every digit
  const auto text = [](char c) { return QString(QLatin1Char(c)); };
  std::stable_sort(chars.begin(), chars.end(), [&](char a, char b) { return collator.compare(text(a), text(b)) < 0; });
  uchar rank = 1;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i > 0 && collator.compare(text(chars[i - 1]), text(chars[i])) != 0) ++rank;
    rank_[uchar(chars[i])] = rank;
  }
  digitRank_ = rank_[uchar('0')];
}

bool AsciiNameKeys::appliesTo(const QCollator& collator) {
  return collator.locale().language() == QLocale::English && collator.numericMode() &&
         collator.caseSensitivity() == Qt::CaseInsensitive && !collator.ignorePunctuation();
}

const AsciiNameKeys* AsciiNameKeys::of(const QCollator& collator) {
  if (!appliesTo(collator)) return nullptr;
  // Ranking the characters asks the collator a few hundred times: a listing of many small parts
  // (a cloud folder's pages) would pay that for each. Never destroyed: a sort still running on a
  // worker while the program ends asks here after the program's statics are gone.
  static QMutex& lock = *new QMutex;
  static auto& made = *new QHash<QString, std::shared_ptr<const AsciiNameKeys>>;
  const QString name = collator.locale().name();
  QMutexLocker locker(&lock);
  auto& keys = made[name];
  if (!keys) keys = std::make_shared<const AsciiNameKeys>(collator);
  return keys.get();
}

}  // namespace korvale
