// A tiny file system for a local disk that fills up during a download or a copy.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace korvale::test {

// A tiny file system (tmpfs of the given size, mounted by root for this test and unmounted at the
// end), for a local disk that fills up during a download, or (readOnly) one nothing may be written
// to. error() says why it could not be made.
class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes, bool readOnly = false);
  // The same, mounted over the folder `at` (made when missing): for a file whose place is fixed.
  SmallDisk(qint64 bytes, const QString& at);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  QString path() const { return path_; }
  QString error() const { return error_; }

 private:
  void mount(qint64 bytes, bool readOnly);

  QTemporaryDir dir_;
  QString path_;
  QString error_;
  bool mounted_ = false;
};

}  // namespace korvale::test
