// Logger: the shell's own log, kept beside the engine log so that testers can read it on
// a device.
//
// Each line is "[" + TimeString() + a level prefix ("][DEBUG] ", "][WARNING] ",
// "][ERROR] ") + the message; a message with line breaks stays one kept line. The most
// recent lines stay in memory (at most lineLimit of them while limitFlag is set) and are
// appended to per-level files "debug0.log", "warning0.log" and "error0.log": in the
// persistent data directory, or on a Windows player or editor in the parent directory of
// the application's data directory. Only a Windows build writes debug and warning lines
// to their files; elsewhere those files are just emptied once per run. The debug and
// warning files are emptied at the first Log / LogWarning of a run; the error file is
// never emptied, so it grows across runs. LogError also writes the line to the engine
// log (information level) and refreshes the log console, when one is installed.
//
// The game manager, the Lua host, the script utilities, the thread downloader and the
// script support class write here, and scripts through the Lua class `Logger`.
//
// Threads: everything runs on the frame thread except LogError from the worker that
// decrypts asset bundles in the background. One mutex guards the kept lines, the
// settings, the clean flags and the files (a line is kept and written to its file as one
// step, so lines of two threads never interleave in a file). The console refresh hook
// runs only on the thread that installed it (the frame thread), outside the mutex; a
// LogError from any other thread only writes.
//
// Failures: a file that cannot be emptied, opened or written raises engine::IOError to
// the caller of the log operation, after the line has been kept in memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace VexelCore {

class Logger {
public:
    static constexpr int DEFAULT_LINE_LIMIT = 1000;

    // Write one line at debug, warning or error level.
    static void Log(std::string_view msg);
    static void LogWarning(std::string_view msg);
    static void LogError(std::string_view msg);

    // Number of kept lines.
    static int LineCount();
    // The kept line at `index` (0 = oldest); the empty text at or past the end. A
    // negative index raises engine::ArgumentError.
    static std::string GetLine(int index);
    // The local time now as "HH:MM:SS mmm" (hour 0-23, millisecond), e.g. "09:05:07 042".
    static std::string TimeString();

    // Keeps `msg` as a line, then drops the oldest lines beyond lineLimit while
    // limitFlag is set. `strLevel` is not used.
    static void MemoryLog(std::string_view strLevel, std::string_view msg);
    // Appends `msg` and "\n" to the file of `strLevel`, creating it if needed; off
    // Windows only "error" is written and other levels return at once. `strLevel` must be
    // a plain word (letters, digits, "_"), else engine::ArgumentError.
    static void PersistentLog(std::string_view strLevel, std::string_view msg);
    // True on a Windows player or the Windows editor.
    static bool IsWindows();
    // The file of a level word: the log directory + "/" + strLevel + "0.log". Raises
    // engine::ArgumentError for a level that is not a plain word, and engine::IOError on
    // Windows when the data directory has no parent.
    static std::string GetPathFileName(std::string_view strLevel);

    // The fields. `lines` is handed out and replaced as a whole (a copy); setting it
    // keeps the given lines as they are, and the limit applies at the next line.
    static std::vector<std::string> Lines();
    static void SetLines(std::vector<std::string> lines);
    static int LineLimit();
    // A negative limit raises engine::ArgumentError.
    static void SetLineLimit(int lineLimit);
    static bool LimitFlag();
    static void SetLimitFlag(bool limitFlag);
    // Whether the debug / warning file has been emptied in this run.
    static bool CleanDebugLog();
    static void SetCleanDebugLog(bool cleanDebugLog);
    static bool CleanWarningLog();
    static void SetCleanWarningLog(bool cleanWarningLog);

    // Installs the console refresh that LogError runs (an empty function removes it).
    // Call on the frame thread: the hook runs only on the thread that installed it.
    static void SetErrorRefreshHook(std::function<void()> hook);

    // Tests: back to the state of a fresh run (no lines, default limit and flag, clean
    // flags false, no refresh hook). Files are left as they are.
    static void ResetForTesting();

    Logger() = delete;
};

}  // namespace VexelCore
