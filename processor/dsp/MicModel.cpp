/*
    The microphone catalogue: four tables (identity, description, tuning, EQ bands),
    one row per model in index order, joined into the ten MicModel records on
    first use.
*/
#include "MicModel.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace taluvero
{

namespace
{

// u8 literals keep the accented bytes exact whatever the compiler's charset; the
// records hold them as plain char text.
const char* text (const char8_t* utf8) noexcept
{
    // The cast only changes the pointer type: the bytes are read exactly as the u8 literal stored
    // them.
    return reinterpret_cast<const char*> (utf8);
}

// Row i of this table, of descriptions, of tunings and of bandLists all describe model i. A row
// added, removed or moved in one table has to be matched in the other three.
struct Identity
{
    const char8_t* id;
    const char8_t* name;
    const char8_t* reference;
    int category;
    const char8_t* pattern;
};

// The fields follow the order of MicModel's last seven members, because the loop below copies them
// into the record positionally.
struct Tuning
{
    float proximity;
    float offAxisTrebleDb;
    float offAxisLevelDb;
    int saturation;
    float drive;
    float selfNoiseDb;
    float trimDb;
};

// Short aliases so each band row fits on one line. They are plain ints, numbered the way
// designBiquad reads its type (0 high-pass up to 4 high shelf).
constexpr int hp = BandType::highPass;
constexpr int lp = BandType::lowPass;
constexpr int pk = BandType::peak;
constexpr int ls = BandType::lowShelf;
constexpr int hs = BandType::highShelf;

// Only the identities table sets the count. The other tables are indexed by the same i with no
// bounds check, so each needs at least as many rows.
std::vector<MicModel> buildCatalogue()
{
    using namespace MicCategory;
    using namespace SaturationMode;

    // The records keep char pointers straight into these literals, which last for the whole
    // program, so the texts stay valid after this function returns.
    static const Identity identities[] = {
        { u8"live835",      u8"TL Live 835",            u8"Sennheiser e835",          dynamic,   u8"Cardioide" },
        { u8"stage58",      u8"TL Stage 58",            u8"Shure SM58",               dynamic,   u8"Cardioide" },
        { u8"broadcast7",   u8"TL Broadcast 7",         u8"Shure SM7B",               dynamic,   u8"Cardioide" },
        { u8"radio20",      u8"TL Radio 20",            u8"Electro-Voice RE20",       dynamic,   u8"Cardioide (Variable-D)" },
        { u8"studio87",     u8"TL Studio 87",           u8"Neumann U 87 Ai",          condenser, u8"Cardioide" },
        { u8"tube47",       u8"TL Tube 47",             u8"Neumann U 47 (válvula)",   condenser, u8"Cardioide" },
        { u8"multi414",     u8"TL Multi 414",           u8"AKG C414",                 condenser, u8"Cardioide" },
        { u8"pop800",       u8"TL Pop 800",             u8"Sony C-800G",              condenser, u8"Cardioide" },
        { u8"ribbon121",    u8"TL Ribbon 121",          u8"Royer R-121 (fita)",       hybrid,    u8"Figura-8" },
        { u8"stagecond105", u8"TL Stage Condenser 105", u8"Neumann KMS 105",          hybrid,    u8"Supercardioide" },
    };

    static const char8_t* const descriptions[] = {
        u8"Vocal de palco, presença brilhante e grave controlado",
        u8"O clássico de palco: médios firmes e presença em 5 kHz",
        u8"Voz encorpada e macia, de podcast ao rock",
        u8"Locução de rádio, quase sem efeito de proximidade",
        u8"O padrão de estúdio: equilibrado, com ar em 10 kHz",
        u8"Quente e vintage, médios cheios e brilho suave",
        u8"Detalhado e aberto, ótimo para voz e violão",
        u8"Pop moderno: agudo aberto e voz na frente",
        u8"Fita: macio, escuro e com muito corpo de perto",
        u8"Condensador de mão: palco com som de estúdio",
    };

    // proximity, offAxisTrebleDb, offAxisLevelDb, saturation, drive, selfNoiseDb, trimDb
    static const Tuning tunings[] = {
        { 1.0f,  8.0f, 1.0f,  light, 0.2f,  0.0f,  0.0f },
        { 1.0f,  9.0f, 1.0f,  light, 0.2f,  0.0f,  0.0f },
        { 0.8f,  7.0f, 1.0f,  light, 0.3f,  0.0f,  0.0f },
        { 0.25f, 6.0f, 1.0f,  light, 0.25f, 0.0f,  0.0f },
        { 1.0f,  6.0f, 1.0f,  light, 0.25f, 12.0f, 0.0f },
        { 1.0f,  6.0f, 1.0f,  tube,  0.6f,  15.0f, 0.0f },
        { 1.0f,  5.0f, 1.0f,  none,  0.1f,  6.0f,  0.0f },
        { 1.0f,  6.0f, 1.0f,  tube,  0.4f,  18.0f, 0.0f },
        { 1.4f,  3.0f, 12.0f, light, 0.5f,  0.0f,  1.5f },
        { 1.1f,  7.0f, 2.0f,  light, 0.15f, 22.0f, 0.0f },
    };

    // type, Hz, dB, Q
    const std::vector<EqBand> bandLists[] = {
        { { hp, 75, 0, 0.75f }, { pk, 220, -1, 0.8f }, { pk, 2200, 1, 1.0f }, { pk, 4800, 4, 1.0f }, { pk, 9000, 2, 1.6f }, { lp, 14500, 0, 0.8f } },
        { { hp, 65, 0, 0.7f }, { pk, 2000, 1.5f, 0.8f }, { pk, 5200, 5, 0.9f }, { pk, 9500, -2, 2.0f }, { lp, 13000, 0, 0.75f } },
        { { hp, 45, 0, 0.7f }, { pk, 200, 1, 0.8f }, { pk, 4500, 2, 0.8f }, { hs, 10000, -3, 0.7f }, { lp, 16000, 0, 0.7f } },
        { { hp, 40, 0, 0.7f }, { pk, 3000, 1, 0.9f }, { hs, 9000, -2, 0.7f }, { lp, 17000, 0, 0.7f } },
        { { hp, 35, 0, 0.7f }, { ls, 100, 0.5f, 0.7f }, { pk, 6000, 1, 1.0f }, { pk, 10000, 2.5f, 1.2f }, { lp, 19000, 0, 0.7f } },
        { { hp, 35, 0, 0.7f }, { ls, 200, 1.5f, 0.7f }, { pk, 6500, 3, 1.0f }, { hs, 13000, -3, 0.7f }, { lp, 17000, 0, 0.7f } },
        { { hp, 30, 0, 0.7f }, { pk, 3000, 0.5f, 0.8f }, { pk, 12000, 2, 1.0f }, { lp, 20000, 0, 0.7f } },
        { { hp, 35, 0, 0.7f }, { ls, 100, -1, 0.7f }, { pk, 3000, 1, 0.9f }, { pk, 11000, 4, 0.8f }, { lp, 20000, 0, 0.7f } },
        { { hp, 30, 0, 0.7f }, { ls, 100, 1, 0.7f }, { pk, 1000, 0.5f, 0.8f }, { hs, 6000, -4, 0.6f }, { lp, 13000, 0, 0.6f } },
        { { hp, 70, 0, 0.7f }, { pk, 140, -1.5f, 0.9f }, { pk, 5500, 2, 1.0f }, { pk, 10000, 2, 1.2f }, { lp, 18000, 0, 0.7f } },
    };

    // Reserving the model count up front means no push_back in the loop reallocates.
    std::vector<MicModel> models;
    models.reserve (std::size (identities));

    for (std::size_t i = 0; i < std::size (identities); ++i)
    {
        const Identity& n = identities[i];
        const Tuning& t = tunings[i];
        // The aggregate initialiser follows MicModel's member order: the five identity texts, the
        // description, a copy of the band list, then the tuning values. A new member in MicModel
        // has to be added here at the matching position.
        models.push_back ({ text (n.id), text (n.name), text (n.reference), n.category, text (n.pattern),
                            text (descriptions[i]), bandLists[i],
                            t.proximity, t.offAxisTrebleDb, t.offAxisLevelDb, t.saturation, t.drive, t.selfNoiseDb, t.trimDb });
    }

    return models;
}

} // namespace

// The function-local static is built by the first call only, and its initialisation is thread-safe
// in standard C++. Every later call returns a reference to that same vector.
const std::vector<MicModel>& getMicModels()
{
    static const std::vector<MicModel> models = buildCatalogue();
    return models;
}

const MicModel& findMicModel (int index)
{
    const auto& models = getMicModels();
    const int last = static_cast<int> (models.size()) - 1;
    // Out-of-range indices select the nearest end: with ten models, -3 gives record 0 and 25 gives
    // record 9.
    return models[static_cast<std::size_t> (std::clamp (index, 0, last))];
}

} // namespace taluvero
