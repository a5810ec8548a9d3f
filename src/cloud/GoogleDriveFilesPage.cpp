#include "cloud/GoogleDriveFilesPage.h"

#include <simdjson.h>

#include <QMutex>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/CloudItemSupport.h"
#include "cloud/GoogleDriveProvider.h"
#include "platform/HeapPolicy.h"

namespace korvale {

namespace {

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A date or a size as GoogleDriveProvider reads them from a text, without making the text when it
// is in the form the service sends (a short ASCII date, plain digits).
std::optional<QDateTime> readDate(std::string_view utf8) {
  char16_t wide[32];
  if (utf8.size() > std::size(wide)) return CloudItemSupport::parseDate(text(utf8));
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (static_cast<unsigned char>(utf8[i]) >= 0x80) return CloudItemSupport::parseDate(text(utf8));
    wide[i] = char16_t(utf8[i]);
  }
  return CloudItemSupport::parseDate(QStringView(wide, qsizetype(utf8.size())));
}

std::optional<qint64> readSize(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > 18 ||
      !std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return GoogleDriveProvider::readSize(text(utf8));
  qint64 value = 0;
  for (const char c : utf8) value = value * 10 + (c - '0');
  return value;
}

// Reads an ASCII text into `into`'s own buffer, made again only when another holder shares it or it
// is too short: a record's id only makes its item's address and is let go, a text made and thrown
// away for each record otherwise. Any other text is made as text() makes it.
void readInto(QString& into, std::string_view utf8) {
  if (!std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    into = text(utf8);
    return;
  }
  into.resize(qsizetype(utf8.size()));
  QChar* out = into.data();
  for (const char c : utf8) *out++ = QLatin1Char(c);
}

// The type texts of one page, each made once: a page of 1,000 records holds a few types, compared
// and let go, and a text made for each record went with it. The views point into the page's parser.
class TypeTexts {
 public:
  const QString& text(std::string_view utf8) {
    for (const auto& [seen, made] : seen_)
      if (seen == utf8) return made;
    if (seen_.size() == kKept) seen_.erase(seen_.begin());
    seen_.emplace_back(utf8, korvale::text(utf8));
    return seen_.back().second;
  }

 private:
  static constexpr size_t kKept = 16;
  std::vector<std::pair<std::string_view, QString>> seen_;
};

// What prepareReaders() readies: readers for this many pages of the service's largest size.
constexpr int kReadersPrepared = 3;
constexpr int kRecordsPrepared = 1000;

// A page of this many records or more is a big folder's (the service gives up to 1,000 a page).
constexpr size_t kManyRecords = 500;

// The value of the last field named `key` (Qt's reader keeps the last of duplicated keys).
std::optional<simdjson::dom::element> lastField(simdjson::dom::object object, std::string_view key) {
  std::optional<simdjson::dom::element> found;
  for (const simdjson::dom::key_value_pair field : object)
    if (field.key == key) found = field.value;
  return found;
}

bool isTextOrNothing(const std::optional<simdjson::dom::element>& value) {
  return !value || value->is_null() || value->is_string();
}

// The record's fields as GoogleDriveProvider::toFileItem reads them from Qt's object; false when the
// record is malformed.
bool readRecord(simdjson::dom::element value, GoogleDriveProvider::FileRecord& record, TypeTexts& types) {
  simdjson::dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  std::optional<simdjson::dom::element> id, name, mimeType, size, modifiedTime, shortcut;
  for (const simdjson::dom::key_value_pair field : object) {
    const std::string_view key = field.key;
    if (key == "id")
      id = field.value;
    else if (key == "name")
      name = field.value;
    else if (key == "mimeType")
      mimeType = field.value;
    else if (key == "size")
      size = field.value;
    else if (key == "modifiedTime")
      modifiedTime = field.value;
    else if (key == "shortcutDetails")
      shortcut = field.value;
  }
  if (!id || !id->is_string() || !name || !name->is_string() || !mimeType || !mimeType->is_string() ||
      !isTextOrNothing(size) || !isTextOrNothing(modifiedTime))
    return false;
  readInto(record.id, id->get_string().value_unsafe());
  record.name = text(name->get_string().value_unsafe());
  record.mimeType = types.text(mimeType->get_string().value_unsafe());
  record.modifiedTime =
      modifiedTime && modifiedTime->is_string() ? readDate(modifiedTime->get_string().value_unsafe()) : std::nullopt;
  record.size = size && size->is_string() ? readSize(size->get_string().value_unsafe()) : 0;
  record.targetID.clear();
  record.targetMimeType.clear();
  simdjson::dom::object target;
  if (shortcut && shortcut->get_object().get(target) == simdjson::SUCCESS) {
    const auto targetID = lastField(target, "targetId");
    const auto targetMimeType = lastField(target, "targetMimeType");
    if (targetID && targetID->is_string()) record.targetID = text(targetID->get_string().value_unsafe());
    if (targetMimeType && targetMimeType->is_string())
      record.targetMimeType = types.text(targetMimeType->get_string().value_unsafe());
  }
  return true;
}

}  // namespace

struct GoogleDriveFilesPage::Parsed {
  // A parser and the copy of a page it reads (simdjson reads a little past a text's end), both with
  // room to spare: a listing's pages grow a little as its ids lengthen, and each growth was a fresh
  // parser and copy of a page's size, faulted in while the next page waited for them.
  struct Reader {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> copy;
    size_t room = 0;
    static constexpr size_t kSmallestRoom = 4096;

    simdjson::error_code read(const QByteArray& body, simdjson::dom::element& document) {
      const size_t size = size_t(body.size());
      if (!copy || room < size) {
        const size_t wanted = std::max(size + size / 4, kSmallestRoom);
        if (const auto error = parser.allocate(wanted)) return error;
        if (const auto error = parser.doc.allocate(wanted)) return error;
        copy.reset(new (std::nothrow) char[wanted + simdjson::SIMDJSON_PADDING]);
        if (!copy) {
          room = 0;
          return simdjson::MEMALLOC;
        }
        room = wanted;
      }
      std::memcpy(copy.get(), body.constData(), size);
      std::memset(copy.get() + size, 0, simdjson::SIMDJSON_PADDING);
      return parser.parse(copy.get(), size, false).get(document);
    }
  };

  // Readers kept for the next pages: a parser's buffers are several times a page's size, and memory
  // touched for the first time costs more here than reading the page. Made on first use and never
  // destroyed: a page may still be read on a worker, and its reader given back, while the program
  // ends.
  struct IdleReaders {
    QMutex lock;
    std::vector<std::unique_ptr<Reader>> readers;
  };
  static IdleReaders& idleReaders() {
    static auto* kept = new IdleReaders;
    return *kept;
  }
  static constexpr size_t kIdleReadersKept = 8;
  // A reader's buffers grow with the largest page it read, several times its size: one grown by an
  // unusually large page (a page of 1,000 records is about 150 KB) is let go rather than kept.
  static constexpr size_t kKeptReaderRoom = 4 * 1024 * 1024;

  static std::unique_ptr<Reader> takeReader() {
    IdleReaders& idle = idleReaders();
    QMutexLocker locker(&idle.lock);
    if (idle.readers.empty()) return std::make_unique<Reader>();
    auto reader = std::move(idle.readers.back());
    idle.readers.pop_back();
    return reader;
  }
  static void giveBack(std::unique_ptr<Reader> reader) {
    IdleReaders& idle = idleReaders();
    QMutexLocker locker(&idle.lock);
    if (idle.readers.size() < kIdleReadersKept && reader->room <= kKeptReaderRoom)
      idle.readers.push_back(std::move(reader));
  }

  std::unique_ptr<Reader> reader;
  std::optional<simdjson::dom::array> files;  // nullopt when absent or null
  ~Parsed() {
    if (reader) giveBack(std::move(reader));
  }
};

std::optional<GoogleDriveFilesPage> GoogleDriveFilesPage::read(const QByteArray& body) {
  auto parsed = std::make_shared<Parsed>();
  parsed->reader = Parsed::takeReader();
  simdjson::dom::element document;
  if (parsed->reader->read(body, document) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::object page;
  if (document.get_object().get(page) != simdjson::SUCCESS) return std::nullopt;
  std::optional<simdjson::dom::element> files, next;
  for (const simdjson::dom::key_value_pair field : page) {
    if (field.key == "files")
      files = field.value;
    else if (field.key == "nextPageToken")
      next = field.value;
  }
  if (files && !files->is_null()) {
    simdjson::dom::array records;
    if (files->get_array().get(records) != simdjson::SUCCESS) return std::nullopt;
    parsed->files = records;
  }
  if (!isTextOrNothing(next)) return std::nullopt;
  GoogleDriveFilesPage result;
  if (next && next->is_string()) result.nextPageToken_ = text(next->get_string().value_unsafe());
  result.parsed_ = std::move(parsed);
  return result;
}

void GoogleDriveFilesPage::prepareReaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A big folder's page as the service sends it: the reader touches what reading one touches.
    QByteArray page = "{\"nextPageToken\":\"" + QByteArray(180, 'x') + "\",\"files\":[";
    for (int i = 0; i < kRecordsPrepared; ++i) {
      const QByteArray number = QByteArray::number(i);
      page += "{\"id\":\"" + number.rightJustified(33, '0') + "\",\"name\":\"Document " + number +
              ".pdf\",\"mimeType\":\"application/pdf\",\"size\":\"" + number +
              "\",\"modifiedTime\":\"2024-05-01T10:20:30.123Z\"},";
    }
    page.chop(1);
    page += "]}";
    // As many as a listing holds at once: the page being read, the one whose items are being made,
    // and one more while a worker is late.
    std::vector<std::unique_ptr<Parsed::Reader>> readers;
    for (int i = 0; i < kReadersPrepared; ++i) {
      readers.push_back(Parsed::takeReader());
      simdjson::dom::element document;
      static_cast<void>(readers.back()->read(page, document));
    }
    for (auto& reader : readers) Parsed::giveBack(std::move(reader));
  });
}

std::optional<FileItemList> GoogleDriveFilesPage::items(const QString& accountID) const {
  FileItemList items;
  if (!parsed_->files) return items;
  items.reserve(parsed_->files->size());
  // A big folder's pages are kept item by item: their memory comes from huge pages (see HeapPolicy).
  if (parsed_->files->size() >= kManyRecords) HeapPolicy::prepareThreadHeap();
  GoogleDriveProvider::FileRecord record;
  TypeTexts types;
  for (const simdjson::dom::element value : *parsed_->files) {
    if (!readRecord(value, record, types)) return std::nullopt;
    items.push_back(GoogleDriveProvider::toFileItem(record, accountID));
  }
  return items;
}

}  // namespace korvale
