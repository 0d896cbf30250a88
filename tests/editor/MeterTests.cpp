/*
    Tests of the level meter: where its bars and captions lie, how far a level
    fills a bar, and the gradient that spans the whole track.
*/
#include "EditorTestHelpers.h"

#include "Meter.h"
#include "VoiceLookAndFeel.h"

#include <limits>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

const juce::Colour trackColour { 0xff0d0d10u };

// The first row from the top of column x, within the bar's 286 rows, that is no
// longer the bare track; 286 when the bar is empty.
int fillTop (const juce::Image& image, int x)
{
    for (int y = 0; y < 286; ++y)
        if (channelDistance (image.getPixelAt (x, y), trackColour) > 8)
            return y;

    return 286;
}

} // namespace

class MeterTest : public ::testing::Test
{
protected:
    void SetUp() override { meter.setSize (40, 300); }

    Meter meter;
};

TEST_F (MeterTest, BarsAndCaptionsOnA40By300Meter)
{
    const auto image = render (meter);

    // IN at (8, 0, 9, 286) and OUT at (23, 0, 9, 286); the corners are rounded, so the
    // edges are checked halfway down.
    for (const int left : { 8, 23 })
    {
        SCOPED_TRACE (left);
        EXPECT_EQ (image.getPixelAt (left, 143).getARGB(), trackColour.getARGB());
        EXPECT_EQ (image.getPixelAt (left + 8, 143).getARGB(), trackColour.getARGB());
        EXPECT_EQ (image.getPixelAt (left - 1, 143).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (left + 9, 143).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (left + 4, 285).getARGB(), trackColour.getARGB());
        EXPECT_EQ (image.getPixelAt (left + 4, 286).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (left + 4, 287).getAlpha(), 0);
    }

    // Captions in (4, 288, 17, 12) and (19, 288, 17, 12), in the muted colour.
    const auto inkIn = [&image] (int x0, int x1, int y0, int y1)
    {
        int count = 0;

        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                    ++count;

        return count;
    };

    EXPECT_GT (inkIn (4, 21, 288, 300), 5);
    EXPECT_GT (inkIn (19, 36, 288, 300), 5);
    EXPECT_EQ (inkIn (0, 40, 286, 288), 0);
    EXPECT_EQ (inkIn (0, 4, 288, 300), 0);
    EXPECT_EQ (inkIn (36, 40, 288, 300), 0);
}

TEST_F (MeterTest, FillFollowsTheLevelInDecibels)
{
    struct Case { float level; int top; const char* name; };

    // Top of the fill = (1 - p) * 286 with p = (dB + 60) / 60, clamped to 0..1.
    const Case cases[] = {
        { 0.0f,    286, "silence" },
        { -0.5f,   286, "negative" },
        { std::numeric_limits<float>::quiet_NaN(), 286, "not a number" },
        { 0.001f,  286, "-60 dB" },
        { 0.0316f, 143, "-30 dB" },
        { 0.01f,   191, "-40 dB" },
        { 1.0f,    0,   "full scale" },
        { 2.0f,    0,   "above full scale" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        meter.inLevel = c.level;
        meter.outLevel = 0.0f;
        const auto image = render (meter);

        // The fill's antialiased top edge may light the row above the exact edge.
        EXPECT_NEAR (fillTop (image, 12), c.top, 1);
        EXPECT_EQ (fillTop (image, 27), 286) << "OUT must stay empty";

        // The captions are drawn whatever the level.
        EXPECT_GT (image.getPixelAt (12, 293).getAlpha() + image.getPixelAt (11, 293).getAlpha()
                   + image.getPixelAt (13, 293).getAlpha() + image.getPixelAt (12, 294).getAlpha(), 0);
    }

    meter.inLevel = 0.0f;
    meter.outLevel = 0.0316f;
    EXPECT_NEAR (fillTop (render (meter), 27), 143, 1);
}

TEST_F (MeterTest, GradientSpansTheWholeTrack)
{
    meter.inLevel = 1.0f;
    meter.outLevel = 0.01f;
    const auto image = render (meter);

    // The gradient runs from red at y = 0 to green at y = 286; a row's centre lies half a
    // row in, which with the gradient's lookup table moves a channel by at most 3.
    const auto gradientAt = [] (float y) { return meterHighColour.interpolatedWith (meterLowColour, y / 286.0f); };

    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 2), gradientAt (2.5f), 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 143), gradientAt (143.5f), 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (12, 283), gradientAt (283.5f), 3));

    // At -40 dB only the bottom third is filled, and its top is already two thirds green.
    EXPECT_TRUE (coloursNear (image.getPixelAt (27, 193), gradientAt (193.5f), 3));
    EXPECT_TRUE (coloursNear (image.getPixelAt (27, 283), meterLowColour, 4));
    EXPECT_EQ (image.getPixelAt (27, 150).getARGB(), trackColour.getARGB());

    saveArtefact (onBackground (image, bgColour), "meter-full-and-40db");
}

TEST_F (MeterTest, ShortMeterDrawsEmptyBarsAndCaptions)
{
    meter.setSize (40, 10);
    meter.inLevel = 1.0f;
    const auto image = render (meter);

    // Bars of height 0; the captions sit from y = 2.
    int ink = 0;

    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            ink += image.getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;

    EXPECT_GT (ink, 5);
    EXPECT_EQ (image.getPixelAt (12, 0).getAlpha(), 0);
}

TEST_F (MeterTest, Artefact)
{
    juce::Component strip;
    strip.setSize (5 * 40, 300);
    Meter meters[5];
    const float levels[][2] = { { 0.0f, 0.0f }, { 0.001f, 0.01f }, { 0.0316f, 0.1f }, { 0.5f, 0.9f }, { 1.0f, 2.0f } };

    for (int i = 0; i < 5; ++i)
    {
        meters[i].inLevel = levels[i][0];
        meters[i].outLevel = levels[i][1];
        meters[i].setBounds (i * 40, 0, 40, 300);
        strip.addAndMakeVisible (meters[i]);
    }

    saveArtefact (onBackground (render (strip), bgColour), "meters");
}
