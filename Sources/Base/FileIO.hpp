#pragma once

// POSIX file calls with EINTR handling and one seam for tests: every call that can fail on a full or
// broken disk goes through here, so that a test can make exactly that call fail and check what survives.
//
// Base::FileIO::SystemError carries the errno value (it compares equal to std::errc) with a German text for the
// cause (errorText gives the same text for any errno value; failureText an exception's cause).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

namespace Base::FileIO {

// A failed system call: the errno value (comparable with std::errc), a German message naming the operation,
// the path and the cause.
struct SystemError : std::system_error {
    SystemError(int error, const std::string& what);
};
[[noreturn]] void throwErrno(int error, const char* operation, const std::string& path);

enum class Operation { open, write, sync, close, rename, syncFolder };

// Test seam: when set, it is asked before each operation; a non-zero result is taken as that errno.
// Process-wide; tests set it, run, and clear it.
using FaultHook = std::function<int(Operation, const std::string& path)>;
void setFaultHook(FaultHook hook);
int injectedFault(Operation op, const std::string& path);

// An owned descriptor; closes on destruction (ignoring that close's result).
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    void writeAll(const void* data, std::size_t size); // throws SystemError
    void sync();                                       // fsync; throws
    void close();                                      // explicit close; throws

  private:
    int fd_ = -1;
    std::string path_;
};

// Creates a new file exclusively (O_CREAT|O_EXCL|O_WRONLY|O_CLOEXEC|O_NOFOLLOW) with mode 0600.
FileDescriptor createExclusive(const std::string& path);
void renameReplacing(const std::string& from, const std::string& to);
// rename without replacing (renameat2 RENAME_NOREPLACE); EEXIST when the target exists.
void renameNoReplace(const std::string& from, const std::string& to);
// Swaps two existing paths in one step (renameat2 RENAME_EXCHANGE).
void renameExchange(const std::string& a, const std::string& b);
void syncFolder(const std::string& folder);
std::string parentFolder(const std::string& path);
std::string lastComponent(const std::string& path);
void removeIgnoringErrors(const std::string& path);

// Reads until `size` bytes are in or the file ends, retrying after interruptions: the count read, or -1 with
// errno set on a read error.
std::int64_t readAll(int fd, void* data, std::size_t size);
// Reads exactly `size` bytes at `offset` (pread); false on a read error or an early end.
bool readAt(int fd, void* data, std::size_t size, std::int64_t offset);

} // namespace Base::FileIO
