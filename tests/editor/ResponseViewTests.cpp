/*
    Tests of the frequency-response view on the real processor: the sweep and its
    values against an engine set up the same way, what the curves ignore, the
    accents, the grid and labels, and which curves are drawn at which blend.
*/
#include "EditorTestHelpers.h"
#include "ProcessorFixture.h"

#include "MicModel.h"
#include "ResponseView.h"
#include "TaluveroVoiceProcessor.h"
#include "VoiceEngine.h"
#include "VoiceLookAndFeel.h"

#include <cmath>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

const juce::Colour panelFill { 0xff0d0d10u };

// The thin curves are drawn at alpha 0x73 and antialiased, so a tint of 20 marks them;
// the panel, grid and muted texts are nearly grey and the ink curve differs by 15.
bool isBluish (juce::Colour c) { return c.getBlue() > c.getRed() + 20; }
bool isOrangish (juce::Colour c) { return c.getRed() > c.getBlue() + 20; }
bool isInk (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 190; }

struct CurveCounts { int blue = 0, orange = 0, ink = 0; };

CurveCounts countCurvePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    CurveCounts counts;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            counts.blue += isBluish (c) ? 1 : 0;
            counts.orange += isOrangish (c) ? 1 : 0;
            counts.ink += isInk (c) ? 1 : 0;
        }

    return counts;
}

} // namespace

class ResponseViewTest : public ProcessorFixture
{
protected:
    void SetUp() override { view.setSize (420, 246); }

    // An engine set up as the view's should be, fed the same snapshot.
    VoiceEngine referenceEngine()
    {
        VoiceEngine engine;
        engine.slotA.instantSwitch = true;
        engine.slotB.instantSwitch = true;
        engine.prepare (48000.0, 1);
        auto s = processor.getEngineSettings();
        s.noise = false;
        engine.update (s);
        return engine;
    }

    double reference (int mode, double f) { return referenceEngine().getResponseDb (mode, f); }

    static double sweepFrequency (size_t i, size_t n)
    {
        return 20.0 * std::pow (1000.0, static_cast<double> (i) / static_cast<double> (n - 1));
    }

    ResponseView view { processor };
};

TEST_F (ResponseViewTest, CurvesFollowTheEngineAtLogSpacedPoints)
{
    setParameter ("micA", 2.0f);
    setParameter ("micB", 8.0f);
    setParameter ("distB", 4.0f);
    setParameter ("angleA", 40.0f);
    setParameter ("blend", 0.4f);
    setParameter ("delayB", 0.7f);
    setParameter ("lowCut", 90.0f);
    setParameter ("source", 3.0f);
    view.updateResponse();

    ASSERT_EQ (view.curveA.size(), 420u);
    ASSERT_EQ (view.curveB.size(), 420u);
    ASSERT_EQ (view.curveMix.size(), 420u);
    EXPECT_NEAR (sweepFrequency (1, 420), 20.33, 0.01);

    // Same computation on the same settings: equal to float rounding (4 ulp).
    const auto engine = referenceEngine();

    for (size_t i = 0; i < 420; ++i)
    {
        const double f = sweepFrequency (i, 420);
        SCOPED_TRACE (f);
        ASSERT_FLOAT_EQ (view.curveA[i], static_cast<float> (engine.getResponseDb (0, f)));
        ASSERT_FLOAT_EQ (view.curveB[i], static_cast<float> (engine.getResponseDb (1, f)));
        ASSERT_FLOAT_EQ (view.curveMix[i], static_cast<float> (engine.getResponseDb (2, f)));
    }

    EXPECT_FLOAT_EQ (view.blend, 0.4f);
}

TEST_F (ResponseViewTest, NarrowViewsStillComputeTwoPoints)
{
    for (const int width : { 2, 1, 0 })
    {
        SCOPED_TRACE (width);
        view.setSize (width, 246);
        view.updateResponse();

        ASSERT_EQ (view.curveMix.size(), 2u);
        EXPECT_FLOAT_EQ (view.curveA[0], static_cast<float> (reference (0, 20.0)));
        EXPECT_FLOAT_EQ (view.curveA[1], static_cast<float> (reference (0, 20000.0)));
        EXPECT_FLOAT_EQ (view.curveMix[1], static_cast<float> (reference (2, 20000.0)));

        // Painting such a view must still complete.
        render (view);
    }
}

TEST_F (ResponseViewTest, CurvesIgnoreNoiseColourGainsAndMix)
{
    setParameter ("blend", 0.5f);
    view.updateResponse();
    const auto a = view.curveA, b = view.curveB, mix = view.curveMix;

    setParameter ("noise", 1.0f);
    setParameter ("colourA", 1.0f);
    setParameter ("colourB", 0.0f);
    setParameter ("input", 12.0f);
    setParameter ("output", -12.0f);
    setParameter ("mix", 0.2f);
    view.updateResponse();

    EXPECT_EQ (view.curveA, a);
    EXPECT_EQ (view.curveB, b);
    EXPECT_EQ (view.curveMix, mix);
}

TEST_F (ResponseViewTest, CorrectionAndLowCutShiftAllThreeCurvesAlike)
{
    setParameter ("micA", 1.0f);
    setParameter ("micB", 5.0f);
    setParameter ("blend", 0.5f);
    view.updateResponse();
    const auto a = view.curveA, b = view.curveB, mix = view.curveMix;

    setParameter ("source", 11.0f);
    setParameter ("lowCut", 120.0f);
    view.updateResponse();

    // The shift is one product of sections applied to all three; float rounding of the
    // stored dB values leaves at most 1e-3 dB between them.
    for (size_t i = 0; i < a.size(); i += 7)
    {
        SCOPED_TRACE (i);
        const float shift = view.curveA[i] - a[i];
        EXPECT_NEAR (view.curveB[i] - b[i], shift, 1.0e-3f);

        if (std::abs (mix[i]) < 60.0f)
        {
            EXPECT_NEAR (view.curveMix[i] - mix[i], shift, 1.0e-3f);
        }
    }

    // Polarity and delay change only the blend.
    setParameter ("invertB", 1.0f);
    setParameter ("delayB", 1.0f);
    const auto a2 = view.curveA, b2 = view.curveB, mix2 = view.curveMix;
    view.updateResponse();
    EXPECT_EQ (view.curveA, a2);

    for (size_t i = 0; i < b2.size(); ++i)
        ASSERT_NEAR (view.curveB[i], b2[i], 1.0e-4f);

    EXPECT_NE (view.curveMix, mix2);
}

TEST_F (ResponseViewTest, AccentsFollowTheModelsCategories)
{
    // Catalogue order: four dynamic, four condenser, two hybrid models.
    const juce::uint32 expected[] = { 0xff7fb2e0u, 0xff7fb2e0u, 0xff7fb2e0u, 0xff7fb2e0u, 0xffd9b46cu,
                                      0xffd9b46cu, 0xffd9b46cu, 0xffd9b46cu, 0xffe0895eu, 0xffe0895eu };

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        setParameter ("micA", static_cast<float> (i));
        setParameter ("micB", static_cast<float> (9 - i));
        view.updateResponse();
        EXPECT_EQ (view.accentA.getARGB(), expected[i]);
        EXPECT_EQ (view.accentB.getARGB(), expected[9 - i]);
    }
}

TEST_F (ResponseViewTest, ModelChangeShowsAtTheNextRefresh)
{
    setParameter ("micA", 0.0f);
    view.updateResponse();

    setParameter ("micA", 7.0f);
    view.updateResponse();

    // No crossfade: the curve is the new model's at once.
    const auto engine = referenceEngine();

    for (size_t i = 0; i < view.curveA.size(); i += 37)
        EXPECT_FLOAT_EQ (view.curveA[i], static_cast<float> (engine.getResponseDb (0, sweepFrequency (i, view.curveA.size()))));
}

TEST_F (ResponseViewTest, GridLinesAndLabels)
{
    // Before the first refresh there are no curves, only the panel, grid and texts.
    const auto image = render (view);
    saveArtefact (onBackground (image, bgColour), "response-view-grid");

    const auto dim = blended (panelFill, juce::Colours::white.withAlpha (0.05f));
    const auto bright = blended (panelFill, juce::Colours::white.withAlpha (0.12f));

    for (const int x : { 81, 116, 151, 198, 233, 268, 314, 349 })
    {
        SCOPED_TRACE (x);

        for (const int y : { 40, 100, 140, 210 })
        {
            if (y == 120 || y == 155 || y == 190 || y == 85 || y == 50)
                continue;

            EXPECT_TRUE (coloursNear (image.getPixelAt (x, y), dim, 1)) << "y " << y;
            EXPECT_EQ (image.getPixelAt (x - 1, y).getARGB(), panelFill.getARGB());
            EXPECT_EQ (image.getPixelAt (x + 1, y).getARGB(), panelFill.getARGB());
        }

        // The line runs from 15 to 225; 14 and 225 stay panel.
        EXPECT_EQ (image.getPixelAt (x, 225).getARGB(), panelFill.getARGB());
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, 224), dim, 1));
    }

    for (const int y : { 190, 155, 120, 85, 50 })
    {
        SCOPED_TRACE (y);
        const auto expected = y == 120 ? bright : dim;

        for (const int x : { 40, 100, 300, 380 })
        {
            EXPECT_TRUE (coloursNear (image.getPixelAt (x, y), expected, 1)) << "x " << x;
            EXPECT_EQ (image.getPixelAt (x, y - 1).getARGB(), panelFill.getARGB());
            EXPECT_EQ (image.getPixelAt (x, y + 1).getARGB(), panelFill.getARGB());
        }

        EXPECT_EQ (image.getPixelAt (34, y).getARGB(), panelFill.getARGB());
        EXPECT_EQ (image.getPixelAt (385, y).getARGB(), panelFill.getARGB());
    }

    const auto hasText = [&image] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (channelDistance (image.getPixelAt (x, y), panelFill) > 40)
                    return true;

        return false;
    };

    // Frequency labels in the row y = 227 .. 239 under each line; nothing between them at 2k..5k's gap.
    for (const int x : { 81, 116, 151, 198, 233, 268, 314, 349 })
        EXPECT_TRUE (hasText ({ x - 8, 227, 16, 12 })) << x;

    EXPECT_FALSE (hasText ({ 35, 215, 350, 11 }));

    // Level labels right-aligned in (3, y - 6, 28, 12).
    for (const int y : { 190, 155, 120, 85, 50 })
    {
        EXPECT_TRUE (hasText ({ 18, y - 5, 13, 10 })) << y;
        EXPECT_FALSE (hasText ({ 31, y - 5, 4, 10 })) << y;
    }

    // The title fills (41, 15, 344, 14) from its left edge.
    EXPECT_TRUE (hasText ({ 41, 15, 30, 14 }));
    EXPECT_FALSE (hasText ({ 36, 16, 5, 12 }));
}

TEST_F (ResponseViewTest, BlendDecidesWhichCurvesAreDrawn)
{
    setParameter ("micA", 1.0f); // dynamic: blue
    setParameter ("micB", 8.0f); // hybrid: orange

    // Within the plot, below the title.
    const juce::Rectangle<int> plotArea (35, 30, 350, 196);

    // At 0.01 the blend curve lies on mic A's thin curve and hides it (and mic B's at
    // 0.99), so only the other single curve shows that all three are drawn.
    enum Seen { no, yes, hidden };
    struct Case { float blend; Seen blue; Seen orange; Seen ink; const char* file; };

    const Case cases[] = {
        { 0.0f,  yes,    no,     no,  "response-view-blend-0" },
        { 0.01f, hidden, yes,    yes, nullptr },
        { 0.5f,  yes,    yes,    yes, "response-view-blend-50" },
        { 0.99f, yes,    hidden, yes, nullptr },
        { 1.0f,  no,     yes,    no,  "response-view-blend-100" },
    };

    const auto check = [] (int count, Seen seen)
    {
        return seen == hidden || (count > 100) == (seen == yes);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blend);
        setParameter ("blend", c.blend);
        view.updateResponse();
        const auto image = render (view);
        const auto counts = countCurvePixels (image, plotArea);

        EXPECT_TRUE (check (counts.blue, c.blue)) << counts.blue;
        EXPECT_TRUE (check (counts.orange, c.orange)) << counts.orange;
        EXPECT_TRUE (check (counts.ink, c.ink)) << counts.ink;

        if (c.file != nullptr)
            saveArtefact (onBackground (image, bgColour), c.file);
    }
}

TEST_F (ResponseViewTest, SingleCurveLiesWhereItsValuesPutIt)
{
    setParameter ("micA", 3.0f); // radio20, dynamic
    setParameter ("blend", 0.0f);
    setParameter ("lowCut", 300.0f);
    view.updateResponse();
    const auto image = render (view);

    // Point i lies at x = 35 + i * 350 / 419; the stroke is 2.2 thick, so its middle row
    // lies within a pixel and a half of the value's y.
    for (const size_t i : { 100u, 200u, 300u, 400u })
    {
        SCOPED_TRACE (i);
        const float x = 35.0f + static_cast<float> (i) * 350.0f / 419.0f;
        const float expectedY = 120.0f - juce::jlimit (-18.0f, 18.0f, view.curveMix[i]) / 18.0f * 105.0f;

        int first = -1, last = -1;

        for (int y = 13; y < 227; ++y)
            if (channelDistance (image.getPixelAt (juce::roundToInt (x), y), dynamicAccent) < 60)
            {
                if (first < 0)
                    first = y;

                last = y;
            }

        ASSERT_GE (first, 0);
        EXPECT_NEAR (0.5f * static_cast<float> (first + last) + 0.5f, expectedY, 1.5f);
    }

    // The 300 Hz low cut sinks 20 Hz far below -18 dB: the curve runs along the bottom
    // edge, and the clip (35, 13, 350, 214) cuts its round cap at the left.
    EXPECT_LT (view.curveMix[0], -18.0f);
    EXPECT_TRUE (isBluish (image.getPixelAt (36, 225)));
    EXPECT_FALSE (isBluish (image.getPixelAt (34, 225)));
    EXPECT_FALSE (isBluish (image.getPixelAt (33, 225)));

    for (int x = 35; x < 385; ++x)
        ASSERT_FALSE (isBluish (image.getPixelAt (x, 228))) << x;
}

TEST_F (ResponseViewTest, ViewTakesNoMouseInput)
{
    bool self = true, children = true;
    view.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}
