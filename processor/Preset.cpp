/*
    The factory preset table, one row per program in program order.
*/
#include "Preset.h"

namespace taluvero
{

namespace
{

// Builds one table row; the arguments come in the same order as the column heading in getPresets,
// so a new column must be added in both places in that order.
Preset makePreset (const char* name, int micA, float distA, float angleA, float colourA,
                   int micB, float distB, float angleB, float colourB,
                   float blend, float delayB, bool invertB, float lowCut)
{
    // The empty braces value-initialise the settings, so every field not assigned below keeps the
    // value EngineSettings starts with. Only the name pointer is stored, so it must outlive the
    // preset; every name passed in getPresets is a string literal.
    Preset p { name, {} };
    p.settings.micA = micA;
    p.settings.distA = distA;
    p.settings.angleA = angleA;
    p.settings.colourA = colourA;
    p.settings.micB = micB;
    p.settings.distB = distB;
    p.settings.angleB = angleB;
    p.settings.colourB = colourB;
    p.settings.blend = blend;
    p.settings.delayB = delayB;
    p.settings.invertB = invertB;
    p.settings.lowCut = lowCut;
    return p;
}

} // namespace

// The function-local static is built once, on the first call, thread-safely under C++11 rules. A
// row added beyond numPresets fails to compile.
const std::array<Preset, numPresets>& getPresets()
{
    //                                                  micA  distA  angleA  colourA  micB  distB  angleB  colourB  blend  delayB  invertB  lowCut
    static const std::array<Preset, numPresets> presets {
        makePreset ("Voz ao vivo (Live 835)",           0,    5.0f,  0.0f,   0.4f,    4,    15.0f, 0.0f,   0.5f,    0.0f,  0.0f,   false,   80.0f),
        makePreset ("Live 835 + Studio 87 (corpo)",     0,    5.0f,  0.0f,   0.4f,    4,    15.0f, 0.0f,   0.5f,    0.35f, 0.0f,   false,   70.0f),
        makePreset ("Palco clássico (Stage 58)",        1,    4.0f,  0.0f,   0.4f,    4,    15.0f, 0.0f,   0.5f,    0.0f,  0.0f,   false,   90.0f),
        makePreset ("Podcast (Broadcast 7)",            2,    6.0f,  0.0f,   0.5f,    3,    8.0f,  0.0f,   0.5f,    0.0f,  0.0f,   false,   60.0f),
        makePreset ("Locução de rádio (Radio 20)",      3,    4.0f,  0.0f,   0.5f,    2,    6.0f,  0.0f,   0.5f,    0.25f, 0.0f,   false,   50.0f),
        makePreset ("Estúdio limpo (Studio 87)",        4,    15.0f, 0.0f,   0.4f,    6,    15.0f, 0.0f,   0.3f,    0.0f,  0.0f,   false,   40.0f),
        makePreset ("Vintage quente (Tube 47)",         5,    12.0f, 0.0f,   0.7f,    8,    20.0f, 0.0f,   0.5f,    0.0f,  0.0f,   false,   40.0f),
        makePreset ("Pop moderno (Pop 800)",            7,    10.0f, 0.0f,   0.5f,    4,    15.0f, 0.0f,   0.5f,    0.0f,  0.0f,   false,   60.0f),
        makePreset ("Fita + condensador (121 + 414)",   8,    15.0f, 0.0f,   0.5f,    6,    15.0f, 0.0f,   0.3f,    0.45f, 0.0f,   false,   40.0f),
        makePreset ("Mão de estúdio (Stage Cond 105)",  9,    5.0f,  0.0f,   0.4f,    0,    5.0f,  0.0f,   0.4f,    0.0f,  0.0f,   false,   80.0f),
    };
    // The reference stays valid for the rest of the program because the array is static.
    return presets;
}

} // namespace taluvero
