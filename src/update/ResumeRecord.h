// ResumeRecord: what the download manager keeps beside a partial download so that it
// resumes only the same file.
//
// UG_DownLoadManager writes the record ("<target>.resume", docs/download_resume.md) before
// the first bytes of a download that may stay partial, and removes it once the file is
// complete. It names the length the server announced and the file's validator: its entity
// tag when the server gave a strong one, else its Last-Modified date when that counts as a
// strong validator (at least a second older than the answer's Date, or an answer without a
// Date, as from a local file). A partial file is resumed only when the server still shows
// the same length and validator, and the ranged request carries the validator as If-Range,
// so that a server whose file changed meanwhile answers with the whole new file instead of
// a part of it. Without a record, or without a validator, a partial file is fetched again.
//
// Frame thread (the download manager); the functions keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class WebRequest;
}

namespace update {

struct ResumeRecord {
    std::int64_t length = 0;
    // Exactly one of the two is set: a strong entity tag with its quotes, or an HTTP date.
    std::string etag;
    std::string lastModified;

    // The value of the If-Range header: the entity tag, else the date.
    const std::string& Validator() const { return etag.empty() ? lastModified : etag; }
    bool operator==(const ResumeRecord& other) const = default;

    // The record's path for the target file `target`.
    static std::string PathFor(const std::string& target) { return target + ".resume"; }

    // The validator of a finished answer's headers for a file of `length` bytes, or nothing
    // when the answer shows none that If-Range may carry (no entity tag, or a weak one, and
    // no Last-Modified date that counts as strong).
    static std::optional<ResumeRecord> FromResponse(const engine::WebRequest& response,
                                                    std::int64_t length);

    // The record in its written form, and back; Parse answers nothing for any text that is
    // not exactly that form (a damaged or foreign file is no record).
    std::string Format() const;
    static std::optional<ResumeRecord> Parse(std::string_view text);

    // The record at `path`, or nothing when there is none, it cannot be read, or it does
    // not parse.
    static std::optional<ResumeRecord> Read(const std::string& path);
    // Writes the record at `path`, replacing what is there; IOError on failure.
    void Write(const std::string& path) const;
    // Removes the record at `path`; a missing one is no failure. False (with `error`) when
    // it exists and cannot be removed.
    static bool Remove(const std::string& path, std::string& error);
};

}  // namespace update
