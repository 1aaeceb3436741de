// File plumbing of the engine's writers: exclusive creation with mode 0600, complete writes, removal of an
// output that was not finished, and read-only mappings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace PodcastDSP {

// A file created exclusively (never an existing path, never through a symbolic link). Unless commit()
// succeeded, the destructor closes and removes it.
class OutputFile {
  public:
    explicit OutputFile(const char* path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Writes everything, retrying after interruptions and short writes.
    bool write(const void* data, size_t size);
    bool sync();
    // Closes the file and keeps it; false (and the file removed) when the close fails.
    bool commit();
    // Closes and removes the file now.
    void discard();

  private:
    int fd_ = -1;
    std::string path_;
};

// A whole regular file mapped read-only and privately. An empty file maps to no bytes.
class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the file cannot be opened, is not a regular file, or cannot be mapped.
    bool open(const char* path);
    const unsigned char* data() const { return static_cast<const unsigned char*>(data_); }
    size_t size() const { return size_; }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace PodcastDSP
