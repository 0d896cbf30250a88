/*
    The ten factory presets, which are the plug-in's programs. A preset sets the
    two microphones, their placements and colours, the blend, mic B's delay and
    polarity and the low cut; its other settings stay at their defaults and are
    never applied.
*/
#pragma once

#include "VoiceEngine.h"

#include <array>

namespace taluvero
{

struct Preset
{
    const char* name; // UTF-8
    EngineSettings settings;
};

inline constexpr int numPresets = 10;

// Built on the first call; the same records ever after.
const std::array<Preset, numPresets>& getPresets();

} // namespace taluvero
