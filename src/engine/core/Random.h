// Random: the engine's random source (a seedable Mersenne twister). Frame thread.
#pragma once

#include <cstdint>

namespace engine {

class Random {
public:
    // Uniform in [min, max); `min` when max <= min.
    static int Range(int min, int max);
    // Uniform in [min, max].
    static float Range(float min, float max);
    // Uniform in [0, 1].
    static float Value();
    static void InitState(std::uint32_t seed);
};

}  // namespace engine
