// Clipboard: the text on the system clipboard, which scripts fill for the player to paste
// elsewhere. The headless engine keeps it in memory for the run (a device build would
// hand it to the platform); it starts empty and survives engine resets, as the system's
// clipboard outlives the application's scenes. Frame thread only.
#pragma once

#include <string>

namespace engine {

class Clipboard {
public:
    Clipboard() = delete;

    static const std::string& Text();
    static void SetText(std::string text);
};

}  // namespace engine
