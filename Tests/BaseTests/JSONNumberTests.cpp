// Numbers read in place against the library's parser, bit for bit and type for type: the short cuts for
// eight digits at a time and for mantissas that a double holds exactly must give what the full conversion
// gives, at their limits and beyond them.

#include "Base/JSONCoding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <random>
#include <string>
#include <vector>

using namespace Base::JSON;

namespace {

// The list read in place and by the library's parser; every element must agree in type and in every bit.
void expectSameNumbers(const std::vector<std::string>& numbers, bool pretty) {
    std::string text = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : pretty ? ",\n  " : ",") + numbers[i];
    text += "]";
    const Document tree = parse(text);
    const TextDocument doc(text);
    ASSERT_EQ(arraySize(doc.root()), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const Value& expected = tree.root()[i];
        const Value& got = element(doc.root(), i);
        ASSERT_EQ(got.type(), expected.type()) << numbers[i];
        if (expected.is_number_float())
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got.get<double>()),
                      std::bit_cast<std::uint64_t>(expected.get<double>()))
                << numbers[i] << ": " << got.dump() << " vs " << expected.dump();
        else
            ASSERT_EQ(got, expected) << numbers[i];
    }
}

// A number alone is the whole text: its digits end at the end of the text, with fewer than eight to read.
void expectSameAlone(const std::string& number) {
    const Document tree = parse(number);
    const TextDocument doc(number);
    const Value& got = doc.root();
    ASSERT_EQ(got.type(), tree.root().type()) << number;
    if (got.is_number_float())
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got.get<double>()),
                  std::bit_cast<std::uint64_t>(tree.root().get<double>()))
            << number;
    else
        ASSERT_EQ(got, tree.root()) << number;
}

} // namespace

TEST(JSONNumbers, LimitsOfTheShortCutsAsByTheParser) {
    const std::vector<std::string> numbers = {
        // eight digits at a time, and runs just off that
        "1234567",
        "12345678",
        "123456789",
        "1234567890123456",
        "12345678901234567",
        "-87654321",
        "0.12345678",
        "0.123456789",
        "12345678.87654321",
        "1234567812345678e-8",
        // 19 digits fit 64 bits whatever they are; 20 may or may not
        "9999999999999999999",
        "10000000000000000000",
        "18446744073709551615",
        "18446744073709551616",
        "99999999999999999999",
        "-9223372036854775808",
        "-9223372036854775809",
        "-0",
        "0",
        // mantissas around 2^53, where a double stops holding every integer
        "9007199254740992.0",
        "9007199254740993.0",
        "9007199254740991e1",
        "0.9007199254740992",
        "0.9007199254740993",
        "0.9007199254740991",
        "900719925474099.3",
        "-9007199254740993e-3",
        // powers of ten around 10^22
        "1e22",
        "1e23",
        "1e-22",
        "1e-23",
        "4.5e21",
        "4.5e22",
        "123e-25",
        "123e20",
        "9007199254740991e22",
        "9007199254740991e-22",
        "1.0e-22",
        // fraction digits beyond 19 in all
        "0.1234567890123456789",
        "0.12345678901234567891",
        "1234567890.1234567890",
        "0.0000000000000000000001",
        "0.00000000000000000000000000000000000000001",
        // signs and zeros
        "-0.0",
        "0.0",
        "-0e0",
        "0e-400",
        "-0.000",
        "1E+2",
        "1e+0",
        "-1.5E-0",
        // the benchmark's kinds: confidences and waveform points
        "0.7525773195876289",
        "0.9536082474226804",
        "0.84147096",
        "0.5",
        "1",
        "0.99999994",
    };
    for (const std::string& n : numbers)
        expectSameAlone(n);
    expectSameNumbers(numbers, false);
    expectSameNumbers(numbers, true);
}

TEST(JSONNumbers, RandomDecimalsAsByTheParser) {
    std::mt19937_64 random(56);
    std::vector<std::string> numbers;
    for (int i = 0; i < 20000; ++i) {
        std::string n = random() % 4 == 0 ? "-" : "";
        const std::size_t whole = 1 + random() % 22;
        n += static_cast<char>(random() % 5 == 0 && whole == 1 ? '0' : '1' + random() % 9);
        for (std::size_t d = 1; d < whole; ++d)
            n += static_cast<char>('0' + random() % 10);
        if (random() % 3 != 0) {
            n += ".";
            for (std::size_t d = 1 + random() % 22; d > 0; --d)
                n += static_cast<char>('0' + random() % 10);
        }
        if (random() % 3 == 0) {
            n += random() % 2 == 0 ? "e" : "E";
            const int sign = static_cast<int>(random() % 3);
            n += sign == 0 ? "" : sign == 1 ? "+" : "-";
            n += std::to_string(random() % 40);
        }
        numbers.push_back(n);
        if (i % 50 == 0)
            expectSameAlone(n);
    }
    expectSameNumbers(numbers, false);
    expectSameNumbers(numbers, true);
}
