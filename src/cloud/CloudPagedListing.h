// A folder of a drive listed page by page. Each page is one CloudRestCall, so each may refresh the
// token once on its own; a refused page fails the listing with the service's words, never as an
// empty folder. The drive's reader turns an accepted page into its items and the request of the next
// page; the items of all pages end sorted, folders first.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class CloudPagedListing {
 public:
  struct Page {
    FileItemList items;
    std::optional<CloudRequest> next;  // nullopt on the last page
    // A reader may leave its records to this instead of `items`: it runs on a worker thread while
    // the next page is on its way (the service prepares it meanwhile), and its error fails the
    // listing as the reader's own would. The items keep the order of the pages.
    std::function<std::variant<FileItemList, Error>()> readItems;
  };
  using PageReader = std::function<std::variant<Page, Error>(const CloudResponse&)>;

  // A page the service answers as a JSON object: its records (under `itemsKey`) and what leads to
  // the next page (under `nextKey`: absent, null or a text).
  struct JsonPage {
    QJsonValue items;
    QJsonValue next;
  };
  // The answer's page, or an unreadable answer of the drive saying why: the parser's words for a body
  // that is no JSON, `notAnObject` for other JSON, `badFields` for records that `itemsValid` refuses
  // or a next page that is neither.
  static std::variant<JsonPage, Error> readJsonPage(CloudProvider provider, const QByteArray& body,
                                                    QLatin1StringView itemsKey,
                                                    bool (*itemsValid)(const QJsonValue& items),
                                                    QLatin1StringView nextKey, const QString& notAnObject,
                                                    const QString& badFields);

  // `onceEach`: a drive that may name one item on two pages (a listing that changes while it is
  // read) shows it once, as first listed.
  static void list(CloudProvider provider, const QString& token, CloudRequest first, PageReader reader, bool onceEach,
                   StorageProvider::ListCompletion completion);
};

}  // namespace korvale
