// TextAsset: the bytes of a text or data file, from the built-in resources or from an
// asset bundle.
//
// `Bytes()` are the file's bytes exactly; `Text()` is the same content read as UTF-8
// text, without a leading UTF-8 byte-order mark. Scripts are read through this class
// (the embedded-script index and the embedded scripts, the scripts inside script
// bundles). The name is the file name without its last extension ("Main.lua.bytes" is
// named "Main.lua").
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"

namespace engine {

class TextAsset : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::Text;

    TextAsset(std::string name, std::vector<std::uint8_t> bytes);
    static std::shared_ptr<TextAsset> Create(std::string name, std::vector<std::uint8_t> bytes);
    static std::shared_ptr<TextAsset> Create(std::string name, std::string_view text);

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    // The content without a leading byte-order mark; a copy.
    std::string Text() const;
    // The same, without copying; valid while this asset lives and is not unloaded.
    std::string_view TextView() const;

protected:
    void ReleaseData() override;

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace engine
