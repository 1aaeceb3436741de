#include "Narrelle/Frames.hpp"

#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace Narrelle {

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void putU32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void finiteNumbers(nlohmann::json& value) {
    if (value.is_number_float()) {
        if (!std::isfinite(value.get<double>()))
            value = 0;
    } else if (value.is_structured()) {
        for (auto& item : value)
            finiteNumbers(item);
    }
}

} // namespace

void DescriptorFrameWriter::writeFrame(std::uint8_t kind, std::string_view payload) {
    char header[5];
    header[0] = static_cast<char>(kind);
    putU32(header + 1, static_cast<std::uint32_t>(payload.size()));
    lock_.lock();
    if (!writeAll(fd_, header, sizeof header) || !writeAll(fd_, payload.data(), payload.size()))
        ::_exit(0);
    lock_.unlock();
}

void DescriptorFrameWriter::exitBetweenFrames() {
    (void)lock_.try_lock_for(std::chrono::seconds(1));
    ::_exit(0);
}

std::string eventText(const nlohmann::json& event) {
    nlohmann::json copy = event;
    finiteNumbers(copy);
    return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void sendEvent(FrameWriter& out, const nlohmann::json& event) {
    std::string text;
    try {
        text = eventText(event);
    } catch (...) {
        return; // nothing else can make the dump fail once the text and numbers are mended
    }
    out.writeFrame(eventKind, text);
}

std::string audioPayload(std::int64_t line, const float* samples, std::size_t count) {
    std::string payload(4 + 4 * count, '\0');
    putU32(payload.data(), static_cast<std::uint32_t>(static_cast<std::uint64_t>(line)));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(payload.data() + 4, samples, 4 * count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &samples[i], 4);
            putU32(payload.data() + 4 + 4 * i, bits);
        }
    }
    return payload;
}

} // namespace Narrelle
