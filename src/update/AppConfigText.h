// AppConfigText: reading and writing AppConfig.txt, the description of an installer split
// into pieces, which lies next to the installer's address on the update server.
//
// One piece per line, in the order the pieces are joined: its file name, its MD5 as 32
// hexadecimal digits and its size in bytes (decimal), separated by single blanks. Lines
// end in LF (a CR before it is dropped). A line that does not split into exactly three
// fields at single blanks is ignored, and a size that is not a number reads as 0. The
// installer download (UG_AppDownloadManager) reads it; `brannic-pack split` writes it
// (docs/installer_pieces.md). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct AppPiece {
    std::string name;
    std::string md5;  // lower case
    std::int64_t size = 0;
};

class AppConfigText {
public:
    AppConfigText() = delete;

    // The pieces of `text`. Since every name is joined into a save path in the persistent
    // directory, the description is refused as a whole (engine::FormatError naming `what`,
    // the line and the reason) when a piece's name is not a plain file name the path rule
    // accepts, is `reservedName` (the description's own name), or is listed twice, or
    // when its MD5 is not 32 hexadecimal digits. Text that is not UTF-8 is refused too.
    static std::vector<AppPiece> Parse(std::string_view text, const std::string& what,
                                       const std::string& reservedName);

    // The text for `pieces`, one line each, each ended by LF.
    static std::string Format(const std::vector<AppPiece>& pieces);
};

}  // namespace update
