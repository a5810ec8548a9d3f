#include "cloud/CloudFormBody.h"

#include <QUrl>

namespace korvale::CloudFormBody {

QByteArray encode(const QList<QPair<QString, QString>>& fields) {
  QByteArray body;
  for (const auto& [name, value] : fields) {
    if (!body.isEmpty()) body += '&';
    body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return body;
}

}  // namespace korvale::CloudFormBody
