/*
    MicModel: the record of one emulated microphone (texts shown to the user and the
    tuning the engine builds its sound from), its EQ band record, the int-valued
    kinds it uses, and the immutable catalogue of the ten models.
*/
#pragma once

#include <vector>

namespace taluvero
{

// Kinds are plain ints in the records; these name the values.
namespace BandType
{
    inline constexpr int highPass = 0;
    inline constexpr int lowPass = 1;
    inline constexpr int peak = 2;
    inline constexpr int lowShelf = 3;
    inline constexpr int highShelf = 4;
} // namespace BandType

namespace MicCategory
{
    inline constexpr int dynamic = 0;
    inline constexpr int condenser = 1;
    inline constexpr int hybrid = 2;
} // namespace MicCategory

namespace SaturationMode
{
    inline constexpr int none = 0;
    inline constexpr int light = 1;
    inline constexpr int tube = 2;
} // namespace SaturationMode

struct EqBand
{
    int type;      // a BandType
    float freqHz;
    float gainDb;  // unused by high-pass and low-pass
    float q;
};

struct MicModel
{
    const char* id;
    const char* name;
    const char* reference;
    int category;              // a MicCategory
    const char* pattern;
    const char* description;
    std::vector<EqBand> bands; // in processing order
    float proximity;           // factor on the proximity shelf's gain
    float offAxisTrebleDb;     // treble cut at 90 degrees
    float offAxisLevelDb;      // level loss at 90 degrees
    int saturation;            // a SaturationMode
    float drive;               // multiplied by the slot's colour
    float selfNoiseDb;         // on a 112 dB reference; 0 or less means no noise
    float trimDb;
};

// The ten models; built on first call, the same object ever after. The index is the
// value of the micA and micB settings.
const std::vector<MicModel>& getMicModels();

// The record at index clamped into the catalogue.
const MicModel& findMicModel (int index);

} // namespace taluvero
