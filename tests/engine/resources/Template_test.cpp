// Object templates: parsing, instantiation, placement, field values and errors.
#include <gtest/gtest.h>

#include "../core/EngineTestSupport.h"
#include "ResourceTestSupport.h"
#include "TemplateTestSupport.h"
#include "engine/core/Errors.h"
#include "engine/core/Instantiate.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

namespace engine::test {
namespace {

class TemplateTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Probe::Register();
        Marker::Register();
        Resources::Reset();
        Resources::SetRootPath(m_dir.Path());
    }
    void TearDown() override {
        Resources::Reset();
        ComponentRegistry::Unregister("Probe");
        ComponentRegistry::Unregister("Marker");
        EngineTest::TearDown();
    }
    std::shared_ptr<GameObjectTemplate> Write(const std::string& path, const std::string& json) {
        m_dir.Write(path + ".template", json);
        Resources::Refresh();
        return Resources::Load<GameObjectTemplate>(path);
    }
    static int Roots() { return SceneManager::GetActiveScene().RootCount(); }

    TempDir m_dir;
};

constexpr const char* PANEL = R"({"template": 1, "root": {
  "name": "ignored", "layer": 5, "tag": "UI",
  "position": [1, 2, 3], "eulerAngles": [0, 0, 90], "scale": [2, 2, 2],
  "components": [{"type": "Probe", "fields": {
      "count": 7, "speed": 1.5, "label": "root", "flag": true, "offset": [1, 2],
      "tint": "#FF000080", "mode": 2, "names": ["a", "b"],
      "target": {"$ref": "Body/Bar"}, "anchor": {"$ref": ""}, "peer": {"$ref": "Body"},
      "objects": [{"$ref": "Body"}, null], "text": "Texts/hello", "icon": "UI/icon"}}],
  "children": [
    {"name": "Body", "components": [{"type": "Probe", "fields": {"label": "body"}}],
     "children": [{"name": "Bar", "active": false, "components": [{"type": "Probe"}]}]},
    {"name": "Off", "components": [{"type": "Probe", "enabled": false},
                                   {"type": "Marker", "fields": {"id": 3}}]}
  ]}})";

TEST_F(TemplateTest, InstantiateBuildsTheTreeWithFieldsSetBeforeAwake) {
    m_dir.Write("Texts/hello.txt", "hello");
    m_dir.Write("UI/icon.png", MakePng(16, 8));
    auto panel = Write("UI/Panel", PANEL);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Name(), "Panel");

    auto root = Instantiate(panel);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name(), "Panel(Clone)");
    EXPECT_TRUE(root->ActiveInHierarchy());
    EXPECT_EQ(root->Layer(), 5);
    EXPECT_EQ(root->Tag(), "UI");
    Transform* t = root->GetTransform();
    EXPECT_EQ(t->GetParent(), nullptr);
    EXPECT_EQ(t->LocalPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(t->LocalScale(), Vector3(2, 2, 2));
    EXPECT_NEAR(t->LocalEulerAngles().z, 90.0f, 1e-3f);
    ASSERT_EQ(t->ChildCount(), 2);
    EXPECT_EQ(t->GetChild(0)->Name(), "Body");
    EXPECT_EQ(t->GetChild(1)->Name(), "Off");

    auto probe = root->GetComponent<Probe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->count, 7);
    EXPECT_FLOAT_EQ(probe->speed, 1.5f);
    EXPECT_EQ(probe->labelAtAwake, "root");
    EXPECT_TRUE(probe->flag);
    EXPECT_EQ(probe->offset, Vector3(1, 2, 0));
    EXPECT_FLOAT_EQ(probe->tint.r, 1.0f);
    EXPECT_FLOAT_EQ(probe->tint.a, 128.0f / 255.0f);
    EXPECT_EQ(probe->mode, Mode::Auto);
    EXPECT_EQ(probe->names, (std::vector<std::string>{"a", "b"}));
    GameObject* body = t->Find("Body")->GetGameObject();
    GameObject* bar = t->Find("Body/Bar")->GetGameObject();
    EXPECT_EQ(probe->target, bar);
    EXPECT_EQ(probe->anchor, t);
    EXPECT_EQ(probe->peer, body->GetComponent<Probe>());
    EXPECT_EQ(probe->objects, (std::vector<GameObject*>{body, nullptr}));
    ASSERT_NE(probe->text, nullptr);
    EXPECT_EQ(probe->text->Text(), "hello");
    ASSERT_NE(probe->icon, nullptr);
    EXPECT_EQ(probe->icon->Width(), 16);
    EXPECT_EQ(probe->awakeCount, 1);
    EXPECT_EQ(probe->enableCount, 1);

    EXPECT_EQ(body->GetComponent<Probe>()->labelAtAwake, "body");
    EXPECT_FALSE(bar->ActiveSelf());
    EXPECT_EQ(bar->GetComponent<Probe>()->awakeCount, 0);  // inactive: Awake waits
    GameObject* off = t->Find("Off")->GetGameObject();
    auto disabled = off->GetComponent<Probe>();
    EXPECT_FALSE(disabled->Enabled());
    EXPECT_EQ(disabled->awakeCount, 1);
    EXPECT_EQ(disabled->enableCount, 0);
    EXPECT_EQ(off->GetComponent<Marker>()->id, 3);
}

TEST_F(TemplateTest, EveryInstantiationIsAnIndependentCopy) {
    auto tpl = Write("Copy", R"({"template": 1, "root": {"components": [{"type": "Probe",
        "fields": {"count": 1}}], "children": [{"name": "Child"}]}})");
    auto a = Instantiate(tpl);
    auto b = Instantiate(tpl);
    ASSERT_NE(a, b);
    a->GetComponent<Probe>()->count = 5;
    EXPECT_EQ(b->GetComponent<Probe>()->count, 1);
    EXPECT_NE(a->GetTransform()->GetChild(0), b->GetTransform()->GetChild(0));
    EXPECT_EQ(Roots(), 2);
}

TEST_F(TemplateTest, InactiveRootStaysInactiveAndAwakensWhenActivated) {
    auto tpl = Write("Sleeping", R"({"template": 1, "root": {"active": false,
        "components": [{"type": "Probe", "fields": {"label": "late"}}]}})");
    auto go = Instantiate(tpl);
    auto probe = go->GetComponent<Probe>();
    EXPECT_FALSE(go->ActiveSelf());
    EXPECT_EQ(probe->awakeCount, 0);
    go->SetActive(true);
    EXPECT_EQ(probe->awakeCount, 1);
    EXPECT_EQ(probe->labelAtAwake, "late");
}

TEST_F(TemplateTest, PlacementUnderAParentInLocalOrWorldSpace) {
    auto tpl = Write("Placed", R"({"template": 1, "root": {"position": [1, 2, 3]}})");
    auto parent = GameObject::Create("Parent");
    parent->GetTransform()->SetPosition({10, 0, 0});
    parent->GetTransform()->SetLocalScale({2, 2, 2});

    auto local = Instantiate(tpl, parent->GetTransform());
    EXPECT_EQ(local->GetTransform()->GetParent(), parent->GetTransform());
    EXPECT_EQ(local->GetTransform()->LocalPosition(), Vector3(1, 2, 3));
    EXPECT_EQ(local->GetTransform()->Position(), Vector3(12, 4, 6));

    auto world = Instantiate(tpl, parent->GetTransform(), true);
    EXPECT_EQ(world->GetTransform()->GetParent(), parent->GetTransform());
    EXPECT_EQ(world->GetTransform()->Position(), Vector3(1, 2, 3));

    auto at = Instantiate(tpl, Vector3(5, 5, 5), Quaternion::Euler(0, 90, 0));
    EXPECT_EQ(at->GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(at->GetTransform()->Position(), Vector3(5, 5, 5));
    EXPECT_NEAR(at->GetTransform()->EulerAngles().y, 90.0f, 1e-3f);
}

TEST_F(TemplateTest, BadArgumentsAreRefused) {
    auto tpl = Write("Plain", R"({"template": 1, "root": {}})");
    EXPECT_THROW(Instantiate(nullptr), ArgumentNullError);
    auto parent = GameObject::Create("Gone");
    Object::DestroyImmediate(parent.get());
    EXPECT_THROW(Instantiate(tpl, parent->GetTransform()), ArgumentError);
    tpl->Unload();
    EXPECT_THROW(Instantiate(tpl), ArgumentError);
}

struct ErrorCase {
    const char* what;
    const char* json;
    const char* fragment;  // expected in the message
};

TEST_F(TemplateTest, MalformedTemplatesRaiseFormatErrorsNamingPathAndReason) {
    std::string deep = R"({"template": 1, "root": )";
    for (int i = 0; i < GameObjectTemplate::MAX_DEPTH; ++i) {
        deep += R"({"name": "n", "children": [)";
    }
    deep += R"({"name": "last"})";
    for (int i = 0; i < GameObjectTemplate::MAX_DEPTH; ++i) {
        deep += "]}";
    }
    deep += "}";
    const ErrorCase cases[] = {
        {"not JSON", "{\"template\": 1,", "not valid JSON"},
        {"number overflow", R"({"template": 1, "root": {"position": [1e999999, 0]}})",
         "not valid JSON"},
        {"not an object", "[1, 2]", "must be a JSON object"},
        {"no version", R"({"root": {}})", "\"template\" (format version) is missing"},
        {"wrong version", R"({"template": 2, "root": {}})", "format version 1"},
        {"no root", R"({"template": 1})", "\"root\" is missing"},
        {"unknown top member", R"({"template": 1, "root": {}, "x": 1})", "unknown member \"x\""},
        {"child without name", R"({"template": 1, "root": {"children": [{}]}})",
         "needs a \"name\""},
        {"unknown node member", R"({"template": 1, "root": {"colour": 1}})",
         "unknown member \"colour\""},
        {"layer out of range", R"({"template": 1, "root": {"layer": 40}})", "\"layer\""},
        {"active not bool", R"({"template": 1, "root": {"active": 1}})", "\"active\""},
        {"position of one number", R"({"template": 1, "root": {"position": [1]}})",
         "\"position\": expected an array of 2 to 3 numbers"},
        {"rotation twice",
         R"({"template": 1, "root": {"rotation": [0,0,0,1], "eulerAngles": [0,0,0]}})", "not both"},
        {"components not array", R"({"template": 1, "root": {"components": {}}})",
         "\"components\" must be an array"},
        {"component without type", R"({"template": 1, "root": {"components": [{}]}})",
         "needs a \"type\""},
        {"fields not object",
         R"({"template": 1, "root": {"components": [{"type": "Probe", "fields": []}]}})",
         "\"fields\" must be a JSON object"},
        {"enabled not bool",
         R"({"template": 1, "root": {"components": [{"type": "Probe", "enabled": "no"}]}})",
         "\"enabled\""},
        {"too deep", deep.c_str(), "nested deeper than"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "Bad/case" + std::to_string(n++);
        m_dir.Write(path + ".template", c.json);
        Resources::Refresh();
        try {
            Resources::Load<GameObjectTemplate>(path);
            ADD_FAILURE() << "no FormatError";
        } catch (const FormatError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path + ".template: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        }
    }
}

TEST_F(TemplateTest, InstantiationErrorsLeaveNothingInTheScene) {
    const ErrorCase cases[] = {
        {"unknown type", R"({"type": "Nope"})", "unknown component type 'Nope'"},
        {"unknown field", R"({"type": "Probe", "fields": {"colour": 1}})",
         "unknown field 'colour'"},
        {"wrong value type", R"({"type": "Probe", "fields": {"count": "seven"}})",
         "field 'count': expected a whole number"},
        {"fraction for an integer", R"({"type": "Probe", "fields": {"count": 1.5}})",
         "expected a whole number"},
        {"missing reference", R"({"type": "Probe", "fields": {"target": {"$ref": "Nowhere"}}})",
         "no object at 'Nowhere'"},
        {"reference without component",
         R"({"type": "Probe", "fields": {"peer": {"$ref": "Child"}}})",
         "has no component of the referenced type"},
        {"malformed reference", R"({"type": "Probe", "fields": {"target": "Child"}})",
         "expected an object reference"},
        {"setter refuses", R"({"type": "Probe", "fields": {"strict": 1}})",
         "strict refuses every value"},
        {"disabled non-behaviour", R"({"type": "Marker", "enabled": false})",
         "only behaviours can be disabled"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "Fails/case" + std::to_string(n++);
        auto tpl = Write(path, std::string(R"({"template": 1, "root": {"components": [)") + c.json +
                                   R"(], "children": [{"name": "Child"}]}})");
        ASSERT_NE(tpl, nullptr);
        try {
            Instantiate(tpl);
            ADD_FAILURE() << "no FormatError";
        } catch (const FormatError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path + ".template: "), std::string::npos) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        }
        EXPECT_EQ(Roots(), 0);
    }
}

TEST_F(TemplateTest, MissingAssetsLeaveTheFieldEmptyWithAWarning) {
    auto tpl = Write("NoAsset", R"({"template": 1, "root": {"components": [{"type": "Probe",
        "fields": {"icon": "UI/none", "text": null}}]}})");
    ScopedLogCapture log;
    auto go = Instantiate(tpl);
    EXPECT_EQ(go->GetComponent<Probe>()->icon, nullptr);
    EXPECT_EQ(go->GetComponent<Probe>()->text, nullptr);
    EXPECT_TRUE(log.Sink().Contains("Sprite 'UI/none' not found"));
}

}  // namespace
}  // namespace engine::test
