// The body of an upload request read from a file as the network asks for it, so an upload of any
// size holds no more than the network's own buffer in memory. It serves one range of the file (a
// chunk of an upload session, or the whole file) and refuses to go on when the file's size is no
// longer the one measured when the upload began: a file that grows or shrinks under an upload
// would otherwise be sent cut short, or with bytes of two versions, and reported complete.
#pragma once

#include <QFile>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <optional>
#include <utility>

namespace korvale {

// Which bytes of which file a request sends.
struct CloudBodyFile {
  QString path;
  qint64 offset = 0;
  qint64 length = -1;                        // -1: to the end of the file
  std::optional<qint64> expectedFileSize;    // the size measured when the upload began
  std::optional<qint64> expectedModifiedNs;  // and its modification time, in ns since the epoch

  // The file's size and modification time now; nullopt when it cannot be read.
  static std::optional<std::pair<qint64, qint64>> measure(const QString& path);
};

class CloudUploadBody : public QIODevice {
 public:
  explicit CloudUploadBody(CloudBodyFile body);

  // Opens the file and checks it against the expected size; false with errorText() set otherwise.
  bool openBody();
  qint64 size() const override { return length_; }
  bool isSequential() const override { return false; }
  bool seek(qint64 pos) override;
  bool atEnd() const override { return pos() >= length_; }
  void close() override;

  // Looks at the file once more (after its last byte was read, while the bytes are still on their
  // way): false, with failureText() set, when it is no longer the version measured.
  bool checkUnchanged();

  // Set when the file changed (or could not be read) while its bytes were being sent.
  bool failed() const { return failed_; }
  QString failureText() const { return failureText_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  bool fail(const QString& text);

  CloudBodyFile body_;
  QFile file_;
  qint64 length_ = 0;
  std::atomic<bool> failed_{false};
  QString failureText_;
};

}  // namespace korvale
