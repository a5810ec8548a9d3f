// A location: a local file ("file:///path"), a cloud item ("gdrive://AccountID/path/itemID|Name")
// or a server entry ("sftp://host/path"). QUrl lower-cases host names, but cloud item URLs carry
// mixed-case account ids in the host, so locations are parsed and printed by this codec instead.
// The path is kept decoded; toString() percent-encodes it.
#pragma once

#include <QAtomicInt>
#include <QHash>
#include <QString>
#include <QUrl>
#include <utility>

namespace korvale {

class Url {
 public:
  Url() = default;
  Url(const Url& other);
  Url(Url&& other) noexcept : origin_(std::exchange(other.origin_, nullptr)), path_(std::move(other.path_)) {}
  Url& operator=(const Url& other);
  Url& operator=(Url&& other) noexcept {
    std::swap(origin_, other.origin_);
    path_.swap(other.path_);
    return *this;
  }
  ~Url();
  static Url fromLocalFile(const QString& path);
  static Url make(const QString& scheme, const QString& host, const QString& path);
  // Parses "scheme://host/path" (percent-encoded path), "file:///path", or a bare absolute path
  // (taken as a local file). An unparsable text gives an empty Url.
  static Url parse(const QString& text);
  static Url fromQUrl(const QUrl& url);

  bool isEmpty() const { return (!origin_ || origin_->scheme.isEmpty()) && path_.isEmpty(); }
  bool isLocalFile() const { return origin_ && origin_->local; }
  QString scheme() const { return origin_ ? origin_->scheme : QString(); }
  QString host() const { return origin_ ? origin_->host : QString(); }
  QString path() const { return path_; }
  QString toLocalFile() const { return isLocalFile() ? path_ : QString(); }

  QString lastPathComponent() const;
  QString pathExtension() const;
  Url appendingPathComponent(const QString& component) const;
  Url deletingLastPathComponent() const;
  Url deletingPathExtension() const;
  // A path that ends in "/" marks a folder, as a hand-over from the desktop does.
  bool hasDirectoryPath() const { return path_.endsWith(QLatin1Char('/')); }

  QString toString() const;
  QUrl toQUrl() const;

  friend bool operator==(const Url& a, const Url& b) {
    return a.path_ == b.path_ && (a.origin_ == b.origin_ || (a.scheme() == b.scheme() && a.host() == b.host()));
  }
  friend bool operator!=(const Url& a, const Url& b) { return !(a == b); }

 private:
  // The scheme and host, which a URL made from another by its path shares with it: a folder's
  // entries all have their folder's. A big folder keeps a URL in each of its million records, and
  // one pointer there instead of two texts is 40 bytes a record less. Counted, as a QString's text
  // is; the local files' one lives as long as the program and is not counted, so the threads that
  // build a folder's records do not all write to one counter.
  struct Origin {
    mutable QAtomicInt references{1};
    bool counted = true;
    bool local = false;  // scheme "file"
    QString scheme;
    QString host;
  };
  static const Origin* originOf(const QString& scheme, const QString& host);

  const Origin* origin_ = nullptr;  // null: no scheme and no host
  QString path_;
};

inline size_t qHash(const Url& url, size_t seed = 0) {
  return qHash(url.toString(), seed);
}

// Path-string helpers with the rules file names follow: the extension is the text after the last
// "." of the last component, unless that "." starts the name.
namespace PathString {
QString lastComponent(const QString& path);
QString extension(const QString& name);
QString deletingExtension(const QString& name);
}  // namespace PathString

}  // namespace korvale
