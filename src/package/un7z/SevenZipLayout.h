// SevenZipLayout: a first look at a 7z archive before the archive library reads it.
//
// libarchive sizes its buffers from the 7z headers as they announce themselves: the size
// of the header (the list of entries) is taken from the start header without a look at
// the file's size, and the size of a compressed header from the header's own stream
// description, so a few hundred bytes can make it ask for tens of gigabytes (a read-ahead
// buffer of a property's announced size). extract7z therefore checks, from the file
// itself and before libarchive sees it, that
//
// - the file starts with the 7z signature and a start header;
// - the header lies inside the file, and takes at most `maxHeaderBytes`;
// - a compressed header ("encoded header") announces at most `maxHeaderBytes` of
//   decompressed header, in every stream of its description.
//
// With that, every size libarchive takes from the header is bounded by the file or by
// `maxHeaderBytes`. Everything else (the entries, the data, the CRCs) is left to
// libarchive. Reads through the file layer; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace package {

// Checks the layout of the 7z archive open at `fd` (`size` bytes, named `name` in
// messages). Answers the empty text, or why the archive cannot be read safely.
std::string CheckSevenZipLayout(int fd, std::int64_t size, const std::string& name,
                                std::int64_t maxHeaderBytes);

}  // namespace package
