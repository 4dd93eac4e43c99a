#include "engine/core/AudioClip.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/core/Coding.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"

namespace engine {

namespace {

bool TagAt(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (b[at + i] != static_cast<std::uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

struct ClipFacts {
    double length = 0.0;
    int channels = 0;
    int frequency = 0;
    bool lengthKnown = false;
};

// Longer clips are taken for broken data.
constexpr double MAX_LENGTH_SECONDS = 1e9;

[[noreturn]] void Fail(std::string_view source, std::string_view reason) {
    throw FormatError(std::string(source) + ": " + std::string(reason));
}

ClipFacts ReadWav(std::span<const std::uint8_t> head, std::uint64_t totalSize,
                  std::string_view source) {
    if (head.size() < 12 || !TagAt(head, 0, "RIFF") || !TagAt(head, 8, "WAVE")) {
        Fail(source, "not a RIFF/WAVE file");
    }
    std::optional<std::uint64_t> dataSize;
    bool haveFormat = false;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t blockAlign = 0;
    std::uint64_t pos = 12;
    while (pos + 8 <= head.size() && !(haveFormat && dataSize)) {
        const auto at = static_cast<std::size_t>(pos);
        const std::uint64_t size = DecodeFixed32(head.data() + at + 4);
        const std::uint64_t body = pos + 8;
        if (TagAt(head, at, "fmt ")) {
            if (size < 16 || body + 16 > head.size()) {
                Fail(source, "truncated \"fmt \" chunk");
            }
            const auto b = static_cast<std::size_t>(body);
            channels = DecodeFixed16(head.data() + b + 2);
            rate = DecodeFixed32(head.data() + b + 4);
            blockAlign = DecodeFixed16(head.data() + b + 12);
            haveFormat = true;
        } else if (TagAt(head, at, "data")) {
            const std::uint64_t available = totalSize > body ? totalSize - body : 0;
            dataSize = size < available ? size : available;
        }
        pos = body + size + (size & 1U);
    }
    if (!haveFormat) {
        Fail(source, "no \"fmt \" chunk before the end of the header");
    }
    if (!dataSize) {
        Fail(source, "no \"data\" chunk");
    }
    if (channels == 0 || rate == 0 || blockAlign == 0 ||
        rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        Fail(source, "invalid channel count, sample rate or block size");
    }
    ClipFacts facts;
    facts.channels = channels;
    facts.frequency = static_cast<int>(rate);
    facts.length = static_cast<double>(*dataSize / blockAlign) / static_cast<double>(rate);
    facts.lengthKnown = true;
    return facts;
}

int SidecarInt(const nlohmann::json& value, const char* key, std::string_view source) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
        value.get<std::int64_t>() > std::numeric_limits<int>::max()) {
        Fail(source, std::string("sidecar member \"") + key + "\" must be a non-negative integer");
    }
    return value.get<int>();
}

void ApplySidecar(ClipFacts& facts, const std::string& text, std::string_view source) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Fail(source, "the sidecar is not a JSON object");
    }
    for (const auto& [key, value] : doc.items()) {
        if (key == "length") {
            if (!value.is_number() || !(value.get<double>() >= 0.0) ||
                value.get<double>() > MAX_LENGTH_SECONDS) {
                Fail(source, "sidecar member \"length\" must be a number of seconds from 0 to 1e9");
            }
            facts.length = value.get<double>();
            facts.lengthKnown = true;
        } else if (key == "channels") {
            facts.channels = SidecarInt(value, "channels", source);
        } else if (key == "frequency") {
            facts.frequency = SidecarInt(value, "frequency", source);
        } else {
            Fail(source, "unknown sidecar member \"" + key + "\"");
        }
    }
}

}  // namespace

AudioClip::AudioClip(std::string name, float lengthSeconds, int channels, int frequency)
    : Asset(std::move(name)),
      m_length(lengthSeconds > 0.0f && std::isfinite(lengthSeconds) ? lengthSeconds : 0.0f),
      m_channels(channels > 0 ? channels : 0),
      m_frequency(frequency > 0 ? frequency : 0) {}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, float lengthSeconds, int channels,
                                             int frequency) {
    return std::make_shared<AudioClip>(std::move(name), lengthSeconds, channels, frequency);
}

std::shared_ptr<AudioClip> AudioClip::FromFileData(std::string name, std::string_view extension,
                                                   std::span<const std::uint8_t> head,
                                                   std::uint64_t totalSize,
                                                   const std::string* sidecar,
                                                   std::string_view source) {
    ClipFacts facts;
    if (extension == ".wav") {
        facts = ReadWav(head, totalSize, source);
    }
    if (sidecar != nullptr) {
        ApplySidecar(facts, *sidecar, source);
    }
    if (!facts.lengthKnown) {
        Log::WarningFormat("{0}: the clip's length is not known (no WAV header, no sidecar)",
                           source);
    }
    return Create(std::move(name), static_cast<float>(facts.length), facts.channels,
                  facts.frequency);
}

std::int64_t AudioClip::Samples() const {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(m_length) * m_frequency));
}

}  // namespace engine
