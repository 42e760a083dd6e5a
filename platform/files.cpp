#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/host/dos_names.h"
#include "platform/host/file_failure.h"

namespace owls {

namespace {

// A text file's bytes go to the host in bursts this large: the capture of a
// long bulletin in a few writes, and a full disk still found within a few
// screens of text.
constexpr size_t kTextBufferLimit = 16 * 1024;

// The one place where host errors become DOS errors. io_error is the number
// for a failed transfer: a short read or a short write.
int DosErrorFrom(int err, int io_error = kErrAccessDenied) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
      return kErrAccessDenied;
    case EBADF:
      return kErrFileNotOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskWrite;
    default:
      return io_error;
  }
}

// A host error as its DOS error, the failure kept for the run-time error's
// log line: of a name, or of an open handle's file.
int NameError(const Text& name, const std::string& path, int err, int io_error = kErrAccessDenied) {
  return host::FileFailed(DosErrorFrom(err, io_error), name, path, std::strerror(err));
}

int HandleError(int handle, int err, int io_error = kErrAccessDenied) {
  return host::HandleFailed(DosErrorFrom(err, io_error), handle, std::strerror(err));
}

int NotOpen() { return host::FileFailed(kErrFileNotOpen, Text(), "", "not open"); }

// A name that does not resolve: only its last component missing, or more.
int Unresolved(int code, const Text& name, const std::string& path) {
  return host::FileFailed(code, name, path,
                          code == kErrFileNotFound ? std::strerror(ENOENT) : "path not found");
}

// The DOS read-only attribute: no write permission for anyone. It holds for
// every user, root included, as it did on the PC.
bool ReadOnly(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Opens an existing entry; with create, creates it or empties it. A read-only
// file is refused before anything in it changes.
int OpenHost(const Text& name, int flags, bool create, int& fd) {
  std::string path;
  int r = host::ResolveDosName(name, path);
  if (r != 0 && !(r == kErrFileNotFound && create)) return Unresolved(r, name, path);
  fd = open(path.c_str(), flags | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  if (fd < 0) return NameError(name, path, errno);
  struct stat st;
  const bool stated = fstat(fd, &st) == 0;
  const int stat_error = errno;
  if (!stated || ReadOnly(st)) {
    close(fd);
    fd = -1;
    return stated ? host::FileFailed(kErrAccessDenied, name, path, "read-only")
                  : NameError(name, path, stat_error);
  }
  if (create && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    fd = -1;
    return NameError(name, path, err, kErrDiskWrite);
  }
  host::NoteOpenFile(fd, name, path);
  return 0;
}

// Reads size bytes; fewer (the end of the file) is a short read.
int ReadAll(int fd, void* buffer, size_t size, int64_t& position) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HandleError(fd, errno, kErrDiskRead);
    if (n == 0) return host::HandleFailed(kErrDiskRead, fd, "end of file");
    p += n;
    size -= static_cast<size_t>(n);
    position += n;
  }
  return 0;
}

// Writes size bytes; fewer (a full disk) is a short write.
int WriteAll(int fd, const void* buffer, size_t size) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HandleError(fd, errno, kErrDiskWrite);
    if (n == 0) return host::HandleFailed(kErrDiskWrite, fd, "nothing written");
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int CloseHandle(int& handle) {
  int r = close(handle) == 0 ? 0 : HandleError(handle, errno, kErrDiskWrite);
  host::ForgetOpenFile(handle);
  handle = -1;
  return r;
}

// Opening a file that is already open starts over, as the PC runtime did.
void Drop(int& handle) {
  if (handle >= 0) {
    close(handle);
    host::ForgetOpenFile(handle);
  }
  handle = -1;
}

int OpenRecords(RecordFile& f, const Text& name, uint32_t record_size, bool create) {
  Drop(f.handle);
  f.record_size = record_size;
  f.position = 0;
  return OpenHost(name, O_RDWR, create, f.handle);
}

int OpenText(TextFile& f, const Text& name, bool append) {
  Drop(f.handle);
  f.buffer.resize(kTextBufferLimit + Text::kMax);
  f.used = 0;
  return OpenHost(name, O_WRONLY | (append ? O_APPEND : 0), !append, f.handle);
}

// A name beside target for the new copy, created exclusively so that nothing
// that is already there is ever touched. On a failure errno says why.
int CreateBeside(const std::string& target, std::string& temp, int& fd) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + ".~" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return 0;
    if (errno != EEXIST) return DosErrorFrom(errno);
  }
  return kErrAccessDenied;
}

// Makes a rename durable; a failure here loses nothing already written.
void SyncDirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

int GetFileAttr(const Text& name, uint16_t& attr) {
  attr = 0;
  std::string path;
  if (int r = host::ResolveDosName(name, path); r != 0) return Unresolved(r, name, path);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return NameError(name, path, errno);
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (ReadOnly(st)) attr |= kAttrReadOnly;
  return 0;
}

// The host has no DOS file sharing: every share mode opens the same way.
int FileReset(RecordFile& f, const Text& name, uint32_t record_size, ShareMode) {
  return OpenRecords(f, name, record_size, false);
}

int FileRewrite(RecordFile& f, const Text& name, uint32_t record_size) {
  return OpenRecords(f, name, record_size, true);
}

int FileRead(RecordFile& f, void* buffer, uint32_t records) {
  if (f.handle < 0) return NotOpen();
  return ReadAll(f.handle, buffer, static_cast<size_t>(records) * f.record_size, f.position);
}

int FileWrite(RecordFile& f, const void* buffer, uint32_t records) {
  if (f.handle < 0) return NotOpen();
  const auto* p = static_cast<const uint8_t*>(buffer);
  size_t size = static_cast<size_t>(records) * f.record_size;
  while (size > 0) {
    ssize_t n = pwrite(f.handle, p, size, f.position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HandleError(f.handle, errno, kErrDiskWrite);
    if (n == 0) return host::HandleFailed(kErrDiskWrite, f.handle, "nothing written");
    p += n;
    size -= static_cast<size_t>(n);
    f.position += n;
  }
  return 0;
}

int FileSeek(RecordFile& f, int64_t record) {
  if (f.handle < 0) return NotOpen();
  int64_t offset = 0;
  // A position before the start (or beyond any file) can never be read.
  if (record < 0 || __builtin_mul_overflow(record, int64_t{f.record_size}, &offset)) {
    return host::HandleFailed(kErrDiskRead, f.handle, "no such record");
  }
  f.position = offset;
  return 0;
}

// The size as the host has it now (another node may have appended). Seeking
// to the end asks for it at a third less than a full status; the handle's
// own position is never used, every transfer giving its offset.
int FileSizeBytes(RecordFile& f, int64_t& bytes) {
  bytes = 0;
  if (f.handle < 0) return NotOpen();
  if (off_t end = lseek(f.handle, 0, SEEK_END); end >= 0) {
    bytes = end;
    return 0;
  }
  struct stat st;  // not seekable: the size the status gives
  if (fstat(f.handle, &st) != 0) return HandleError(f.handle, errno, kErrDiskRead);
  bytes = st.st_size;
  return 0;
}

int FileSize(RecordFile& f, int64_t& records) {
  records = 0;
  int64_t bytes = 0;
  if (int r = FileSizeBytes(f, bytes); r != 0) return r;
  if (f.record_size > 0) records = bytes / f.record_size;
  return 0;
}

int FilePosBytes(RecordFile& f, int64_t& bytes) {
  bytes = 0;
  if (f.handle < 0) return NotOpen();
  bytes = f.position;
  return 0;
}

int FileClose(RecordFile& f) {
  if (f.handle < 0) return NotOpen();
  return CloseHandle(f.handle);
}

int FileReplace(const Text& name, const void* data, uint32_t size) {
  std::string path;
  int r = host::ResolveDosName(name, path);
  if (r != 0 && r != kErrFileNotFound) return Unresolved(r, name, path);
  struct stat old {};
  bool existed = r == 0;
  if (existed) {
    // Replace what a symbolic link points at, not the link.
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
    if (stat(path.c_str(), &old) != 0) return NameError(name, path, errno);
    if (!S_ISREG(old.st_mode) || ReadOnly(old)) {
      return host::FileFailed(kErrAccessDenied, name, path,
                              S_ISREG(old.st_mode) ? "read-only" : "not a regular file");
    }
  }

  std::string temp;
  int fd = -1;
  if (int e = CreateBeside(path, temp, fd); e != 0) {
    return host::FileFailed(e, name, path, std::strerror(errno));
  }
  // A failure on the new copy is the file's.
  host::NoteOpenFile(fd, name, path);
  int e = 0;
  if (existed) {
    // The board may rely on who owns the file: keep owner and group where
    // allowed (the group alone when not), then the permission bits.
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, -1, old.st_gid) != 0) {
      // Left to the new owner: a user may not give a file away.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) e = HandleError(fd, errno);
  }
  if (e == 0) e = WriteAll(fd, data, size);
  if (e == 0 && fsync(fd) != 0) e = HandleError(fd, errno, kErrDiskWrite);
  if (int c = CloseHandle(fd); e == 0) e = c;
  if (e == 0 && rename(temp.c_str(), path.c_str()) != 0) e = NameError(name, path, errno);
  if (e != 0) {
    unlink(temp.c_str());
    return e;
  }
  SyncDirectoryOf(path);
  return 0;
}

int TextAppend(TextFile& f, const Text& name) { return OpenText(f, name, true); }

int TextRewrite(TextFile& f, const Text& name) { return OpenText(f, name, false); }

int TextWrite(TextFile& f, const Text& t) {
  if (f.handle < 0) return NotOpen();
  std::memcpy(f.buffer.data() + f.used, t.Data(), size_t(t.Length()));
  f.used += size_t(t.Length());
  return f.used >= kTextBufferLimit ? TextFlush(f) : 0;
}

int TextFlush(TextFile& f) {
  if (f.handle < 0) return NotOpen();
  // What could not be written is dropped: a full disk does not grow the buffer.
  int r = WriteAll(f.handle, f.buffer.data(), f.used);
  f.used = 0;
  return r;
}

int TextClose(TextFile& f) {
  if (f.handle < 0) return NotOpen();
  int r = TextFlush(f);
  int c = CloseHandle(f.handle);
  return r != 0 ? r : c;
}

}  // namespace owls
