// File plumbing of the engine's writers: exclusive creation with mode 0600, complete writes, removal of an
// output that was not finished, and read-only mappings.
//
// OutputFile is every engine writer's output: exclusive owner-only, buffered, removed unless committed; map reserves
// with fallocate and maps with large folios, reserve reserves alone for a writer that maps windows of the file
// (mapWindow, unmapped by the writer before the commit); Writeback::deferred (ZBResampleMonoFile, ZBWriteFloatWAV)
// neither syncs nor hands pages to the disk on the way, since the autopilot syncs its stages' files itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace PodcastDSP {

// The one output file of the engine's writers: created exclusively with mode 0600 (never an existing path,
// never through a symbolic link), written through a buffer of its own, and closed and removed by the
// destructor unless commit() succeeded. A file that existed before is never touched.
class OutputFile {
  public:
    // `early`: what is written is handed to the disk every few megabytes, so that the writer's own fsync at
    // the end need not wait for the whole file. `deferred`: the pages stay with the kernel until whoever
    // needs the file durable syncs it, so that the writer never waits for the disk.
    enum class Writeback { early, deferred };
    explicit OutputFile(const char* path, Writeback writeback = Writeback::early);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Appends everything, retrying after interruptions and short writes.
    bool write(const void* data, size_t size);
    // Bytes appended so far: the offset of the next write.
    uint64_t size() const { return written_; }
    // Overwrites bytes already appended (a header finished at the end), at most up to size().
    bool writeAt(uint64_t offset, const void* data, size_t size);
    // Writes out the buffer and fsyncs.
    bool sync();
    // Writes out the buffer, closes the file and keeps it; false (and the file removed) when that fails.
    bool commit();
    // Closes and removes the file now.
    void discard();

    // For a writer that fills the whole file in place from several threads: reserves `size` bytes on the disk
    // (the file's size from then on) and maps them shared and writable, before anything is written.
    // Unsupported when the file system cannot reserve space or the file cannot be mapped: nothing changed,
    // write() still works. Failed when the space cannot be had (a full disk, a file size limit).
    enum class Mapping { mapped, unsupported, failed };
    Mapping map(uint64_t size);
    unsigned char* mapped() const { return static_cast<unsigned char*>(mapping_); }
    // The same reservation without the mapping, for a writer that fills the file through windows of it
    // (`mapWindow`), so that a long file is never mapped whole.
    Mapping reserve(uint64_t size);
    // `size` bytes of the reserved file from `offset` (a multiple of the page size) mapped shared and
    // writable; nullptr (and the error noted) when they cannot be. The caller unmaps it (`unmapWindow`)
    // before commit.
    unsigned char* mapWindow(uint64_t offset, size_t size);
    static void unmapWindow(unsigned char* window, size_t size);
    // The errno of the first call that failed (a full disk is ENOSPC), 0 while none did: the caller's
    // message names the cause.
    int error() const { return error_; }

  private:
    bool flush();
    bool writeOut(const unsigned char* bytes, size_t size);

    bool failed(int error) {
        if (error_ == 0)
            error_ = error;
        return false;
    }

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    std::unique_ptr<unsigned char[]> buffer_;
    size_t buffered_ = 0;
    uint64_t written_ = 0;
    uint64_t handedToDisk_ = 0;
    bool early_ = true;
    void* mapping_ = nullptr;
    size_t mappedSize_ = 0;
    bool reserved_ = false;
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
