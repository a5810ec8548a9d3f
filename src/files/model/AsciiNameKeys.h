// Sort keys for names of printable ASCII that order exactly as ICU's keys do under an English
// collator in numeric mode without case: each character is replaced by its rank in the collator's
// own order of single characters (letter case does not count) and each run of digits by its value
// (leading zeros do not count). English has no contractions among these characters, so comparing
// such keys as bytes gives ICU's order, ties included. A key costs a small part of ICU's; a name with
// any other character, or a collator of another language or options, has no such key.
#pragma once

#include <QByteArray>
#include <QCollator>

namespace korvale {

class AsciiNameKeys {
 public:
  explicit AsciiNameKeys(const QCollator& collator);

  static bool appliesTo(const QCollator& collator);
  // The keys of the collator, made once per language and country for the process; nullptr when the
  // collator is not one they apply to. Any thread.
  static const AsciiNameKeys* of(const QCollator& collator);

  // The name's key; false when the name is not all printable ASCII. The name is a QString, or the
  // raw bytes of one read from the disk (QLatin1StringView).
  template <typename Text>
  bool make(const Text& name, QByteArray* key) const {
    key->resize(0);
    key->reserve(name.size() + 4);
    return append(name, key);
  }

  // The key appended to `key` (a QByteArray or a std::string); on false, part of it may be there.
  template <typename Text, typename Bytes>
  bool append(const Text& name, Bytes* key) const {
    const qsizetype length = name.size();
    const auto at = [&name](qsizetype i) { return char16_t(name.at(i).unicode()); };
    for (qsizetype i = 0; i < length;) {
      const char16_t c = at(i);
      if (c < 0x20 || c >= 0x7f) return false;
      if (c < u'0' || c > u'9') {
        key->push_back(char(rank_[c]));
        ++i;
        continue;
      }
      qsizetype end = i;
      while (end < length && at(end) >= u'0' && at(end) <= u'9') ++end;
      qsizetype first = i;
      while (first < end - 1 && at(first) == u'0') ++first;
      if (end - first > 200) return false;  // ICU counts no further
      key->push_back(char(digitRank_));
      key->push_back(char(end - first));
      for (qsizetype d = first; d < end; ++d) key->push_back(char(at(d) - u'0' + 1));
      i = end;
    }
    return true;
  }

 private:
  uchar rank_[128] = {};
  uchar digitRank_ = 0;
};

}  // namespace korvale
