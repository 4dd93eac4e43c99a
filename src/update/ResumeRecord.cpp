#include "update/ResumeRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "engine/core/Errors.h"
#include "engine/core/File.h"
#include "engine/core/TextUtil.h"
#include "engine/web/WebRequest.h"

namespace update {

namespace {

constexpr std::string_view MAGIC = "brannic-resume 1";
constexpr std::string_view LENGTH = "length ";
constexpr std::string_view ETAG = "etag ";
constexpr std::string_view LAST_MODIFIED = "last-modified ";
// A record is a few short lines; anything longer is not one.
constexpr std::uint64_t MAX_RECORD_BYTES = 4096;

// A value that a header line may carry: not empty, no line break, no control character.
bool IsHeaderValue(std::string_view value) {
    if (value.empty() || engine::TrimAsciiWhitespace(value).size() != value.size()) {
        return false;
    }
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// A strong entity tag: a quoted text without quotes inside (a weak one starts with "W/").
bool IsStrongEntityTag(std::string_view tag) {
    return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' &&
           tag.substr(1, tag.size() - 2).find('"') == std::string_view::npos && IsHeaderValue(tag);
}

// Cuts the next line (without its LF) off the front of `text`; nothing when no LF ends it.
std::optional<std::string_view> NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

}  // namespace

std::optional<ResumeRecord> ResumeRecord::FromResponse(const engine::WebRequest& response,
                                                       std::int64_t length) {
    ResumeRecord record;
    record.length = length;
    if (auto tag = response.GetResponseHeader("ETag"); tag && IsStrongEntityTag(*tag)) {
        record.etag = *tag;
        return record;
    }
    const auto modified = response.GetResponseHeader("Last-Modified");
    if (!modified || !IsHeaderValue(*modified)) {
        return std::nullopt;
    }
    const auto modifiedAt = engine::WebRequest::ParseHttpDate(*modified);
    if (!modifiedAt) {
        return std::nullopt;
    }
    // A date is a strong validator only when the file was not changed within the second
    // the answer was made in: two versions written in one second would share it.
    if (const auto date = response.GetResponseHeader("Date")) {
        const auto answeredAt = engine::WebRequest::ParseHttpDate(*date);
        if (!answeredAt || *answeredAt - *modifiedAt < 1) {
            return std::nullopt;
        }
    }
    record.lastModified = *modified;
    return record;
}

std::string ResumeRecord::Format() const {
    std::string text(MAGIC);
    text += '\n';
    text += LENGTH;
    text += std::to_string(length);
    text += '\n';
    text += etag.empty() ? LAST_MODIFIED : ETAG;
    text += Validator();
    text += '\n';
    return text;
}

std::optional<ResumeRecord> ResumeRecord::Parse(std::string_view text) {
    const auto magic = NextLine(text);
    const auto length = NextLine(text);
    const auto validator = NextLine(text);
    if (!magic || !length || !validator || !text.empty() || *magic != MAGIC ||
        !length->starts_with(LENGTH)) {
        return std::nullopt;
    }
    ResumeRecord record;
    const std::string_view digits = length->substr(LENGTH.size());
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), record.length);
    // Decimal digits as the record is written: no sign, no leading zero.
    if (failure != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
        digits.front() < '1' || digits.front() > '9' || record.length <= 0) {
        return std::nullopt;
    }
    if (validator->starts_with(ETAG)) {
        record.etag = std::string(validator->substr(ETAG.size()));
        if (!IsStrongEntityTag(record.etag)) {
            return std::nullopt;
        }
    } else if (validator->starts_with(LAST_MODIFIED)) {
        record.lastModified = std::string(validator->substr(LAST_MODIFIED.size()));
        if (!IsHeaderValue(record.lastModified)) {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return record;
}

std::optional<ResumeRecord> ResumeRecord::Read(const std::string& path) {
    std::string text;
    try {
        text = engine::ReadWholeFile(path, MAX_RECORD_BYTES);
    } catch (const engine::IOError&) {
        return std::nullopt;
    }
    return Parse(text);
}

void ResumeRecord::Write(const std::string& path) const {
    // Not flushed to disk: after a crash a record that is missing or cut short only makes
    // the next attempt fetch the file again, and a flush per download costs more than that.
    const std::string text = Format();
    engine::UniqueFd fd = engine::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    engine::WriteFully(fd.Get(), text.data(), text.size(), path);
    fd.CloseChecked(path);
}

bool ResumeRecord::Remove(const std::string& path, std::string& error) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) {
        return true;
    }
    error = engine::PosixError("cannot remove " + path, errno).what();
    return false;
}

}  // namespace update
