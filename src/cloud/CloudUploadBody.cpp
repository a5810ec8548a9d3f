#include "cloud/CloudUploadBody.h"

#include <sys/stat.h>

namespace korvale {

namespace {
qint64 modifiedNs(const struct stat& st) {
  return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
bool matches(const struct stat& st, const CloudBodyFile& body) {
  return (!body.expectedFileSize || st.st_size == *body.expectedFileSize) &&
         (!body.expectedModifiedNs || modifiedNs(st) == *body.expectedModifiedNs);
}
}  // namespace

std::optional<std::pair<qint64, qint64>> CloudBodyFile::measure(const QString& path) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return std::make_pair(static_cast<qint64>(st.st_size), modifiedNs(st));
}

CloudUploadBody::CloudUploadBody(CloudBodyFile body) : body_(std::move(body)), file_(body_.path) {}

bool CloudUploadBody::fail(const QString& text) {
  failureText_ = text;
  failed_ = true;
  return false;
}

bool CloudUploadBody::openBody() {
  if (!file_.open(QIODevice::ReadOnly))
    return fail(QStringLiteral("The file could not be read: %1").arg(file_.errorString()));
  struct stat st;
  if (::fstat(file_.handle(), &st) != 0) return fail(QStringLiteral("The file could not be read."));
  if (!matches(st, body_)) return fail(QStringLiteral("The file changed while it was being uploaded."));
  const qint64 fileSize = st.st_size;
  if (body_.offset < 0 || body_.offset > fileSize) return fail(QStringLiteral("The file is shorter than expected."));
  length_ = body_.length < 0 ? fileSize - body_.offset : body_.length;
  if (body_.offset + length_ > fileSize) return fail(QStringLiteral("The file is shorter than expected."));
  if (!file_.seek(body_.offset)) return fail(QStringLiteral("The file could not be read: %1").arg(file_.errorString()));
  return QIODevice::open(QIODevice::ReadOnly);
}

bool CloudUploadBody::checkUnchanged() {
  if (!body_.expectedFileSize && !body_.expectedModifiedNs) return true;
  struct stat st;
  if (::fstat(file_.handle(), &st) != 0 || !matches(st, body_))
    return fail(QStringLiteral("The file changed while it was being uploaded."));
  return true;
}

bool CloudUploadBody::seek(qint64 pos) {
  if (pos < 0 || pos > length_ || !file_.seek(body_.offset + pos)) return false;
  return QIODevice::seek(pos);
}

void CloudUploadBody::close() {
  file_.close();
  QIODevice::close();
}

qint64 CloudUploadBody::readData(char* data, qint64 maxSize) {
  const qint64 left = length_ - pos();
  if (left <= 0) return 0;
  if (body_.expectedFileSize || body_.expectedModifiedNs) {
    // Each read looks at the file again: the bytes must all come from the one version measured.
    struct stat st;
    if (::fstat(file_.handle(), &st) != 0 || !matches(st, body_)) {
      fail(QStringLiteral("The file changed while it was being uploaded."));
      return -1;
    }
  }
  const qint64 read = file_.read(data, std::min(maxSize, left));
  if (read <= 0) {
    fail(read < 0 ? QStringLiteral("The file could not be read: %1").arg(file_.errorString())
                  : QStringLiteral("The file is shorter than expected."));
    return -1;
  }
  return read;
}

}  // namespace korvale
