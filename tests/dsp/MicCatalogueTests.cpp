/*
    Tests of the microphone catalogue: one shared table of ten models in index order,
    exact texts (accents as UTF-8 bytes), the shape of every band list, the tuning
    values that set the models apart, and findMicModel's clamping.
*/
#include "MicModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <iterator>
#include <string>

using namespace taluvero;

TEST (MicCatalogue, TenModelsInIndexOrderBuiltOnce)
{
    const auto& models = getMicModels();
    // Comparing addresses shows that each call returns a reference to one shared table rather than
    // a fresh copy.
    EXPECT_EQ (&models, &getMicModels());
    ASSERT_EQ (models.size(), 10u);

    const char* ids[] = { "live835", "stage58", "broadcast7", "radio20", "studio87",
                          "tube47", "multi414", "pop800", "ribbon121", "stagecond105" };
    // The expected categories run 0 for the first four models, 1 for the next four and 2 for the
    // last two.
    const int categories[] = { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2 };

    for (std::size_t i = 0; i < models.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (models[i].id, ids[i]);
        EXPECT_EQ (models[i].category, categories[i]);
    }
}

TEST (MicCatalogue, TextsAreExactUtf8)
{
    // Expected bytes are spelled as escapes so the check does not depend on how this
    // file is decoded.
    struct Case
    {
        int index;
        // A pointer to a text member of MicModel, so one loop can check name, reference, pattern
        // and description through .* on the model that findMicModel returns.
        const char* const MicModel::*field;
        const char* expected;
    };

    // Literals are split right after an escape whose next character is a hex digit: in "\xC3\xA7"
    // "a" the split keeps the 'a' from being read into the escape.
    const Case cases[] = {
        { 0, &MicModel::name, "TL Live 835" },
        { 9, &MicModel::name, "TL Stage Condenser 105" },
        { 5, &MicModel::reference, "Neumann U 47 (v\xC3\xA1lvula)" },
        { 8, &MicModel::reference, "Royer R-121 (fita)" },
        { 3, &MicModel::pattern, "Cardioide (Variable-D)" },
        { 8, &MicModel::pattern, "Figura-8" },
        { 9, &MicModel::pattern, "Supercardioide" },
        { 0, &MicModel::description, "Vocal de palco, presen\xC3\xA7" "a brilhante e grave controlado" },
        { 1, &MicModel::description, "O cl\xC3\xA1ssico de palco: m\xC3\xA9" "dios firmes e presen\xC3\xA7" "a em 5 kHz" },
        { 3, &MicModel::description, "Locu\xC3\xA7\xC3\xA3o de r\xC3\xA1" "dio, quase sem efeito de proximidade" },
        { 6, &MicModel::description, "Detalhado e aberto, \xC3\xB3timo para voz e viol\xC3\xA3o" },
        { 9, &MicModel::description, "Condensador de m\xC3\xA3o: palco com som de est\xC3\xBA" "dio" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_STREQ (findMicModel (c.index).*c.field, c.expected);
    }
}

TEST (MicCatalogue, BandListsRunFromHighPassToLowPass)
{
    // One expected count per model, in index order.
    const std::size_t bandCounts[] = { 6, 5, 5, 4, 5, 5, 4, 5, 5, 5 };
    const auto& models = getMicModels();

    for (std::size_t i = 0; i < models.size(); ++i)
    {
        SCOPED_TRACE (models[i].id);
        const auto& bands = models[i].bands;
        // ASSERT_EQ ends the test on a wrong count, so front(), back() and the indexed row check
        // below never read past a short list.
        ASSERT_EQ (bands.size(), bandCounts[i]);
        EXPECT_EQ (bands.front().type, BandType::highPass);
        EXPECT_EQ (bands.back().type, BandType::lowPass);

        for (const auto& band : bands)
        {
            // The range check follows the declaration order of BandType, from highPass up to
            // highShelf.
            EXPECT_GE (band.type, BandType::highPass);
            EXPECT_LE (band.type, BandType::highShelf);
            EXPECT_GT (band.q, 0.0f);
            if (band.type == BandType::highPass || band.type == BandType::lowPass)
            {
                // Pass bands carry no gain; VoiceEngine::designSourceBank skips them, so only
                // peaks and shelves reach the correction.
                EXPECT_EQ (band.gainDb, 0.0f);
            }
        }
    }

    // One full row, value by value.
    const EqBand live835[] = { { BandType::highPass, 75, 0, 0.75f }, { BandType::peak, 220, -1, 0.8f },
                               { BandType::peak, 2200, 1, 1.0f },   { BandType::peak, 4800, 4, 1.0f },
                               { BandType::peak, 9000, 2, 1.6f },   { BandType::lowPass, 14500, 0, 0.8f } };
    // Exact float equality holds because the expected values are the same literals the table is
    // compared against.
    for (std::size_t i = 0; i < std::size (live835); ++i)
    {
        SCOPED_TRACE (i);
        const EqBand& band = models[0].bands[i];
        EXPECT_EQ (band.type, live835[i].type);
        EXPECT_EQ (band.freqHz, live835[i].freqHz);
        EXPECT_EQ (band.gainDb, live835[i].gainDb);
        EXPECT_EQ (band.q, live835[i].q);
    }

    // The shelves in the table are where they should be.
    EXPECT_EQ (models[2].bands[3].type, BandType::highShelf);
    // Spot checks of three rows place shelves at the positions the correction would turn around.
    EXPECT_EQ (models[2].bands[3].gainDb, -3.0f);
    EXPECT_EQ (models[8].bands[3].type, BandType::highShelf);
    EXPECT_EQ (models[8].bands[3].q, 0.6f);
    EXPECT_EQ (models[7].bands[1].type, BandType::lowShelf);
    EXPECT_EQ (models[7].bands[1].gainDb, -1.0f);
}

TEST (MicCatalogue, TuningSetsTheModelsApart)
{
    const auto& models = getMicModels();

    // Self-noise is zero for models 0 to 3 and 8; the others range from 6 to 22.
    const float selfNoise[] = { 0, 0, 0, 0, 12, 15, 6, 18, 0, 22 };
    const int saturation[] = { 1, 1, 1, 1, 1, 2, 0, 2, 1, 1 };
    for (std::size_t i = 0; i < models.size(); ++i)
    {
        SCOPED_TRACE (models[i].id);
        EXPECT_EQ (models[i].selfNoiseDb, selfNoise[i]);
        EXPECT_EQ (models[i].saturation, saturation[i]);
        // Only model 8 has a trim, and models 8 and 9 are the only ones whose off-axis level
        // differs from 1.
        EXPECT_EQ (models[i].trimDb, i == 8 ? 1.5f : 0.0f);
        EXPECT_EQ (models[i].offAxisLevelDb, i == 8 ? 12.0f : i == 9 ? 2.0f : 1.0f);
    }

    // Model 6's expected saturation of 0 is checked again here through the enum name.
    EXPECT_EQ (models[6].saturation, SaturationMode::none);
    EXPECT_EQ (models[6].drive, 0.1f);
    EXPECT_EQ (models[3].proximity, 0.25f);
    EXPECT_EQ (models[8].proximity, 1.4f);
    EXPECT_EQ (models[5].drive, 0.6f);
}

TEST (MicCatalogue, FindMicModelClampsTheIndex)
{
    const auto& models = getMicModels();
    // Indices below 0, INT_MIN included, map to model 0, and indices above 9, INT_MAX included,
    // map to model 9.
    const struct { int index; std::size_t expected; } cases[] = {
        { INT_MIN, 0 }, { -1, 0 }, { 0, 0 }, { 4, 4 }, { 9, 9 }, { 10, 9 }, { INT_MAX, 9 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // The address check shows that findMicModel returns a reference into the shared table
        // rather than a copy.
        EXPECT_EQ (&findMicModel (c.index), &models[c.expected]);
    }
}
