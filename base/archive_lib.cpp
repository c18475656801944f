// libarchive, loaded the first time a zip is read or written. The executable also runs as the
// short-lived command-line client, and libarchive with what it pulls in (libxml2, ICU, compressors)
// costs that client about two milliseconds of loading on every start. These definitions stand in for
// the library's own: each finds its function in the library once and calls it; without the library
// every call fails as the library reports a failure (a null handle or ARCHIVE_FATAL).
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

namespace {

void* library() {
  static void* handle = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class F>
F* find(const char* name) {
  void* h = library();
  return h ? reinterpret_cast<F*>(::dlsym(h, name)) : nullptr;
}

}  // namespace

// forward defines name with the library's own signature (checked against its header by decltype).
#define forward(ret, name, params, args, failed)   \
  extern "C" ret name params {                     \
    static auto* real = find<decltype(::name)>(#name); \
    return real ? real args : failed;              \
  }

forward(struct archive*, archive_read_new, (void), (), nullptr)
forward(int, archive_read_free, (struct archive* a), (a), ARCHIVE_FATAL)
forward(int, archive_read_support_format_zip, (struct archive* a), (a), ARCHIVE_FATAL)
forward(int, archive_read_open_memory, (struct archive* a, const void* buf, size_t size), (a, buf, size), ARCHIVE_FATAL)
forward(int, archive_read_next_header, (struct archive* a, struct archive_entry** e), (a, e), ARCHIVE_FATAL)
forward(la_ssize_t, archive_read_data, (struct archive* a, void* buf, size_t size), (a, buf, size), ARCHIVE_FATAL)
forward(struct archive*, archive_write_new, (void), (), nullptr)
forward(int, archive_write_free, (struct archive* a), (a), ARCHIVE_FATAL)
forward(int, archive_write_set_format_zip, (struct archive* a), (a), ARCHIVE_FATAL)
forward(int, archive_write_set_bytes_per_block, (struct archive* a, int n), (a, n), ARCHIVE_FATAL)
forward(int, archive_write_set_bytes_in_last_block, (struct archive* a, int n), (a, n), ARCHIVE_FATAL)
forward(int, archive_write_open2,
        (struct archive* a, void* ctx, archive_open_callback* open, archive_write_callback* write,
         archive_close_callback* close, archive_free_callback* free),
        (a, ctx, open, write, close, free), ARCHIVE_FATAL)
forward(int, archive_write_header, (struct archive* a, struct archive_entry* e), (a, e), ARCHIVE_FATAL)
forward(la_ssize_t, archive_write_data, (struct archive* a, const void* buf, size_t size), (a, buf, size), ARCHIVE_FATAL)
forward(int, archive_write_finish_entry, (struct archive* a), (a), ARCHIVE_FATAL)
forward(int, archive_write_close, (struct archive* a), (a), ARCHIVE_FATAL)
forward(struct archive_entry*, archive_entry_new, (void), (), nullptr)
forward(const char*, archive_entry_pathname, (struct archive_entry* e), (e), nullptr)

// The setters and archive_entry_free return nothing; without the library there is no entry to act on.
#define forwardVoid(name, params, args)               \
  extern "C" void name params {                       \
    static auto* real = find<decltype(::name)>(#name); \
    if (real) real args;                              \
  }

forwardVoid(archive_entry_free, (struct archive_entry* e), (e))
forwardVoid(archive_entry_set_pathname_utf8, (struct archive_entry* e, const char* name), (e, name))
forwardVoid(archive_entry_set_filetype, (struct archive_entry* e, unsigned int type), (e, type))
forwardVoid(archive_entry_set_perm, (struct archive_entry* e, __LA_MODE_T perm), (e, perm))
forwardVoid(archive_entry_set_size, (struct archive_entry* e, la_int64_t size), (e, size))
forwardVoid(archive_entry_set_mtime, (struct archive_entry* e, time_t t, long ns), (e, t, ns))
