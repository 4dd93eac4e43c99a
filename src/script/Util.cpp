#include "script/Util.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "boot/framework/AppFacade.h"
#include "diag/Logger.h"
#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Resources.h"
#include "engine/core/TextUtil.h"
#include "script/LuaManager.h"
#include "update/UG_Tools.h"

namespace {

// Text files scripts read whole; anything larger is not a text file for a script.
constexpr std::uint64_t MAX_TEXT_FILE_BYTES = 256 * 1024 * 1024;

// Ties-to-even rounding of a number, range-checked for the target type.
template <typename T>
T RoundToInteger(double d, const char* typeName) {
    double r = std::nearbyint(d);
    if (!(r >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
          r <= static_cast<double>(std::numeric_limits<T>::max()))) {
        throw engine::ArgumentError(std::string("Value was either too large or too small for an ") +
                                    typeName + ".");
    }
    return static_cast<T>(r);
}

template <typename T>
T ParseInteger(const std::string& text, const char* typeName) {
    std::string s(engine::TrimAsciiWhitespace(text));
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size()) {
        throw engine::FormatError("Input string was not in a correct format.");
    }
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') {
            throw engine::FormatError("Input string was not in a correct format.");
        }
    }
    errno = 0;
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE || v < static_cast<long long>(std::numeric_limits<T>::lowest()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max())) {
        throw engine::ArgumentError(std::string("Value was either too large or too small for an ") +
                                    typeName + ".");
    }
    return static_cast<T>(v);
}

template <typename T>
T ConvertInteger(const lua::Any& o, const char* typeName) {
    if (o.IsNil()) {
        return 0;
    }
    if (o.IsBool()) {
        return o.AsBool() ? 1 : 0;
    }
    if (o.IsNumber()) {
        return RoundToInteger<T>(o.AsNumber(), typeName);
    }
    if (o.IsString()) {
        return ParseInteger<T>(o.AsString(), typeName);
    }
    throw engine::TypeMismatchError("Unable to convert the value to an " + std::string(typeName));
}

engine::GameObject* FindUnder(engine::Transform* t, const std::string& subnode) {
    if (t == nullptr || !t->IsAlive()) {
        return nullptr;
    }
    engine::Transform* found = t->Find(subnode);
    return found ? found->GetGameObject() : nullptr;
}

}  // namespace

int Util::Int(const lua::Any& o) {
    return ConvertInteger<std::int32_t>(o, "Int32");
}

std::int64_t Util::Long(const lua::Any& o) {
    return ConvertInteger<std::int64_t>(o, "Int64");
}

float Util::Float(const lua::Any& o) {
    double value = 0.0;
    if (o.IsNumber()) {
        value = o.AsNumber();
    } else if (o.IsBool()) {
        value = o.AsBool() ? 1.0 : 0.0;
    } else if (o.IsString()) {
        std::string s(engine::TrimAsciiWhitespace(o.AsString()));
        char* end = nullptr;
        value = std::strtod(s.c_str(), &end);
        if (s.empty() || end != s.c_str() + s.size()) {
            throw engine::FormatError("Input string was not in a correct format.");
        }
    } else if (!o.IsNil()) {
        throw engine::TypeMismatchError("Unable to convert the value to a Single");
    }
    double single = static_cast<double>(static_cast<float>(value));
    return static_cast<float>(std::nearbyint(single * 100.0) / 100.0);
}

int Util::Random(int min, int max) {
    return engine::Random::Range(min, max);
}
float Util::Random(float min, float max) {
    return engine::Random::Range(min, max);
}

std::string Util::Uid(const std::string& uid) {
    auto pos = uid.rfind('_');
    return pos == std::string::npos ? uid : uid.substr(pos + 1);
}

std::int64_t Util::GetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

engine::GameObject* Util::Child(engine::GameObject* go, const std::string& subnode) {
    return engine::Object::IsValid(go) ? FindUnder(go->GetTransform(), subnode) : nullptr;
}

engine::GameObject* Util::Child(engine::Transform* go, const std::string& subnode) {
    return FindUnder(go, subnode);
}

engine::GameObject* Util::Peer(engine::GameObject* go, const std::string& subnode) {
    return engine::Object::IsValid(go) ? Peer(go->GetTransform(), subnode) : nullptr;
}

engine::GameObject* Util::Peer(engine::Transform* go, const std::string& subnode) {
    if (!engine::Object::IsValid(go)) {
        return nullptr;
    }
    return FindUnder(go->GetParent(), subnode);
}

std::string Util::md5(const std::string& source) {
    return UG_Tools::GetMD5Hash(std::vector<std::uint8_t>(source.begin(), source.end()));
}

std::string Util::md5file(const std::string& file) {
    try {
        return UG_Tools::GetMD5Hash(file);
    } catch (const std::exception& e) {
        throw engine::IOError(std::string("md5file() fail, error:") + e.what());
    }
}

void Util::ClearChild(engine::GameObject* go) {
    if (!engine::Object::IsValid(go)) {
        return;
    }
    auto children = go->GetTransform()->Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Object::Destroy((*it)->GetGameObject());
    }
}

void Util::ClearMemory() {
    engine::Resources::UnloadUnusedAssets();
    if (auto manager = AppFacade::Instance().GetManager<LuaManager>("LuaManager")) {
        if (!manager->IsClose()) {
            manager->LuaGC();
        }
    }
}

std::string Util::GetRelativePath() {
    using engine::Application;
    if (Application::IsEditor()) {
        std::string cwd = std::filesystem::current_path().string();
        for (char& c : cwd) {
            if (c == '\\') {
                c = '/';
            }
        }
        return "file://" + cwd + "/Assets/StreamingAssets/";
    }
    if (Application::IsMobilePlatform()) {
        return "file:///" + DataPath();
    }
    return "file://" + Application::StreamingAssetsPath() + "/";
}

std::string Util::GetFileText(const std::string& path) {
    return engine::ReadWholeFile(path, MAX_TEXT_FILE_BYTES);
}

std::string Util::AppContentPath() {
    using engine::Application;
    switch (Application::Platform()) {
        case engine::RuntimePlatform::IPhonePlayer:
            return Application::DataPath() + "/Raw/";
        case engine::RuntimePlatform::Android:
            return "jar:file://" + Application::DataPath() + "!/assets/";
        default:
            return Application::DataPath() + "/StreamingAssets/";
    }
}

void Util::Log(const std::string& str) {
    engine::Log::Info(str);
    VexelCore::Logger::Log(str);
}

void Util::LogWarning(const std::string& str) {
    engine::Log::Warning(str);
    VexelCore::Logger::LogWarning(str);
}

void Util::LogError(const std::string& str) {
    engine::Log::Error(str);
    VexelCore::Logger::LogError(str);
}

std::vector<std::vector<std::string>> Util::ReadAssetTxtFile(const std::string& path, int column) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        engine::Log::Info("ReadAssetTxtFile 没有找到文件:" + path);
        return {};
    }
    if (column < 0) {
        throw engine::ArgumentError("column must not be negative");
    }
    std::string text = GetFileText(path);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        pieces.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    std::size_t blank = 0;
    for (const auto& p : pieces) {
        blank += (p.empty() || p == "\r") ? 1 : 0;
    }
    std::vector<std::vector<std::string>> table(
        pieces.size() - blank, std::vector<std::string>(static_cast<std::size_t>(column)));
    std::size_t row = 0;
    for (const auto& p : pieces) {
        if (p.empty() || p == "\r") {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t s = 0;
        while (true) {
            std::size_t colon = p.find(':', s);
            fields.push_back(
                p.substr(s, colon == std::string::npos ? std::string::npos : colon - s));
            if (colon == std::string::npos) {
                break;
            }
            s = colon + 1;
        }
        if (static_cast<int>(fields.size()) != column) {
            continue;
        }
        std::string& last = fields.back();
        last.erase(std::remove(last.begin(), last.end(), '\r'), last.end());
        table[row++] = std::move(fields);
    }
    return table;
}

std::optional<std::vector<lua::Any>> Util::CallMethod(const std::string& module,
                                                      const std::string& func,
                                                      const std::vector<lua::Any>& args) {
    LuaManager* manager = LuaManager::Find();
    if (manager == nullptr || manager->IsClose()) {
        return std::nullopt;
    }
    return manager->CallMethod(module, func, args);
}

std::string Util::DataPath() {
    return engine::Application::PersistentDataPath() + "/brannic/";
}

bool Util::NetAvailable() {
    return engine::Application::InternetReachability() != engine::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
    return engine::Application::InternetReachability() ==
           engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}
