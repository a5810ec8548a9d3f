// libarchive, opened on first use. Only password-protected ZIP archives need it (EncryptedZip);
// linked into the binary it brought five shared libraries of its own (its compressors, ACLs, XML)
// that every start of the application loaded and relocated before its first window, for an
// archive that most sessions never make. Its functions are reached through the table below, each
// entry named and typed as the library's own function, which platform/SharedLibrary fills.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <QString>

namespace korvale {

struct LibArchive {
#define KORVALE_LIBARCHIVE_FUNCTION(name) decltype(&::name) name = nullptr;
#define KORVALE_LIBARCHIVE_FUNCTIONS(F)       \
  F(archive_entry_copy_hardlink)              \
  F(archive_entry_copy_pathname)              \
  F(archive_entry_copy_symlink)               \
  F(archive_entry_filetype)                   \
  F(archive_entry_free)                       \
  F(archive_entry_hardlink)                   \
  F(archive_entry_is_encrypted)               \
  F(archive_entry_new)                        \
  F(archive_entry_pathname)                   \
  F(archive_entry_pathname_utf8)              \
  F(archive_entry_set_filetype)               \
  F(archive_entry_set_mtime)                  \
  F(archive_entry_set_pathname_utf8)          \
  F(archive_entry_set_perm)                   \
  F(archive_entry_set_size)                   \
  F(archive_entry_set_symlink_utf8)           \
  F(archive_entry_symlink_utf8)               \
  F(archive_errno)                            \
  F(archive_error_string)                     \
  F(archive_read_add_passphrase)              \
  F(archive_read_data_block)                  \
  F(archive_read_free)                        \
  F(archive_read_new)                         \
  F(archive_read_next_header)                 \
  F(archive_read_open_filename)               \
  F(archive_read_support_format_zip_seekable) \
  F(archive_write_close)                      \
  F(archive_write_data)                       \
  F(archive_write_data_block)                 \
  F(archive_write_disk_new)                   \
  F(archive_write_disk_set_options)           \
  F(archive_write_finish_entry)               \
  F(archive_write_free)                       \
  F(archive_write_header)                     \
  F(archive_write_new)                        \
  F(archive_write_open_fd)                    \
  F(archive_write_set_format_zip)             \
  F(archive_write_set_options)                \
  F(archive_write_set_passphrase)
  KORVALE_LIBARCHIVE_FUNCTIONS(KORVALE_LIBARCHIVE_FUNCTION)
#undef KORVALE_LIBARCHIVE_FUNCTION

  // The library, opened on the first call from any thread and kept for the process's life; null
  // when it cannot be opened or lacks a function, with the reason in *error.
  static const LibArchive* get(QString* error = nullptr);
};

}  // namespace korvale
