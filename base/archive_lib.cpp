// libarchive, loaded the first time a zip is read or written (base/lazy_lib.h). With what it pulls in
// (libxml2, ICU, compressors) it cost the command-line client about two milliseconds on every start.
// Without the library every call fails as the library reports a failure (a null handle or ARCHIVE_FATAL).
#include <archive.h>
#include <archive_entry.h>

#include "base/lazy_lib.h"

// The library is named by its full soname, so only that major version loads. Each lazyForward
// below gives a function with archive.h's signature and the value it returns when the library
// cannot be loaded. archive_error_string returns a message saying the library is not installed.
lazyLibrary("libarchive.so.13")

lazyForward(struct archive*, archive_read_new, (void), (), nullptr)
lazyForward(int, archive_read_free, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(int, archive_read_support_format_zip, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(int, archive_read_support_format_zip_seekable, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(int, archive_read_open_memory, (struct archive* a, const void* buf, size_t size), (a, buf, size), ARCHIVE_FATAL)
lazyForward(int, archive_read_next_header, (struct archive* a, struct archive_entry** e), (a, e), ARCHIVE_FATAL)
lazyForward(la_ssize_t, archive_read_data, (struct archive* a, void* buf, size_t size), (a, buf, size), ARCHIVE_FATAL)
lazyForward(struct archive*, archive_write_new, (void), (), nullptr)
lazyForward(int, archive_write_free, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(int, archive_write_set_format_zip, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(int, archive_write_set_bytes_per_block, (struct archive* a, int n), (a, n), ARCHIVE_FATAL)
lazyForward(int, archive_write_set_bytes_in_last_block, (struct archive* a, int n), (a, n), ARCHIVE_FATAL)
lazyForward(int, archive_write_open2,
        (struct archive* a, void* ctx, archive_open_callback* open, archive_write_callback* write,
         archive_close_callback* close, archive_free_callback* free),
        (a, ctx, open, write, close, free), ARCHIVE_FATAL)
lazyForward(int, archive_write_header, (struct archive* a, struct archive_entry* e), (a, e), ARCHIVE_FATAL)
lazyForward(la_ssize_t, archive_write_data, (struct archive* a, const void* buf, size_t size), (a, buf, size), ARCHIVE_FATAL)
lazyForward(int, archive_write_finish_entry, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(int, archive_write_close, (struct archive* a), (a), ARCHIVE_FATAL)
lazyForward(struct archive_entry*, archive_entry_new, (void), (), nullptr)
lazyForward(const char*, archive_entry_pathname, (struct archive_entry* e), (e), nullptr)
lazyForward(const char*, archive_entry_pathname_utf8, (struct archive_entry* e), (e), nullptr)
lazyForward(__LA_MODE_T, archive_entry_filetype, (struct archive_entry* e), (e), 0)
lazyForward(__LA_MODE_T, archive_entry_perm, (struct archive_entry* e), (e), 0)
lazyForward(const char*, archive_entry_symlink, (struct archive_entry* e), (e), nullptr)
lazyForward(const char*, archive_error_string, (struct archive* a), (a), "libarchive is not installed")

lazyForwardVoid(archive_entry_free, (struct archive_entry* e), (e))
lazyForwardVoid(archive_entry_set_pathname_utf8, (struct archive_entry* e, const char* name), (e, name))
lazyForwardVoid(archive_entry_set_filetype, (struct archive_entry* e, unsigned int type), (e, type))
lazyForwardVoid(archive_entry_set_perm, (struct archive_entry* e, __LA_MODE_T perm), (e, perm))
lazyForwardVoid(archive_entry_set_size, (struct archive_entry* e, la_int64_t size), (e, size))
lazyForwardVoid(archive_entry_set_mtime, (struct archive_entry* e, time_t t, long ns), (e, t, ns))
