// How an installer splits a resource tree into packages: runs in path order, none empty,
// of about equal size.
#include <gtest/gtest.h>

#include "engine/core/Errors.h"
#include "package/InstallerWriter.h"

namespace {

using Files = std::vector<std::pair<std::string, std::int64_t>>;
using Runs = std::vector<std::vector<std::string>>;

TEST(InstallerWriterTest, TreesSplitIntoOrderedRunsOfAboutEqualSize) {
    struct Case {
        const char* what;
        Files files;
        int count;
        Runs runs;
    };
    const std::vector<Case> cases = {
        {"one package", {{"a", 5}, {"b", 7}}, 1, {{"a", "b"}}},
        {"equal sizes", {{"a", 9}, {"b", 9}, {"c", 9}, {"d", 9}}, 2, {{"a", "b"}, {"c", "d"}}},
        {"one large file first", {{"a", 1000}, {"b", 1}, {"c", 1}}, 2, {{"a"}, {"b", "c"}}},
        {"one large file last", {{"a", 1}, {"b", 1}, {"c", 1000}}, 2, {{"a", "b"}, {"c"}}},
        {"as many packages as files", {{"a", 1000}, {"b", 1}, {"c", 1}}, 3, {{"a"}, {"b"}, {"c"}}},
        {"empty files", {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}}, 2, {{"a", "b"}, {"c", "d"}}},
        {"large files leave none empty",
         {{"a", 5000}, {"b", 5000}, {"c", 1}},
         3,
         {{"a"}, {"b"}, {"c"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(package::SplitIntoPackages(c.files, c.count), c.runs) << c.what;
    }
}

TEST(InstallerWriterTest, ImpossibleSplitsAreRefused) {
    const Files files = {{"a", 1}, {"b", 2}};
    EXPECT_THROW(package::SplitIntoPackages(files, 0), engine::ArgumentError);
    EXPECT_THROW(package::SplitIntoPackages(files, 3), engine::ArgumentError);
    EXPECT_THROW(package::SplitIntoPackages({}, 1), engine::ArgumentError);
}

}  // namespace
