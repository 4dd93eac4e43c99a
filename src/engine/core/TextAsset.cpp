#include "engine/core/TextAsset.h"

namespace engine {

TextAsset::TextAsset(std::string name, std::vector<std::uint8_t> bytes)
    : Asset(std::move(name)), m_bytes(std::move(bytes)) {}

std::shared_ptr<TextAsset> TextAsset::Create(std::string name, std::vector<std::uint8_t> bytes) {
    return std::make_shared<TextAsset>(std::move(name), std::move(bytes));
}

std::shared_ptr<TextAsset> TextAsset::Create(std::string name, std::string_view text) {
    return Create(std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string_view TextAsset::TextView() const {
    std::string_view all(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
    if (all.size() >= 3 && all.substr(0, 3) == "\xEF\xBB\xBF") {
        all.remove_prefix(3);
    }
    return all;
}

std::string TextAsset::Text() const {
    return std::string(TextView());
}

void TextAsset::ReleaseData() {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}

}  // namespace engine
