#include "script/UG_ComponentType.h"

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
    UG_ComponentType type;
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
    ::testing::Values(TypeCase{"Record", UG_ComponentType::Of<Counter>(), "pooltest::Counter", true,
                               true, true},
                      TypeCase{"Abstract", UG_ComponentType::Of<pooltest::Abstract>(),
                               "pooltest::Abstract", false, true, false},
                      TypeCase{"NotARecord", UG_ComponentType::Of<pooltest::NotARecord>(),
                               "pooltest::NotARecord", true, false, false},
                      TypeCase{"NoDefaultConstructor", UG_ComponentType::Of<pooltest::NoDefault>(),
                               "pooltest::NoDefault", true, true, false},
                      TypeCase{"Int", UG_ComponentType::Of<int>(), "int", false, false, false},
                      TypeCase{"Interface", UG_ComponentType::Of<UG_IComponent>(), "UG_IComponent",
                               false, true, false}));

TEST(ComponentTypeValueTest, OfIsCachedPerType) {
    UG_ComponentType a = UG_ComponentType::Of<Counter>();
    UG_ComponentType b = UG_ComponentType::Of<Counter>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(&a.Name(), &b.Name());
    EXPECT_NE(a, UG_ComponentType::Of<pooltest::Other>());
    EXPECT_EQ(a.Index(), std::type_index(typeid(Counter)));
}

TEST(ComponentTypeValueTest, AbsentTypeIsItsOwnValue) {
    UG_ComponentType absent;
    EXPECT_FALSE(absent.IsValid());
    EXPECT_FALSE(static_cast<bool>(absent));
    EXPECT_EQ(absent, UG_ComponentType());
    EXPECT_NE(absent, UG_ComponentType::Of<Counter>());
    EXPECT_EQ(absent.Name(), "");
    EXPECT_FALSE(absent.IsConcreteClass());
    EXPECT_FALSE(absent.IsComponent());
    EXPECT_EQ(absent.CreateInstance(), nullptr);
}

TEST(ComponentTypeValueTest, ServesAsAMapKey) {
    std::unordered_map<UG_ComponentType, int> counts;
    counts[UG_ComponentType::Of<Counter>()] += 1;
    counts[UG_ComponentType::Of<pooltest::Other>()] += 1;
    counts[UG_ComponentType::Of<Counter>()] += 1;
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[UG_ComponentType::Of<Counter>()], 2);
}

TEST(ComponentTypeValueTest, CreateInstanceMakesTheType) {
    auto record = UG_ComponentType::Of<Counter>().CreateInstance();
    ASSERT_NE(record, nullptr);
    EXPECT_NE(dynamic_cast<Counter*>(record.get()), nullptr);
}

TEST(ComponentTypeValueTest, OfRecordGivesTheRunTimeType) {
    Counter counter;
    const UG_IComponent& asInterface = counter;
    EXPECT_EQ(UG_ComponentType::OfRecord(asInterface), UG_ComponentType::Of<Counter>());
}

TEST(ComponentTypeValueTest, RunTimeDescriptorLearnsConstructionOnceTheTypeIsDescribed) {
    pooltest::SeenAtRunTime record;
    UG_ComponentType seen = UG_ComponentType::OfRecord(record);
    EXPECT_EQ(seen.Name(), "pooltest::SeenAtRunTime");
    EXPECT_TRUE(seen.IsConcreteClass());
    EXPECT_TRUE(seen.IsComponent());
    EXPECT_FALSE(seen.CanCreate());
    EXPECT_EQ(seen.CreateInstance(), nullptr);
    EXPECT_EQ(UG_ComponentType::OfRecord(record), seen);

    UG_ComponentType described = UG_ComponentType::Of<pooltest::SeenAtRunTime>();
    EXPECT_EQ(described, seen);
    EXPECT_EQ(std::hash<UG_ComponentType>{}(described), std::hash<UG_ComponentType>{}(seen));
    EXPECT_TRUE(seen.CanCreate());
    EXPECT_NE(seen.CreateInstance(), nullptr);
    EXPECT_TRUE(UG_ComponentType::OfRecord(record).CanCreate());
}

}  // namespace
