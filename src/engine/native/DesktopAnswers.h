// DesktopAnswers: what the desktop's native side answers, per method name, when the shell
// calls it — the part of a phone that the headless host plays. DesktopNative looks a call
// up here by its method name and, when an entry says so, sends the entry's answer as a
// native message to a scene object after a delay (in frames or seconds), or asks the
// engine to quit. An entry can also be "never": the call is only recorded. Besides the
// answers, the set holds messages that the native side sends on its own, once, after a
// delay from the moment the set is installed.
//
// The built-in set (Defaults) is what a phone running the game would answer: the
// permission request and the channel request are answered at once, the progress
// reports are recorded, "exitGame" quits. A JSON file (docs/native_file.md) changes
// entries of the built-in set or adds others; a file that does not read or that breaks
// a rule is refused as a whole with a FormatError naming the file and the place.
//
// A plain value; DesktopNative keeps its own copy. Any thread may build one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/native/NativeSide.h"

namespace engine {

struct NativeDelay {
    enum class Kind { Frames, Seconds, Never };
    Kind kind = Kind::Frames;
    std::int64_t frames = 0;  // Kind::Frames: 0 sends at once
    double seconds = 0.0;     // Kind::Seconds: unscaled frame time

    static NativeDelay Frames(std::int64_t n) { return {Kind::Frames, n, 0.0}; }
    static NativeDelay Seconds(double s) { return {Kind::Seconds, 0, s}; }
    static NativeDelay Never() { return {Kind::Never, 0, 0.0}; }
};

// One answer: what is sent, to whom, and when.
struct NativeAnswer {
    // The message text; "$1" ... "$9" stand for the call's arguments (as NativeArgText
    // gives them) and "$$" for "$". Absent: nothing is sent.
    std::optional<std::string> text;
    // Whether `text` is a JSON object whose string values hold the placeholders (the
    // filled values stay JSON strings), rather than plain text filled as it stands.
    bool isObject = false;
    std::string object;  // the receiving scene object
    std::string method = "CallPureKernoFunc";
    NativeDelay delay;
    bool quit = false;  // ask the engine to quit when the answer is due
};

class DesktopAnswers {
public:
    // The channel that the built-in answer to "getChannelNo_Kerno" reports.
    static constexpr const char* DEFAULT_CHANNEL = "desktop";
    // The largest native file read, in bytes.
    static constexpr std::uint64_t MAX_FILE_BYTES = 1 << 20;

    // No entries: every call is only recorded.
    DesktopAnswers() = default;

    // The built-in set of a desktop playing `platform`; answers go to the platform's
    // bridge object ("IosPlatform" on iOS, "AndroidPlatform" otherwise).
    static DesktopAnswers Defaults(RuntimePlatform platform);
    // The built-in set with the entries of a native file over it. Raises IOError when
    // the file cannot be read and FormatError when its content breaks a rule.
    static DesktopAnswers FromFile(const std::string& path, RuntimePlatform platform);
    // The same for a text in memory; `origin` names it in errors.
    static DesktopAnswers FromText(const std::string& json, RuntimePlatform platform,
                                   const std::string& origin);

    // The bridge object that answers go to when an entry names none.
    static std::string BridgeObject(RuntimePlatform platform);

    // The entry of `method`, or null.
    const NativeAnswer* Find(const std::string& method) const;
    const std::map<std::string, NativeAnswer>& Answers() const { return m_answers; }
    // The messages sent without a call, in the order given.
    const std::vector<NativeAnswer>& Messages() const { return m_messages; }

    // Sets the entry of `method`.
    void Set(const std::string& method, NativeAnswer answer);

    // The text of `answer` for a call with `args`. Raises ArgumentError when a
    // placeholder names an argument the call does not have.
    static std::string Fill(const NativeAnswer& answer, const std::vector<NativeArg>& args);

private:
    std::map<std::string, NativeAnswer> m_answers;
    std::vector<NativeAnswer> m_messages;
};

}  // namespace engine
