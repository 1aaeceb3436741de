#pragma once

#include <cstdio>
#include <memory>

namespace AudioCodec {

// The output file of one export call: created exclusively (0600), closed with flush and fsync, and
// removed on every path that did not finish it. A file that existed before is never touched.
class Output {
  public:
    explicit Output(const char* path) : path_(path) {}
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool open();
    bool finish();

    std::FILE* stream() const { return stream_; }
    bool write(const void* data, std::size_t size);

  private:
    const char* path_;
    std::unique_ptr<char[]> buffer_;
    std::FILE* stream_ = nullptr;
    bool created_ = false;
    bool finished_ = false;
    std::size_t written_ = 0;
    std::size_t handedToDisk_ = 0;
};

} // namespace AudioCodec
