// Libraries opened at their first call: two stand-in libraries compiled here by the system's C compiler, the
// second opened after the first, and whether each is still mapped read from /proc/self/maps.

#include "Base/LibraryOnDemand.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* unavailableText = "Die Testbibliothek konnte nicht geladen werden";

// The order has to match the function table in makeLoader, since these values index it;
// functionCount comes last and so equals 3.
enum { first_one_index, first_two_index, second_one_index, functionCount };

using Loader = Base::LibraryOnDemand<2, functionCount>;

// The number beside each function is the position of its library in the first list: 1 sends
// second_one to libsecond.so.1.
Loader makeLoader(Loader::AfterLoad afterLoad = nullptr) {
    return Loader{{"libfirst.so.1", "libsecond.so.1"},
                  {{{"first_one", 0}, {"first_two", 0}, {"second_one", 1}}},
                  unavailableText,
                  afterLoad};
}

// Builds `soname` in `folder` from C source; false when the compiler failed.
bool buildLibrary(const fs::path& folder, const std::string& soname, const std::string& source) {
    const fs::path c = folder / (soname + ".c");
    // The temporary stream is closed at the end of this statement, so the source is complete on
    // disk before the compiler reads it.
    std::ofstream(c) << source;
    const std::string command =
        "cc -shared -fPIC -o '" + (folder / soname).string() + "' '" + c.string() + "'";
    return std::system(command.c_str()) == 0;
}

// The closing slash keeps a folder ending in 1 from matching one ending in 10.
bool mapped(const fs::path& folder) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(folder.string() + "/") != std::string::npos;
}

struct Case {
    const char* what;
    bool secondBuilt;
    bool secondComplete; // with second_one
    Loader::AfterLoad afterLoad;
    const char* failure; // nullptr: usable
};

TEST(LibraryOnDemand, UsableOnlyWithEveryLibraryAndFunctionAndClosesAHalfOpenedSet) {
    const Case cases[] = {
        {"all there", true, true, nullptr, nullptr},
        {"second without one of its functions", true, false, nullptr, unavailableText},
        {"second missing", false, false, nullptr, unavailableText},
        {"refused after loading", true, true, [](const Loader::Table&) { return "nicht gestartet"; },
         "nicht gestartet"},
    };
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("library-on-demand-" + std::to_string(::getpid()));
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder because the library names repeat; mapped then sees this
        // row's files alone.
        const fs::path folder = root / std::to_string(row++);
        fs::create_directories(folder);
        ASSERT_TRUE(
            buildLibrary(folder, "libfirst.so.1",
                         "int first_one(void) { return 41; }\nint first_two(int x) { return x * 2; }\n"));
        if (c.secondBuilt) {
            // The incomplete library compiles and can be opened, but exports second_other, so only
            // the lookup of second_one can fail.
            ASSERT_TRUE(buildLibrary(folder, "libsecond.so.1",
                                     c.secondComplete ? "int second_one(void) { return 7; }\n"
                                                      : "int second_other(void) { return 7; }\n"));
        }

        Loader loader = makeLoader(c.afterLoad);
        // Has to come before the first call of function, which is what opens the libraries.
        loader.useFolderForTests(folder.string());
        EXPECT_FALSE(loader.failedToLoad()) << "nothing is opened before the first call";
        EXPECT_FALSE(mapped(folder));

        // libfirst.so.1 is complete in each row, yet first_two must come back null when the second
        // library fails: the set is usable as a whole or not at all.
        const auto firstTwo = loader.function<int (*)(int)>(first_two_index);
        const auto secondOne = loader.function<int (*)()>(second_one_index);
        if (c.failure == nullptr) {
            ASSERT_NE(firstTwo, nullptr);
            ASSERT_NE(secondOne, nullptr);
            EXPECT_EQ(firstTwo(21), 42);
            EXPECT_EQ(secondOne(), 7);
            EXPECT_EQ(loader.failure(), nullptr);
            EXPECT_FALSE(loader.failedToLoad());
            EXPECT_TRUE(mapped(folder));
        } else {
            EXPECT_EQ(firstTwo, nullptr);
            EXPECT_EQ(secondOne, nullptr);
            EXPECT_STREQ(loader.failure(), c.failure);
            EXPECT_TRUE(loader.failedToLoad());
            // Whether the libraries stay mapped is checked only for failed loading, not for a
            // refusal by afterLoad, which runs once they are open.
            if (c.afterLoad == nullptr) {
                EXPECT_FALSE(mapped(folder)) << "a half-opened set stays open";
            }
        }
    }
    fs::remove_all(root);
}

} // namespace
