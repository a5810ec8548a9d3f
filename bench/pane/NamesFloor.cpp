// A big folder's names read with getdents64 alone by one reader (a buffer of 1 MiB, no stat, no
// copy), as fast as one reader can learn them. The rows first in an order by name are known only
// once every name is read: this was the floor under the first rows until the pane read a big ext4
// folder with four readers at once, each a range of the name hashes, which can go below it.
// `find DIR -maxdepth 1` (the side "names") also writes every path out and takes several times as long.
//   bench_names_floor FOLDER   prints the count of names and "bench: in-process MS"
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct LinuxDirent64 {
  unsigned long long ino;
  long long offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_names_floor FOLDER\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  long names = 0;
  size_t bytes = 0;
  for (;;) {
    const long read = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (read < 0) {
      std::perror("getdents64");
      return 1;
    }
    if (read == 0) break;
    for (long at = 0; at < read;) {
      const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + at);
      // The length of each name counts as reading it.
      bytes += std::strlen(entry->name);
      ++names;
      at += entry->length;
    }
  }
  ::close(fd);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("names %ld (%zu bytes)\nbench: in-process %.1f\n", names, bytes, ms);
  return 0;
}
