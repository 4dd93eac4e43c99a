// AudioClip: a sound clip's facts — name, length, channels, sample rate. The engine has
// no sound output, so a clip holds no samples; sound sources use its length to know
// when a clip has played to its end.
//
// Clips come from the built-in resources (files ".wav", ".ogg", ".mp3") or from asset
// bundles, through `FromFileData`, which reads:
//   - a WAV file's RIFF header: channels and sample rate from the "fmt " chunk, the
//     length from the size of the "data" chunk (clamped to the bytes the file has);
//   - an optional JSON sidecar (the clip's file name + ".json", for example
//     "Click.ogg.json"): {"length": seconds, "channels": n, "frequency": hz}, every
//     member optional; the values given override those of the header. It is how
//     ".ogg" and ".mp3" clips get a length.
// A clip whose length is known nowhere has length 0 (a warning is logged): it ends as
// soon as it starts. A file that claims to be WAV but whose header cannot be read, or a
// malformed sidecar, raises FormatError naming the source and the reason.
//
// Frame thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/Asset.h"

namespace engine {

class AudioClip : public Asset {
public:
    static constexpr AssetKind KIND = AssetKind::AudioClip;
    // How much of a file's beginning `FromFileData` needs at most to find a WAV header.
    static constexpr std::size_t HEADER_BYTES = 64 * 1024;

    AudioClip(std::string name, float lengthSeconds, int channels, int frequency);
    static std::shared_ptr<AudioClip> Create(std::string name, float lengthSeconds,
                                             int channels = 1, int frequency = 44100);

    // Reads a clip from the beginning of its file (`head`: the whole file, or at least its
    // first HEADER_BYTES), the file's total size and the sidecar's text (null: none).
    // `extension` is the file's lower-case extension with the dot; `source` names the
    // file in error messages.
    static std::shared_ptr<AudioClip> FromFileData(std::string name, std::string_view extension,
                                                   std::span<const std::uint8_t> head,
                                                   std::uint64_t totalSize,
                                                   const std::string* sidecar,
                                                   std::string_view source);

    // Seconds; 0 when unknown.
    float Length() const { return m_length; }
    // 0 when unknown.
    int Channels() const { return m_channels; }
    // Samples per second; 0 when unknown.
    int Frequency() const { return m_frequency; }
    // Sample frames: length × frequency.
    std::int64_t Samples() const;

private:
    float m_length;
    int m_channels;
    int m_frequency;
};

}  // namespace engine
