// Turns curl's progress meter on standard error into fractions. The meter is rewritten in place:
// rows end in carriage returns and start with the percentage done.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace korvale {

class CurlProgressReader {
 public:
  explicit CurlProgressReader(std::function<void(double)> report) : report_(std::move(report)) {}
  // Feeds the next piece of standard error; complete rows are read, the rest waits for more.
  void feed(const QByteArray& chunk);

 private:
  std::function<void(double)> report_;
  QByteArray partial_;
};

}  // namespace korvale
