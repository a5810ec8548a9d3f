// Errors travel as values: a domain, a code and a message the user can read.
#pragma once

#include <QString>

namespace korvale {

struct Error {
  QString domain;
  int code = 0;
  QString message;  // complete sentence, shown as is

  static Error make(const QString& domain, int code, const QString& message) { return Error{domain, code, message}; }
};

}  // namespace korvale
