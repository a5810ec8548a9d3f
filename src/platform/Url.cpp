/*
 * Builds, parses, edits and prints locations, each a decoded path plus a pointer to a scheme and
 * host shared between URLs. The factories get that pointer from originOf, which has already taken
 * the reference the new Url will own; copies take one more and the destructor gives it back. Edits
 * to the path work on a copy and keep its origin. Percent-encoding exists only at the edges: parse
 * decodes, toString encodes.
 */
#include "platform/Url.h"

namespace korvale {

namespace PathString {
QString lastComponent(const QString& path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  // Trailing slashes are gone by now, so "/a/b//" gives "b", while "/" and "///" both give "/".
  if (p == QLatin1String("/")) return p;
  const int slash = p.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? p : p.mid(slash + 1);
}

QString extension(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // No extension for ".profile" (dot at 0) or "name." (dot at the end). The check for a space
  // below keeps "Mr. Smith" whole.
  if (dot <= 0 || dot == name.size() - 1) return {};
  const QString ext = name.mid(dot + 1);
  if (ext.contains(QLatin1Char(' '))) return {};
  return ext;
}

QString deletingExtension(const QString& name) {
  const QString ext = extension(name);
  return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}
}  // namespace PathString

Url::Url(const Url& other) : origin_(other.origin_), path_(other.path_) {
  if (origin_ && origin_->counted) origin_->references.ref();
}

Url& Url::operator=(const Url& other) {
  // The copy takes its reference before the old origin is released with `copy`, so assigning a Url
  // to itself cannot free the origin in use.
  Url copy(other);
  std::swap(origin_, copy.origin_);
  path_.swap(copy.path_);
  return *this;
}

Url::~Url() {
  // deref() answers false when the count reaches zero, so the last holder deletes the origin. The
  // local files' origin is not counted and never gets here.
  if (origin_ && origin_->counted && !origin_->references.deref()) delete origin_;
}

const Url::Origin* Url::originOf(const QString& scheme, const QString& host) {
  if (scheme.isEmpty() && host.isEmpty()) return nullptr;
  if (host.isEmpty() && scheme == QLatin1String("file")) {
    // Never freed: URLs in other static objects may outlive any static of this file.
    static const Origin* const localFiles = new Origin{1, false, true, QStringLiteral("file"), QString()};
    return localFiles;
  }
  // A listing of a drive or a server makes its entries' URLs one after another with the same
  // scheme and host: they share one origin, as the URLs made from the folder's do.
  thread_local Url last;
  // Each thread remembers one origin, and `last` holds its own reference to it, so it stays alive
  // between calls even when the other URLs using it are gone.
  if (!last.origin_ || last.origin_->scheme != scheme || last.origin_->host != host) {
    Url made;
    // The initial count of 1 belongs to `made` and passes to `last` in the move; the origin `last`
    // held before is released as `made` goes out of scope.
    made.origin_ = new Origin{1, true, scheme == QLatin1String("file"), scheme, host};
    last = std::move(made);
  }
  // This reference is for the caller, which must store the pointer in a Url whose origin_ is still
  // null; overwriting a counted one would leak it.
  last.origin_->references.ref();
  return last.origin_;
}

Url Url::fromLocalFile(const QString& path) {
  Url u;
  u.origin_ = originOf(QStringLiteral("file"), QString());
  u.path_ = path;
  return u;
}

Url Url::make(const QString& scheme, const QString& host, const QString& path) {
  Url u;
  u.origin_ = originOf(scheme, host);
  u.path_ = path;
  return u;
}

Url Url::parse(const QString& text) {
  if (text.startsWith(QLatin1Char('/'))) return fromLocalFile(text);
  const int colon = text.indexOf(QLatin1Char(':'));
  if (colon <= 0) return {};
  const QString scheme = text.left(colon);
  for (QChar c : scheme)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))) return {};
  QString rest = text.mid(colon + 1);
  QString host;
  if (rest.startsWith(QLatin1String("//"))) {
    rest = rest.mid(2);
    const int slash = rest.indexOf(QLatin1Char('/'));
    host = QUrl::fromPercentEncoding((slash < 0 ? rest : rest.left(slash)).toUtf8());
    rest = slash < 0 ? QString() : rest.mid(slash);
  }
  return make(scheme.toLower(), host, QUrl::fromPercentEncoding(rest.toUtf8()));
}

Url Url::fromQUrl(const QUrl& url) {
  if (url.isLocalFile()) return fromLocalFile(url.toLocalFile());
  // Fully encoded text is needed because parse decodes once: a name holding a literal "%20"
  // arrives as "%2520" and comes out right.
  return parse(url.toString(QUrl::FullyEncoded));
}

QString Url::lastPathComponent() const {
  return PathString::lastComponent(path_);
}
QString Url::pathExtension() const {
  return PathString::extension(lastPathComponent());
}

Url Url::appendingPathComponent(const QString& component) const {
  Url u = *this;
  if (u.path_.isEmpty()) u.path_ = QStringLiteral("/");
  if (!u.path_.endsWith(QLatin1Char('/'))) u.path_ += QLatin1Char('/');
  u.path_ += component;
  return u;
}

Url Url::deletingLastPathComponent() const {
  Url u = *this;
  QString p = path_;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  const int slash = p.lastIndexOf(QLatin1Char('/'));
  // "/a/b/" gives "/a", but "/a" and "/" both give "/", so a loop that climbs to the parent has to
  // stop there itself.
  if (slash <= 0)
    u.path_ = QStringLiteral("/");
  else
    u.path_ = p.left(slash);
  return u;
}

Url Url::deletingPathExtension() const {
  const QString ext = pathExtension();
  if (ext.isEmpty()) return *this;
  Url u = *this;
  QString p = path_;
  while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
  // The extra 1 is the dot: "/a/b.txt/" is first cut to 8 characters, and 8 - 3 - 1 leaves "/a/b".
  u.path_ = p.left(p.size() - ext.size() - 1);
  return u;
}

QString Url::toString() const {
  if (isEmpty()) return {};
  // "?" and "#" are not in the list of kept characters, so a name such as "a?b#c" prints as
  // "a%3Fb%23c" and is not taken for a query or fragment.
  const QByteArray encodedPath = QUrl::toPercentEncoding(path_, "/!$&'()*+,;=:@~");
  // A server's address is its whole authority, login and port included ("ada@host:2222"): its "@"
  // and ":" are printed as they are, so that whoever takes the URL finds the same account.
  const QString scheme = this->scheme();
  const bool server =
      scheme == QLatin1String("sftp") || scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps");
  const QByteArray encodedHost = QUrl::toPercentEncoding(host(), server ? "!$&'()*+,;=~@:[]" : "!$&'()*+,;=~");
  return scheme + QStringLiteral("://") + QString::fromLatin1(encodedHost) + QString::fromLatin1(encodedPath);
}

QUrl Url::toQUrl() const {
  if (isLocalFile()) return QUrl::fromLocalFile(path_);
  return QUrl(toString(), QUrl::StrictMode);
}

}  // namespace korvale
