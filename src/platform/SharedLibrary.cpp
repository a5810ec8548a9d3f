#include "platform/SharedLibrary.h"

#include "platform/Log.h"

namespace korvale {

SharedLibrary::SharedLibrary(const QString& soname, const QString& label) : library_(soname), label_(label) {
  // Never unloaded: its functions stay in the table for the process's life, and another part of
  // the process (Qt's TLS back-end shares libcrypto) may hold the library too.
  library_.setLoadHints(QLibrary::PreventUnloadHint);
  loaded_ = library_.load();
  if (!loaded_) error_ = label_ + QStringLiteral(" could not be opened: ") + library_.errorString();
}

QFunctionPointer SharedLibrary::address(const char* name) {
  if (!loaded_) return nullptr;
  const QFunctionPointer function = library_.resolve(name);
  if (!function) error_ = label_ + QStringLiteral(" could not be opened: it lacks ") + QString::fromLatin1(name);
  return function;
}

bool SharedLibrary::finish(QString* error) {
  if (error_.isEmpty()) return true;
  Log::write(QStringLiteral("[Korvale] ") + error_);
  if (error) *error = error_;
  return false;
}

}  // namespace korvale
