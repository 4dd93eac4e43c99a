#include "engine/core/Clipboard.h"

namespace engine {

namespace {
std::string& Buffer() {
    static std::string text;
    return text;
}
}  // namespace

const std::string& Clipboard::Text() {
    return Buffer();
}

void Clipboard::SetText(std::string text) {
    Buffer() = std::move(text);
}

}  // namespace engine
