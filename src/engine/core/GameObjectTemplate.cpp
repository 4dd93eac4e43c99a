#include "engine/core/GameObjectTemplate.h"

#include "engine/core/Errors.h"
#include "engine/core/FieldValue.h"

namespace engine {

namespace {

class Parser {
public:
    explicit Parser(const std::string& source) : m_source(source) {}

    [[noreturn]] void Fail(const std::string& where, const std::string& reason) const {
        throw FormatError(m_source + ": " + (where.empty() ? "" : where + ": ") + reason);
    }

    GameObjectTemplate::Node ReadNode(const nlohmann::json& j, const std::string& where, int depth,
                                      const std::string* defaultName) const {
        if (depth > GameObjectTemplate::MAX_DEPTH) {
            Fail(where, "objects are nested deeper than " +
                            std::to_string(GameObjectTemplate::MAX_DEPTH) + " levels");
        }
        if (!j.is_object()) {
            Fail(where, "an object description must be a JSON object");
        }
        GameObjectTemplate::Node node;
        if (auto it = j.find("name"); it != j.end()) {
            if (!it->is_string()) {
                Fail(where, "\"name\" must be a string");
            }
            node.name = it->get<std::string>();
        } else if (defaultName != nullptr) {
            node.name = *defaultName;
        } else {
            Fail(where, "a child object needs a \"name\"");
        }
        const std::string here =
            where.empty() ? "object '" + node.name + "'" : where + "/" + node.name;
        bool haveRotation = false;
        for (const auto& [key, value] : j.items()) {
            if (key == "name") {
                continue;
            }
            if (key == "active") {
                if (!value.is_boolean()) {
                    Fail(here, "\"active\" must be true or false");
                }
                node.active = value.get<bool>();
            } else if (key == "layer") {
                if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                    value.get<std::int64_t>() > 31) {
                    Fail(here, "\"layer\" must be a whole number from 0 to 31");
                }
                node.layer = value.get<int>();
            } else if (key == "tag") {
                if (!value.is_string()) {
                    Fail(here, "\"tag\" must be a string");
                }
                node.tag = value.get<std::string>();
            } else if (key == "position") {
                node.position = Convert<Vector3>(value, here, key);
            } else if (key == "rotation" || key == "eulerAngles") {
                if (haveRotation) {
                    Fail(here, "give either \"rotation\" or \"eulerAngles\", not both");
                }
                haveRotation = true;
                node.rotation = key == "rotation"
                                    ? Convert<Quaternion>(value, here, key)
                                    : Quaternion::Euler(Convert<Vector3>(value, here, key));
            } else if (key == "scale") {
                node.scale = Convert<Vector3>(value, here, key);
            } else if (key == "components") {
                if (!value.is_array()) {
                    Fail(here, "\"components\" must be an array");
                }
                for (std::size_t i = 0; i < value.size(); ++i) {
                    node.components.push_back(
                        ReadComponent(value[i], here + ", component " + std::to_string(i)));
                }
            } else if (key == "children") {
                if (!value.is_array()) {
                    Fail(here, "\"children\" must be an array");
                }
                for (const auto& child : value) {
                    node.children.push_back(ReadNode(child, here, depth + 1, nullptr));
                }
            } else {
                Fail(here, "unknown member \"" + key + "\"");
            }
        }
        return node;
    }

private:
    template <typename T>
    T Convert(const nlohmann::json& value, const std::string& where, const std::string& key) const {
        try {
            return FieldValue(value).Get<T>();
        } catch (const FormatError& e) {
            Fail(where, "\"" + key + "\": " + e.what());
        }
    }

    GameObjectTemplate::ComponentSpec ReadComponent(const nlohmann::json& j,
                                                    const std::string& where) const {
        if (!j.is_object()) {
            Fail(where, "a component description must be a JSON object");
        }
        GameObjectTemplate::ComponentSpec spec;
        bool haveType = false;
        for (const auto& [key, value] : j.items()) {
            if (key == "type") {
                if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
                    Fail(where, "\"type\" must be a non-empty string");
                }
                spec.type = value.get<std::string>();
                haveType = true;
            } else if (key == "enabled") {
                if (!value.is_boolean()) {
                    Fail(where, "\"enabled\" must be true or false");
                }
                spec.enabled = value.get<bool>();
            } else if (key == "fields") {
                if (!value.is_object()) {
                    Fail(where, "\"fields\" must be a JSON object");
                }
                spec.fields = value;
            } else {
                Fail(where, "unknown member \"" + key + "\"");
            }
        }
        if (!haveType) {
            Fail(where, "a component needs a \"type\"");
        }
        return spec;
    }

    const std::string& m_source;
};

}  // namespace

GameObjectTemplate::GameObjectTemplate(std::string name, Node root, std::string source,
                                       AssetLoader assets)
    : Asset(std::move(name)),
      m_root(std::move(root)),
      m_source(std::move(source)),
      m_assets(std::move(assets)) {
    m_root.name = Name();
}

std::shared_ptr<GameObjectTemplate> GameObjectTemplate::Parse(std::string name,
                                                              std::string_view json,
                                                              std::string source,
                                                              AssetLoader assets) {
    Parser parser(source);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception& e) {
        parser.Fail("", std::string("not valid JSON (") + e.what() + ")");
    }
    if (!doc.is_object()) {
        parser.Fail("", "a template must be a JSON object");
    }
    const nlohmann::json* root = nullptr;
    bool haveVersion = false;
    for (const auto& [key, value] : doc.items()) {
        if (key == "template") {
            if (!value.is_number_integer() || value.get<std::int64_t>() != FORMAT_VERSION) {
                parser.Fail("", "\"template\" must be the format version 1");
            }
            haveVersion = true;
        } else if (key == "root") {
            root = &value;
        } else {
            parser.Fail("", "unknown member \"" + key + "\"");
        }
    }
    if (!haveVersion) {
        parser.Fail("", "the member \"template\" (format version) is missing");
    }
    if (root == nullptr) {
        parser.Fail("", "the member \"root\" is missing");
    }
    Node node = parser.ReadNode(*root, "", 1, &name);
    return std::make_shared<GameObjectTemplate>(std::move(name), std::move(node), std::move(source),
                                                std::move(assets));
}

void GameObjectTemplate::ReleaseData() {
    m_root = Node{};
}

}  // namespace engine
