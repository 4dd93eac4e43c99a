#include "script/ComponentType.h"

#include "PoolTestRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace pooltest {

// Seen first through a record made outside the pool, then described with Of<T>().
struct SeenAtRunTime : UG_IComponent {
    void Clear() override {}
};

}  // namespace pooltest

namespace {

using pooltest::Counter;

struct TypeCase {
    const char* label;
    script::ComponentType type;
    const char* name;
    bool concrete;
    bool component;
    bool creates;
};

void PrintTo(const TypeCase& c, std::ostream* os) {
    *os << c.label;
}

class ComponentTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ComponentTypeTest, DescribesTheType) {
    const TypeCase& c = GetParam();
    EXPECT_TRUE(c.type.IsValid());
    EXPECT_EQ(c.type.Name(), c.name);
    EXPECT_EQ(c.type.IsConcreteClass(), c.concrete);
    EXPECT_EQ(c.type.IsComponent(), c.component);
    EXPECT_EQ(c.type.CanCreate(), c.creates);
    EXPECT_EQ(c.type.CreateInstance() != nullptr, c.creates);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ComponentTypeTest,
    ::testing::Values(TypeCase{"Record", script::ComponentType::Of<Counter>(), "pooltest::Counter",
                               true, true, true},
                      TypeCase{"Abstract", script::ComponentType::Of<pooltest::Abstract>(),
                               "pooltest::Abstract", false, true, false},
                      TypeCase{"NotARecord", script::ComponentType::Of<pooltest::NotARecord>(),
                               "pooltest::NotARecord", true, false, false},
                      TypeCase{"NoDefaultConstructor",
                               script::ComponentType::Of<pooltest::NoDefault>(),
                               "pooltest::NoDefault", true, true, false},
                      TypeCase{"Int", script::ComponentType::Of<int>(), "int", false, false, false},
                      TypeCase{"Interface", script::ComponentType::Of<UG_IComponent>(),
                               "UG_IComponent", false, true, false}));

TEST(ComponentTypeValueTest, OfIsCachedPerType) {
    script::ComponentType a = script::ComponentType::Of<Counter>();
    script::ComponentType b = script::ComponentType::Of<Counter>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(&a.Name(), &b.Name());
    EXPECT_NE(a, script::ComponentType::Of<pooltest::Other>());
    EXPECT_EQ(a.Index(), std::type_index(typeid(Counter)));
}

TEST(ComponentTypeValueTest, AbsentTypeIsItsOwnValue) {
    script::ComponentType absent;
    EXPECT_FALSE(absent.IsValid());
    EXPECT_FALSE(static_cast<bool>(absent));
    EXPECT_EQ(absent, script::ComponentType());
    EXPECT_NE(absent, script::ComponentType::Of<Counter>());
    EXPECT_EQ(absent.Name(), "");
    EXPECT_FALSE(absent.IsConcreteClass());
    EXPECT_FALSE(absent.IsComponent());
    EXPECT_EQ(absent.CreateInstance(), nullptr);
}

TEST(ComponentTypeValueTest, ServesAsAMapKey) {
    std::unordered_map<script::ComponentType, int> counts;
    counts[script::ComponentType::Of<Counter>()] += 1;
    counts[script::ComponentType::Of<pooltest::Other>()] += 1;
    counts[script::ComponentType::Of<Counter>()] += 1;
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[script::ComponentType::Of<Counter>()], 2);
}

TEST(ComponentTypeValueTest, CreateInstanceMakesTheType) {
    auto record = script::ComponentType::Of<Counter>().CreateInstance();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(dynamic_cast<Counter*>(record.get()), nullptr);
}

TEST(ComponentTypeValueTest, OfRecordGivesTheRunTimeType) {
    Counter counter;
    const UG_IComponent& asInterface = counter;
    EXPECT_EQ(script::ComponentType::OfRecord(asInterface), script::ComponentType::Of<Counter>());
}

TEST(ComponentTypeValueTest, RunTimeDescriptorLearnsConstructionOnceTheTypeIsDescribed) {
    pooltest::SeenAtRunTime record;
    script::ComponentType seen = script::ComponentType::OfRecord(record);
    EXPECT_EQ(seen.Name(), "pooltest::SeenAtRunTime");
    EXPECT_TRUE(seen.IsConcreteClass());
    EXPECT_TRUE(seen.IsComponent());
    EXPECT_FALSE(seen.CanCreate());
    EXPECT_EQ(seen.CreateInstance(), nullptr);
    EXPECT_EQ(script::ComponentType::OfRecord(record), seen);

    script::ComponentType described = script::ComponentType::Of<pooltest::SeenAtRunTime>();
    EXPECT_EQ(described, seen);
    EXPECT_EQ(std::hash<script::ComponentType>{}(described),
              std::hash<script::ComponentType>{}(seen));
    EXPECT_TRUE(seen.CanCreate());
    EXPECT_NE(seen.CreateInstance(), nullptr);
    EXPECT_TRUE(script::ComponentType::OfRecord(record).CanCreate());
}

}  // namespace
