// An application/x-www-form-urlencoded body. Every name and value is percent-encoded: a code or a
// token holding "+", "&" or "=" must arrive as it was, not as a space or a new field.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace korvale::CloudFormBody {

QByteArray encode(const QList<QPair<QString, QString>>& fields);

}  // namespace korvale::CloudFormBody
