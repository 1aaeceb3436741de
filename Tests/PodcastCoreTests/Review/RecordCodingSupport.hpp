#pragma once

// Shared checks for the strict JSON form of model records: every required key is refused when it is
// missing, null or of another JSON type; optional keys read as absent when missing or null.

#include "Base/JSONCoding.hpp"
#include "Support/JSONKeys.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace RecordCoding {

template <class T> nlohmann::json encoded(const T& value) {
    nlohmann::json out;
    Base::JSON::encode(out, value);
    return out;
}

template <class T> T decoded(const nlohmann::json& in) {
    return Base::JSON::decode<T>(in);
}

// A value of another JSON type than the one given.
inline nlohmann::json otherType(const nlohmann::json& v) {
    if (v.is_string())
        return 5;
    return "x";
}

template <class T> void expectRequired(const nlohmann::json& full, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(full.contains(key)) << "fixture lacks the key";
        nlohmann::json missing = full;
        missing.erase(key);
        EXPECT_THROW(decoded<T>(missing), Base::JSON::DecodingError);
        nlohmann::json null = full;
        null[key] = nullptr;
        EXPECT_THROW(decoded<T>(null), Base::JSON::DecodingError);
        nlohmann::json mistyped = full;
        mistyped[key] = otherType(full[key]);
        EXPECT_THROW(decoded<T>(mistyped), Base::JSON::DecodingError);
    }
}

// Each optional key, missing or null, decodes to a value whose field is reset; `reset` clears it.
template <class T, class Reset>
void expectOptional(const nlohmann::json& full, const T& value, const std::string& key, Reset reset) {
    SCOPED_TRACE(key);
    T expected = value;
    reset(expected);
    nlohmann::json missing = full;
    missing.erase(key);
    EXPECT_EQ(decoded<T>(missing), expected);
    nlohmann::json null = full;
    null[key] = nullptr;
    EXPECT_EQ(decoded<T>(null), expected);
    nlohmann::json mistyped = full;
    mistyped[key] = otherType(full[key]);
    EXPECT_THROW(decoded<T>(mistyped), Base::JSON::DecodingError);
}

using TestSupport::keysOf;

} // namespace RecordCoding
