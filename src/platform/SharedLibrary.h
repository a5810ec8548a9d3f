// A system library opened on first use rather than linked, so that a start of the application does
// not load and relocate it (and what it brings along) for a feature most sessions never use. It is
// opened by the versioned name the build linked against (read from the library found when the
// build was configured), never by the bare name that only a development package installs, and it
// is never unloaded. Its functions are reached through a table whose entries are named and typed
// as the library's own (LibCrypto, LibArchive), filled here once.
#pragma once

#include <QLibrary>
#include <QString>

namespace korvale {

class SharedLibrary {
 public:
  // Opens the library; `label` names it in the reason of a failure ("libcrypto could not be
  // opened: ...").
  SharedLibrary(const QString& soname, const QString& label);

  // Sets `function` to the library's function of that name; one that is missing is a failure.
  template <typename Function>
  void resolve(Function& function, const char* name) {
    function = reinterpret_cast<Function>(address(name));
  }
  // Whether the library opened with every function asked for; otherwise false, with the reason
  // logged and in *error.
  bool finish(QString* error);

  // The table of a library's functions, filled by `fill(library, table)` on the first call from any
  // thread and kept for the process's life; null when the library cannot be opened or lacks a
  // function, with the reason in *error. One call site per table: each keeps its own.
  template <typename Table, typename Fill>
  static const Table* table(const QString& soname, const QString& label, Fill fill, QString* error) {
    struct Opened {
      Table functions;
      bool ok = false;
      QString error;
    };
    static const Opened opened = [&] {
      Opened made;
      SharedLibrary library(soname, label);
      fill(library, made.functions);
      made.ok = library.finish(&made.error);
      return made;
    }();
    if (!opened.ok && error) *error = opened.error;
    return opened.ok ? &opened.functions : nullptr;
  }

 private:
  QFunctionPointer address(const char* name);

  QLibrary library_;
  QString label_;
  bool loaded_ = false;
  QString error_;
};

}  // namespace korvale
