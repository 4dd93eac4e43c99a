#include "engine/native/DesktopAnswers.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/File.h"

namespace engine {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::int64_t MAX_DELAY_FRAMES = 1000000;
constexpr double MAX_DELAY_SECONDS = 1000000.0;
// Object answers are walked recursively (checked, filled, written): their nesting is bounded.
constexpr int MAX_ANSWER_DEPTH = 32;

// Reads one native file; every error names the origin and the place in the document.
class Reader {
public:
    explicit Reader(std::string origin) : m_origin(std::move(origin)) {}

    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw FormatError(m_origin + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    void OnlyMembers(const Json& object, const std::string& where,
                     std::initializer_list<const char*> allowed) const {
        for (const auto& [key, value] : object.items()) {
            bool known = false;
            for (const char* name : allowed) {
                known = known || key == name;
            }
            if (!known) {
                Fail(where, "unknown member \"" + key + "\"");
            }
        }
    }

    std::string Name(const Json& value, const std::string& where) const {
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
            Fail(where, "a name (a non-empty string) expected");
        }
        return value.get<std::string>();
    }

    // Placeholders: "$" followed by 1..9 or by "$".
    void CheckPlaceholders(const std::string& text, const std::string& where) const {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '$') {
                continue;
            }
            if (i + 1 >= text.size() ||
                !(text[i + 1] == '$' || (text[i + 1] >= '1' && text[i + 1] <= '9'))) {
                Fail(where, "a '$' must be followed by 1 to 9 (an argument) or by '$'");
            }
            ++i;
        }
    }

    void CheckObjectPlaceholders(const Json& value, const std::string& where, int depth = 1) const {
        if (value.is_string()) {
            CheckPlaceholders(value.get_ref<const std::string&>(), where);
        } else if (value.is_structured()) {
            if (depth > MAX_ANSWER_DEPTH) {
                Fail(where, "nested deeper than 32 levels");
            }
            for (const auto& [key, item] : value.items()) {
                CheckObjectPlaceholders(item, where + "." + key, depth + 1);
            }
        }
    }

    NativeDelay Delay(const Json& value, const std::string& where) const {
        if (value.is_string()) {
            if (value.get_ref<const std::string&>() != "never") {
                Fail(where, "\"never\" or an object with \"frames\" or \"seconds\" expected");
            }
            return NativeDelay::Never();
        }
        if (!value.is_object() || value.size() != 1) {
            Fail(where,
                 "\"never\" or an object with one member, \"frames\" or \"seconds\", expected");
        }
        OnlyMembers(value, where, {"frames", "seconds"});
        if (value.contains("frames")) {
            const Json& frames = value["frames"];
            if (!frames.is_number_integer() || frames.get<std::int64_t>() < 0 ||
                frames.get<std::int64_t>() > MAX_DELAY_FRAMES) {
                Fail(where + ".frames", "an integer from 0 to 1000000 expected");
            }
            return NativeDelay::Frames(frames.get<std::int64_t>());
        }
        const Json& seconds = value["seconds"];
        if (!seconds.is_number() || !std::isfinite(seconds.get<double>()) ||
            seconds.get<double>() < 0.0 || seconds.get<double>() > MAX_DELAY_SECONDS) {
            Fail(where + ".seconds", "a number from 0 to 1000000 expected");
        }
        return NativeDelay::Seconds(seconds.get<double>());
    }

    // Reads the members of one entry over `answer`.
    void Entry(const Json& value, const std::string& where, NativeAnswer& answer) const {
        if (!value.is_object()) {
            Fail(where, "an object expected");
        }
        OnlyMembers(value, where, {"answer", "object", "method", "delay", "quit"});
        if (value.contains("answer")) {
            const Json& text = value["answer"];
            if (text.is_null()) {
                answer.text.reset();
                answer.isObject = false;
            } else if (text.is_string()) {
                CheckPlaceholders(text.get_ref<const std::string&>(), where + ".answer");
                answer.text = text.get<std::string>();
                answer.isObject = false;
            } else if (text.is_object()) {
                CheckObjectPlaceholders(text, where + ".answer");
                answer.text = text.dump(-1, ' ', false, Json::error_handler_t::replace);
                answer.isObject = true;
            } else {
                Fail(where + ".answer", "a string, an object or null expected");
            }
        }
        if (value.contains("object")) {
            answer.object = Name(value["object"], where + ".object");
        }
        if (value.contains("method")) {
            answer.method = Name(value["method"], where + ".method");
        }
        if (value.contains("delay")) {
            answer.delay = Delay(value["delay"], where + ".delay");
        }
        if (value.contains("quit")) {
            if (!value["quit"].is_boolean()) {
                Fail(where + ".quit", "true or false expected");
            }
            answer.quit = value["quit"].get<bool>();
        }
    }

private:
    std::string m_origin;
};

std::string Substitute(const std::string& text, const std::vector<NativeArg>& args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '$' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == '$') {
            out += '$';
        } else if (next >= '1' && next <= '9') {
            const std::size_t index = static_cast<std::size_t>(next - '1');
            if (index >= args.size()) {
                throw ArgumentError("the answer names argument $" + std::string(1, next) +
                                    " and the call has " + std::to_string(args.size()));
            }
            out += NativeArgText(args[index]);
        } else {
            out += '$';
            out += next;
        }
    }
    return out;
}

void SubstituteStrings(Json& value, const std::vector<NativeArg>& args) {
    if (value.is_string()) {
        value = Substitute(value.get_ref<const std::string&>(), args);
    } else if (value.is_structured()) {
        for (auto& item : value) {
            SubstituteStrings(item, args);
        }
    }
}

}  // namespace

std::string DesktopAnswers::BridgeObject(RuntimePlatform platform) {
    return platform == RuntimePlatform::IPhonePlayer ? "IosPlatform" : "AndroidPlatform";
}

DesktopAnswers DesktopAnswers::Defaults(RuntimePlatform platform) {
    DesktopAnswers set;
    const std::string bridge = BridgeObject(platform);
    NativeAnswer permissions;
    permissions.text = R"({"EventName":"$1"})";
    permissions.isObject = true;
    permissions.object = bridge;
    set.Set("checkPermissions", permissions);

    NativeAnswer channel;
    channel.text = std::string(R"({"EventName":"$1","Result":")") + DEFAULT_CHANNEL + "\"}";
    channel.isObject = true;
    channel.object = bridge;
    set.Set("getChannelNo_Kerno", channel);

    NativeAnswer report;
    report.object = bridge;
    report.delay = NativeDelay::Never();
    set.Set("reportProduct_Kerno", report);

    NativeAnswer exit;
    exit.object = bridge;
    exit.quit = true;
    set.Set("exitGame", exit);
    return set;
}

DesktopAnswers DesktopAnswers::FromFile(const std::string& path, RuntimePlatform platform) {
    return FromText(ReadWholeFile(path, MAX_FILE_BYTES), platform, path);
}

DesktopAnswers DesktopAnswers::FromText(const std::string& json, RuntimePlatform platform,
                                        const std::string& origin) {
    Reader reader(origin);
    Json document;
    try {
        document = Json::parse(json);
    } catch (const Json::exception& error) {  // a syntax error, or a number out of range
        reader.Fail("", std::string("not JSON (") + error.what() + ")");
    }
    if (!document.is_object()) {
        reader.Fail("", "the document must be a JSON object");
    }
    reader.OnlyMembers(document, "", {"answers", "messages"});

    DesktopAnswers set = Defaults(platform);
    const std::string bridge = BridgeObject(platform);
    if (document.contains("answers")) {
        const Json& answers = document["answers"];
        if (!answers.is_object()) {
            reader.Fail("answers", "an object of method names expected");
        }
        for (const auto& [method, entry] : answers.items()) {
            const std::string where = "answers." + method;
            if (method.empty()) {
                reader.Fail("answers", "a method name is empty");
            }
            NativeAnswer answer;
            answer.object = bridge;
            if (const NativeAnswer* builtIn = set.Find(method)) {
                answer = *builtIn;
            }
            reader.Entry(entry, where, answer);
            set.Set(method, std::move(answer));
        }
    }
    if (document.contains("messages")) {
        const Json& messages = document["messages"];
        if (!messages.is_array()) {
            reader.Fail("messages", "an array expected");
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const std::string where = "messages[" + std::to_string(i) + "]";
            NativeAnswer message;
            message.object = bridge;
            reader.Entry(messages[i], where, message);
            if (!message.text) {
                reader.Fail(where, "a message needs an \"answer\"");
            }
            if (message.delay.kind == NativeDelay::Kind::Never) {
                reader.Fail(where + ".delay", "a message is always sent: \"never\" is for answers");
            }
            try {
                (void)Fill(message, {});  // a message answers no call: only "$$" may appear
            } catch (const ArgumentError&) {
                reader.Fail(where + ".answer", "a message answers no call: it has no arguments");
            }
            set.m_messages.push_back(std::move(message));
        }
    }
    return set;
}

const NativeAnswer* DesktopAnswers::Find(const std::string& method) const {
    auto it = m_answers.find(method);
    return it == m_answers.end() ? nullptr : &it->second;
}

void DesktopAnswers::Set(const std::string& method, NativeAnswer answer) {
    m_answers[method] = std::move(answer);
}

std::string DesktopAnswers::Fill(const NativeAnswer& answer, const std::vector<NativeArg>& args) {
    if (!answer.text) {
        return std::string();
    }
    if (!answer.isObject) {
        return Substitute(*answer.text, args);
    }
    Json value = Json::parse(*answer.text);
    SubstituteStrings(value, args);
    // An argument need not be UTF-8: what is not becomes U+FFFD rather than an error.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace engine
