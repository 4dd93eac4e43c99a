// UG_FileData, UG_UpdateData, UG_MemorySteam and its byte streams.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "script/UG_ComponentPool.h"
#include "update/UG_FileData.h"
#include "update/UG_MemorySteam.h"
#include "update/UG_UpdateData.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(FileData, ClearEmptiesEveryField) {
    UG_FileData data;
    data.hash = "h";
    data.length = 9;
    data.moduleIds = {"1"};
    data.Clear();
    EXPECT_EQ(data.hash, "");
    EXPECT_EQ(data.length, 0);
    EXPECT_TRUE(data.moduleIds.empty());
}

TEST(FileData, ModuleIdsMatchExactlyOrForAnEmptyKey) {
    UG_FileData data;
    data.moduleIds = {"17", "70"};
    struct Case {
        std::optional<std::string> key;
        bool in;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt, true},
                                           {"", true},
                                           {"7", false},
                                           {"17", true},
                                           {"70", true},
                                           {"1", false}}) {
        EXPECT_EQ(data.IsInModuleIDs(c.key), c.in) << c.key.value_or("(none)");
    }
    EXPECT_TRUE(UG_FileData().IsInModuleIDs(""));
    EXPECT_FALSE(UG_FileData().IsInModuleIDs("1"));
}

TEST(UpdateData, ClearKeepsAddressHashAndModules) {
    auto data = UG_ComponentPool::Acquire<UG_UpdateData>();
    data->size = 5;
    data->progress = 0.5f;
    data->saveUrl = "s";
    data->downloadUrl = "d";
    data->versionPath = "v";
    data->fileName = "f";
    data->index = 3;
    data->md5 = "m";
    data->indexs = {"1"};
    UG_UpdateData* raw = data.get();
    UG_ComponentPool::Release(std::move(data));  // the pool clears it
    EXPECT_EQ(raw->size, 0);
    EXPECT_EQ(raw->progress, 0.0f);
    EXPECT_EQ(raw->index, 0);
    EXPECT_EQ(raw->saveUrl, "");
    EXPECT_EQ(raw->versionPath, "");
    EXPECT_EQ(raw->fileName, "");
    EXPECT_EQ(raw->downloadUrl, "d");
    EXPECT_EQ(raw->md5, "m");
    EXPECT_EQ(raw->indexs, std::vector<std::string>{"1"});
    UG_ComponentPool::RemoveAll<UG_UpdateData>();
}

TEST(MemorySteam, StartsWithTwoEmptyGrowableStreams) {
    UG_MemorySteam message;
    EXPECT_EQ(message.clientID, 0);
    EXPECT_EQ(message.stream.Length(), 0);
    EXPECT_EQ(message.commonSteam.Length(), 0);
    EXPECT_TRUE(message.stream.CanWrite());
    message.stream.Write(Bytes("hello"));
    message.stream.Write(Bytes(" world"));
    EXPECT_EQ(message.stream.ToArray(), Bytes("hello world"));
    EXPECT_EQ(message.commonSteam.Length(), 0);
}

TEST(ByteStream, ReadsAndWritesAtThePosition) {
    update::ByteStream stream;
    stream.Write(Bytes("abcdef"));
    EXPECT_EQ(stream.Position(), 6);
    stream.SetPosition(2);
    stream.Write(Bytes("XY"));
    EXPECT_EQ(stream.ToArray(), Bytes("abXYef"));
    stream.SetPosition(1);
    std::vector<std::uint8_t> two(2);
    EXPECT_EQ(stream.Read(two), 2u);
    EXPECT_EQ(two, Bytes("bX"));
    EXPECT_EQ(stream.ReadByte(), 'Y');
    EXPECT_EQ(stream.ReadToEnd(), Bytes("ef"));
    EXPECT_EQ(stream.ReadByte(), -1);
    EXPECT_EQ(stream.Read(two), 0u);
    // Writing past the end fills the gap with zeros.
    stream.SetPosition(8);
    stream.WriteByte('z');
    EXPECT_EQ(stream.ToArray(), Bytes(std::string("abXYef\0\0z", 9)));
    stream.SetLength(3);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(stream.ToArray(), Bytes("abX"));
    EXPECT_THROW(stream.SetPosition(-1), engine::ArgumentError);
}

TEST(ByteStream, ReadOnlyStreamRefusesWrites) {
    update::ByteStream stream(Bytes("payload"), false);
    EXPECT_FALSE(stream.CanWrite());
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_THROW(stream.Write(Bytes("x")), engine::InvalidOperationError);
    EXPECT_THROW(stream.SetLength(0), engine::InvalidOperationError);
    EXPECT_EQ(stream.ReadToEnd(), Bytes("payload"));
}

}  // namespace
