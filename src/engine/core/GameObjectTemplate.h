// GameObjectTemplate: an object template — a tree of scene-object descriptions (names,
// active flags, layers, tags, local placement, components with field values) from
// which `Instantiate` (Instantiate.h) makes live scene objects.
//
// Templates are JSON documents (docs/template_format.md), files ending in ".template"
// in the built-in resources or in asset bundles. `Parse` checks the document's whole
// structure and raises FormatError naming the source and the reason; component type
// names and field names are checked against the ComponentRegistry when a template is
// instantiated (libraries may register their types after a template was loaded), and
// field values are converted then too. A template remembers where it came from, so that
// asset paths in its field values are loaded from the same place.
//
// Frame thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/core/Quaternion.h"
#include "engine/core/Vector.h"

namespace engine {

class GameObjectTemplate : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::Template;
    // Deepest nesting of objects a template may have (the root is depth 1).
    static constexpr int MAX_DEPTH = 128;
    static constexpr int FORMAT_VERSION = 1;

    struct ComponentSpec {
        std::string type;
        std::optional<bool> enabled;  // for behaviours; absent: left as created
        nlohmann::json fields = nlohmann::json::object();  // field name -> value, in order
    };

    struct Node {
        std::string name;
        bool active = true;
        int layer = 0;
        std::string tag = "Untagged";
        Vector3 position;
        Quaternion rotation;
        Vector3 scale{1.0f, 1.0f, 1.0f};
        std::vector<ComponentSpec> components;
        std::vector<Node> children;
    };

    GameObjectTemplate(std::string name, Node root, std::string source, AssetLoader assets);

    // Reads a template document. `name` is the template's name (its file name without
    // extension), `source` names it in error messages (its resource path or bundle
    // entry), `assets` loads the assets its field values name.
    static std::shared_ptr<GameObjectTemplate> Parse(std::string name, std::string_view json,
                                                     std::string source, AssetLoader assets);

    // The root description; its name is the template's name. Empty once unloaded.
    const Node& Root() const { return m_root; }
    const std::string& Source() const { return m_source; }
    const AssetLoader& Assets() const { return m_assets; }

protected:
    void ReleaseData() override;

private:
    Node m_root;
    std::string m_source;
    AssetLoader m_assets;
};

}  // namespace engine
