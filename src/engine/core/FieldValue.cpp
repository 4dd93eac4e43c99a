#include "engine/core/FieldValue.h"

#include <cmath>

#include "engine/core/Log.h"

namespace engine {

double FieldValue::Number() const {
    if (!m_json.is_number()) {
        Fail("expected a number");
    }
    return m_json.get<double>();
}

float FieldValue::Float() const {
    const double d = Number();
    if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max()))) {
        Fail("number out of range");
    }
    return static_cast<float>(d);
}

std::int64_t FieldValue::Integer(std::int64_t lo, std::uint64_t hi) const {
    if (m_json.is_number_unsigned()) {
        auto v = m_json.get<std::uint64_t>();
        if (v > hi) {
            Fail("number out of range");
        }
        return static_cast<std::int64_t>(v);
    }
    if (m_json.is_number_integer()) {
        auto v = m_json.get<std::int64_t>();
        if (v < lo || (v >= 0 && static_cast<std::uint64_t>(v) > hi)) {
            Fail("number out of range");
        }
        return v;
    }
    if (m_json.is_number_float()) {
        double d = m_json.get<double>();
        if (std::trunc(d) != d || d < static_cast<double>(lo) || d > static_cast<double>(hi) ||
            std::fabs(d) > 9.0e15) {
            Fail("expected a whole number");
        }
        return static_cast<std::int64_t>(d);
    }
    Fail("expected a whole number");
}

std::vector<float> FieldValue::Floats(std::size_t minCount, std::size_t maxCount) const {
    const std::string expected =
        minCount == maxCount ? "expected an array of " + std::to_string(minCount) + " numbers"
                             : "expected an array of " + std::to_string(minCount) + " to " +
                                   std::to_string(maxCount) + " numbers";
    if (!m_json.is_array() || m_json.size() < minCount || m_json.size() > maxCount) {
        Fail(expected);
    }
    std::vector<float> out;
    out.reserve(m_json.size());
    for (const auto& item : m_json) {
        if (!item.is_number()) {
            Fail(expected);
        }
        out.push_back(FieldValue(item).Float());
    }
    return out;
}

Color FieldValue::ColorValue() const {
    if (m_json.is_string()) {
        const std::string& s = m_json.get_ref<const std::string&>();
        if ((s.size() != 7 && s.size() != 9) || s[0] != '#') {
            Fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        }
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (std::size_t i = 0; i * 2 + 1 < s.size(); ++i) {
            unsigned value = 0;
            for (std::size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
                char ch = s[k];
                unsigned digit = 0;
                if (ch >= '0' && ch <= '9') {
                    digit = static_cast<unsigned>(ch - '0');
                } else if (ch >= 'a' && ch <= 'f') {
                    digit = static_cast<unsigned>(ch - 'a' + 10);
                } else if (ch >= 'A' && ch <= 'F') {
                    digit = static_cast<unsigned>(ch - 'A' + 10);
                } else {
                    Fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
                }
                value = value * 16 + digit;
            }
            c[i] = static_cast<float>(value) / 255.0f;
        }
        return Color{c[0], c[1], c[2], c[3]};
    }
    auto f = Floats(3, 4);
    return Color{f[0], f[1], f[2], f.size() > 3 ? f[3] : 1.0f};
}

GameObject* FieldValue::ReferencedObject() const {
    if (m_json.is_null()) {
        return nullptr;
    }
    if (!m_json.is_object() || m_json.size() != 1 || !m_json.contains("$ref") ||
        !m_json["$ref"].is_string()) {
        Fail("expected an object reference {\"$ref\": \"path\"} or null");
    }
    const std::string& path = m_json["$ref"].get_ref<const std::string&>();
    if (m_objects == nullptr || !*m_objects) {
        Fail("object references cannot be resolved here");
    }
    GameObject* go = (*m_objects)(path);
    if (go == nullptr) {
        Fail("no object at '" + path + "' in the template");
    }
    return go;
}

std::shared_ptr<Object> FieldValue::LoadAsset(AssetKind kind) const {
    if (m_json.is_null()) {
        return nullptr;
    }
    if (!m_json.is_string()) {
        Fail(std::string("expected the path of a ") + Asset::KindName(kind) + " or null");
    }
    if (m_assets == nullptr || !*m_assets) {
        Fail("assets cannot be loaded here");
    }
    const std::string& path = m_json.get_ref<const std::string&>();
    auto asset = (*m_assets)(path, kind);
    if (!asset) {
        Log::WarningFormat("{0} '{1}' not found; the field is left empty", Asset::KindName(kind),
                           path);
    }
    return asset;
}

}  // namespace engine
