#include "platform/launcher/HeapTunables.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace korvale::heap {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
// What the user's GLIBC_TUNABLES was before Korvale's heap was added to it: "-" when it was not
// set, else "=" and its value.
constexpr const char* kUsersTunables = "KORVALE_USERS_GLIBC_TUNABLES";
constexpr const char* kHugePages = "glibc.malloc.hugetlb";
constexpr const char* kHugePagesOn = "glibc.malloc.hugetlb=1";
constexpr std::size_t kMostTunables = 4096;

// The value the colon-separated list gives the tunable `name` ("name=value"), or null.
const char* valueIn(const char* list, const char* name) {
  const std::size_t length = ::strlen(name);
  for (const char* entry = list; *entry;) {
    const char* end = ::strchrnul(entry, ':');
    if (std::size_t(end - entry) > length && ::strncmp(entry, name, length) == 0 && entry[length] == '=')
      return entry + length + 1;
    entry = *end ? end + 1 : end;
  }
  return nullptr;
}

// Whether the list turns glibc's transparent huge pages on (the value 1; 2 asks for the system's
// reserved huge pages instead).
bool hugePagesIn(const char* list) {
  const char* value = list ? valueIn(list, kHugePages) : nullptr;
  return value && value[0] == '1' && (value[1] == 0 || value[1] == ':');
}

// Gives GLIBC_TUNABLES back as the note says the user had it, and drops the note.
void restoreUsersTunables(const char* note) {
  if (note[0] == '=')
    ::setenv(kTunables, note + 1, 1);
  else
    ::unsetenv(kTunables);
  ::unsetenv(kUsersTunables);
}

}  // namespace

bool tunablesToSet(const char* current, char* out, std::size_t size) {
  if (current && valueIn(current, kHugePages)) return false;
  const bool others = current && *current;
  const std::size_t needed = (others ? ::strlen(current) + 1 : 0) + ::strlen(kHugePagesOn) + 1;
  if (needed > size) return false;
  out[0] = 0;
  if (others) {
    ::strcpy(out, current);
    ::strcat(out, ":");
  }
  ::strcat(out, kHugePagesOn);
  return true;
}

bool setForNextStart() {
  // Static: the launcher keeps its stack small, and neither is needed twice.
  static char tunables[kMostTunables];
  static char note[kMostTunables + 1];
  const char* current = ::getenv(kTunables);
  if (::getenv(kUsersTunables) || !tunablesToSet(current, tunables, sizeof tunables)) return false;
  note[0] = current ? '=' : '-';
  note[1] = 0;
  if (current) ::strcat(note, current);
  return ::setenv(kUsersTunables, note, 1) == 0 && ::setenv(kTunables, tunables, 1) == 0;
}

bool startWithKorvalesHeap(char** argv) {
  // What glibc read as this process started.
  const bool hugePages = hugePagesIn(::getenv(kTunables));
  if (const char* note = ::getenv(kUsersTunables)) {
    restoreUsersTunables(note);
    return hugePages;
  }
  if (!setForNextStart()) return hugePages;
  ::execv("/proc/self/exe", argv);
  if (const char* note = ::getenv(kUsersTunables)) restoreUsersTunables(note);
  return hugePages;
}

}  // namespace korvale::heap
