// Keys looked up in place are compared several bytes at a time: keys of one length that differ in a single
// byte, wherever it is, must each find their own member, in small objects and in large ones.

#include "Base/JSONCoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Base::JSON;

TEST(JSONKeyLookup, KeysDifferingInOneByteFindTheirOwnMember) {
    for (std::size_t length = 1; length <= 24; ++length) {
        SCOPED_TRACE(length);
        const std::string base(length, 'k');
        std::vector<std::string> keys = {base};
        for (std::size_t at = 0; at < length; ++at) {
            std::string variant = base;
            variant[at] = 'j';
            keys.push_back(variant);
        }
        // All variants in one object (more than eight members), and each beside the base alone (two members).
        std::vector<std::string> texts;
        std::string all = "{";
        for (std::size_t i = 0; i < keys.size(); ++i)
            all += (i == 0 ? "\"" : ",\"") + keys[i] + "\":" + std::to_string(i);
        texts.push_back(all + "}");
        for (std::size_t i = 1; i < keys.size(); ++i)
            texts.push_back("{\"" + base + "\":0,\"" + keys[i] + "\":" + std::to_string(i) + "}");
        for (const std::string& text : texts) {
            const TextDocument doc(text);
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const Value* member = find(doc.root(), keys[i]);
                if (text.find("\"" + keys[i] + "\"") == std::string::npos) {
                    EXPECT_EQ(member, nullptr) << text << " " << keys[i];
                    continue;
                }
                ASSERT_NE(member, nullptr) << text << " " << keys[i];
                EXPECT_EQ(getInt(*member, 0, 100), static_cast<std::int64_t>(i)) << text << " " << keys[i];
            }
            // A key one byte longer or shorter than a member's is not that member.
            EXPECT_EQ(find(doc.root(), base + "k"), nullptr);
            EXPECT_EQ(find(doc.root(), base.substr(1)), nullptr);
        }
    }
}
