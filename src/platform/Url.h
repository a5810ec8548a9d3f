// A location: a local file ("file:///path"), a cloud item ("gdrive://AccountID/path/itemID|Name")
// or a server entry ("sftp://host/path"). QUrl lower-cases host names, but cloud item URLs carry
// mixed-case account ids in the host, so locations are parsed and printed by this codec instead.
// The path is kept decoded; toString() percent-encodes it.
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

namespace korvale {

class Url {
 public:
  Url() = default;
  static Url fromLocalFile(const QString& path);
  static Url make(const QString& scheme, const QString& host, const QString& path);
  // Parses "scheme://host/path" (percent-encoded path), "file:///path", or a bare absolute path
  // (taken as a local file). An unparsable text gives an empty Url.
  static Url parse(const QString& text);
  static Url fromQUrl(const QUrl& url);

  bool isEmpty() const { return scheme_.isEmpty() && path_.isEmpty(); }
  bool isLocalFile() const { return scheme_ == QLatin1String("file"); }
  QString scheme() const { return scheme_; }
  QString host() const { return host_; }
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
    return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.path_ == b.path_;
  }
  friend bool operator!=(const Url& a, const Url& b) { return !(a == b); }

 private:
  QString scheme_;
  QString host_;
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
