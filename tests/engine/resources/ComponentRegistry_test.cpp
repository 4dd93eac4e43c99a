// The component field table and the conversions of field values.
#include "engine/core/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <functional>

#include "../core/EngineTestSupport.h"
#include "TemplateTestSupport.h"

namespace engine::test {
namespace {

class ComponentRegistryTest : public EngineTest {
protected:
    void TearDown() override {
        ComponentRegistry::Unregister("Probe");
        ComponentRegistry::Unregister("Marker");
        EngineTest::TearDown();
    }
};

TEST_F(ComponentRegistryTest, RegisteredTypesAreCreatedByNameWithTheirFieldTable) {
    Probe::Register();
    Marker::Register();
    const auto* entry = ComponentRegistry::Find("Probe");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Name(), "Probe");
    EXPECT_NE(entry->FindField("count"), nullptr);
    EXPECT_EQ(entry->FindField("nothing"), nullptr);
    auto fields = entry->FieldNames();
    EXPECT_TRUE(std::is_sorted(fields.begin(), fields.end()));
    EXPECT_EQ(fields.size(), 15U);

    auto go = GameObject::Create("Holder");
    auto component = entry->Create(*go);
    ASSERT_NE(std::dynamic_pointer_cast<Probe>(component), nullptr);
    EXPECT_EQ(go->GetComponent<Probe>(), component);
    EXPECT_EQ(std::dynamic_pointer_cast<Probe>(component)->awakeCount, 1);

    nlohmann::json seven = 7;
    (*entry->FindField("count"))(*component, FieldValue(seven));
    EXPECT_EQ(go->GetComponent<Probe>()->count, 7);

    // A setter given a component of another type refuses it.
    auto marker = ComponentRegistry::Find("Marker")->Create(*go);
    EXPECT_THROW((*entry->FindField("count"))(*marker, FieldValue(seven)), TypeMismatchError);

    auto names = ComponentRegistry::Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Marker"), names.end());
    EXPECT_TRUE(ComponentRegistry::Unregister("Marker"));
    EXPECT_FALSE(ComponentRegistry::Unregister("Marker"));
    EXPECT_EQ(ComponentRegistry::Find("Marker"), nullptr);
}

TEST_F(ComponentRegistryTest, RegisteringANameAgainReplacesTheEntry) {
    Probe::Register();
    ComponentRegistry::Register<Marker>("Probe");
    const auto* entry = ComponentRegistry::Find("Probe");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->FieldNames().empty());
    auto go = GameObject::Create("Holder");
    EXPECT_NE(std::dynamic_pointer_cast<Marker>(entry->Create(*go)), nullptr);
    EXPECT_THROW(ComponentRegistry::Register("",
                                             [](GameObject& g) -> std::shared_ptr<Component> {
                                                 return g.AddComponent<Marker>();
                                             }),
                 ArgumentError);
    EXPECT_THROW(ComponentRegistry::Register("Empty", nullptr), ArgumentNullError);
}

struct ConversionCase {
    const char* json;
    std::function<void(const FieldValue&)> check;  // throws FormatError when refused
    bool ok;
};

template <typename T>
std::function<void(const FieldValue&)> Expect(T expected) {
    return [expected](const FieldValue& v) { EXPECT_EQ(v.Get<T>(), expected); };
}
template <typename T>
std::function<void(const FieldValue&)> Refuse() {
    return [](const FieldValue& v) { (void)v.Get<T>(); };
}

TEST(FieldValueTest, ConversionsAcceptTheirFormsAndRefuseOthers) {
    const ConversionCase cases[] = {
        {"true", Expect(true), true},
        {"1", Refuse<bool>(), false},
        {"7", Expect(7), true},
        {"7.0", Expect(7), true},
        {"7.5", Refuse<int>(), false},
        {"3000000000", Refuse<int>(), false},
        {"3000000000", Expect<std::int64_t>(3000000000LL), true},
        {"-1", Refuse<unsigned>(), false},
        {"\"7\"", Refuse<int>(), false},
        {"2", Expect(Mode::Auto), true},
        {"1", Expect(1.0f), true},
        {"0.25", Expect(0.25), true},
        {"null", Refuse<float>(), false},
        {"1e300", Refuse<float>(), false},
        {"1e300", Expect(1e300), true},
        {"[1e300, 0]", Refuse<Vector2>(), false},
        {"\"text\"", Expect(std::string("text")), true},
        {"5", Refuse<std::string>(), false},
        {"[1, 2]", Expect(Vector2(1, 2)), true},
        {"[1, 2]", Expect(Vector3(1, 2, 0)), true},
        {"[1, 2, 3, 4]", Refuse<Vector3>(), false},
        {"[1, \"a\", 3]", Refuse<Vector3>(), false},
        {"[0, 0, 0, 1]", Expect(Quaternion::Identity()), true},
        {"[1, 2, 3]", Refuse<Quaternion>(), false},
        {"[\"a\", \"b\"]", Expect(std::vector<std::string>{"a", "b"}), true},
        {"[1, \"x\"]", Refuse<std::vector<int>>(), false},
        {"{}", Refuse<std::vector<int>>(), false},
        {"null", Expect<GameObject*>(nullptr), true},
        {"{\"$ref\": \"a\"}", Refuse<GameObject*>(), false},  // nothing to resolve with
        {"null", Expect<std::shared_ptr<TextAsset>>(nullptr), true},
        {"\"a/b\"", Refuse<std::shared_ptr<TextAsset>>(), false},  // nothing to load with
        {"\"#GG0000\"", Refuse<Color>(), false},
        {"\"#FF00\"", Refuse<Color>(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const nlohmann::json json = nlohmann::json::parse(c.json);
        if (c.ok) {
            EXPECT_NO_THROW(c.check(FieldValue(json)));
        } else {
            EXPECT_THROW(c.check(FieldValue(json)), FormatError);
        }
    }
}

TEST(FieldValueTest, ColoursComeFromHexTextOrArrays) {
    const nlohmann::json hex = "#3366CC";
    Color c = FieldValue(hex).Get<Color>();
    EXPECT_FLOAT_EQ(c.r, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(c.g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 0xCC / 255.0f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
    const nlohmann::json array = {0.5, 0.25, 0.0};
    c = FieldValue(array).Get<Color>();
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.a, 1.0f);
}

}  // namespace
}  // namespace engine::test
