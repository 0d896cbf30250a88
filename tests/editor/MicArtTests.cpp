/*
    Tests of the microphone drawing: the silhouette family of every model, the
    clamping of the index, and the sizes that follow from the component's height.
*/
#include "EditorTestHelpers.h"

#include "MicArt.h"
#include "MicModel.h"
#include "VoiceLookAndFeel.h"

#include <cstring>

using namespace taluvero;
using namespace taluvero::test;

namespace
{

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::Image drawModel (int index, int width = 110, int height = 150)
{
    MicArt art;
    art.setSize (width, height);
    art.setModelIndex (index);
    return render (art);
}

// The glow alone never passes alpha 0x2e; the silhouettes are opaque.
bool isSolid (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() == 255; }
bool isGlowOnly (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() <= 0x2e; }

} // namespace

TEST (MicArt, FamilyOfEveryModel)
{
    struct Case { const char* id; MicArtFamily family; };

    // In catalogue order.
    const Case cases[] = {
        { "live835",      MicArtFamily::handheld },
        { "stage58",      MicArtFamily::handheld },
        { "broadcast7",   MicArtFamily::largeBodySlim },
        { "radio20",      MicArtFamily::largeBodySlim },
        { "studio87",     MicArtFamily::largeBodyWide },
        { "tube47",       MicArtFamily::largeBodyWide },
        { "multi414",     MicArtFamily::largeBodyWide },
        { "pop800",       MicArtFamily::largeBodyWide },
        { "ribbon121",    MicArtFamily::ribbon },
        { "stagecond105", MicArtFamily::handheld },
    };

    ASSERT_EQ (getMicModels().size(), std::size (cases));

    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (cases[i].id);
        EXPECT_STREQ (findMicModel (i).id, cases[i].id);
        EXPECT_EQ (getMicArtFamily (findMicModel (i).id), cases[i].family);
    }

    EXPECT_EQ (getMicArtFamily ("unknown"), MicArtFamily::largeBodyWide);
    EXPECT_EQ (getMicArtFamily (""), MicArtFamily::largeBodyWide);
}

TEST (MicArt, OutOfRangeIndicesAreClampedWhenDrawing)
{
    struct Case { int index; int drawnAs; };

    for (const auto& c : { Case { -1, 0 }, Case { -100, 0 }, Case { 10, 9 }, Case { 1000, 9 } })
    {
        SCOPED_TRACE (c.index);
        MicArt art;
        art.setModelIndex (c.index);
        EXPECT_EQ (art.modelIndex, c.index) << "the field keeps the value it was given";
        EXPECT_TRUE (sameImages (drawModel (c.index), drawModel (c.drawnAs)));
    }

    // The last model is the light handheld with the orange accent: the ball's outline
    // at its top (y = 8.48) is orange.
    const auto outline = drawModel (10).getPixelAt (55, 8);
    EXPECT_GT (outline.getRed(), outline.getBlue() + 60) << outline.toDisplayString (true);
}

TEST (MicArt, HandheldBallIsSizedFromTheHeight)
{
    // 110 x 150: fh = 138, t = 49.68, ball (30.16, 8.48, 49.68, 49.68), centre (55, 33.3).
    const auto image = drawModel (1);

    EXPECT_TRUE (isSolid (image, 32, 33));
    EXPECT_TRUE (isSolid (image, 78, 33));
    EXPECT_TRUE (isGlowOnly (image, 28, 33));
    EXPECT_TRUE (isGlowOnly (image, 82, 33));
    EXPECT_TRUE (isSolid (image, 55, 10));
    EXPECT_TRUE (isGlowOnly (image, 55, 6));

    // The handle ends 4 pixels above the drawing area's bottom (y = 140), 0.3 t wide there.
    EXPECT_TRUE (isSolid (image, 55, 138));
    EXPECT_TRUE (isGlowOnly (image, 55, 141));
    EXPECT_TRUE (isGlowOnly (image, 40, 138));

    // A wider component of the same height draws the same microphone, centred.
    const auto wide = drawModel (1, 300, 150);
    int compared = 0;

    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 110; ++x)
            if (isSolid (image, x, y) && isSolid (wide, x + 95, y))
            {
                ASSERT_EQ (image.getPixelAt (x, y), wide.getPixelAt (x + 95, y)) << x << ", " << y;
                ++compared;
            }

    EXPECT_GT (compared, 2000);
}

TEST (MicArt, HandheldColoursByModel)
{
    // The handle's shading at its centre line is the body colour's gradient at 50 % of
    // the width, between the 0.35 stop (brighter) and the 0.55 stop (the body itself).
    struct Case { int index; juce::uint32 body; };

    for (const auto& c : { Case { 0, 0xff2b2c31u }, Case { 1, 0xff2b2c31u }, Case { 9, 0xffb9bcc2u } })
    {
        SCOPED_TRACE (c.index);
        const auto image = drawModel (c.index);
        const juce::Colour body (c.body);
        const auto expected = body.brighter (0.35f).interpolatedWith (body, 0.75f);

        // Where the pixel is sampled within the 30-pixel gradient moves it by up to 0.1
        // of the 55-step difference between the two stops.
        EXPECT_TRUE (coloursNear (image.getPixelAt (55, 120), expected, 8));
    }

    // The ball of stage58 is light, that of live835 dark.
    EXPECT_GT (drawModel (1).getPixelAt (45, 40).getBrightness(), drawModel (0).getPixelAt (45, 40).getBrightness() + 0.2f);
}

TEST (MicArt, RibbonBodyWindowAndLine)
{
    // Body 38.64 x 126.96 centred on (55, 75): x 35.68 .. 74.32, y 11.52 .. 138.48.
    const auto image = drawModel (8);
    EXPECT_TRUE (isSolid (image, 37, 75));
    EXPECT_TRUE (isSolid (image, 73, 75));
    EXPECT_TRUE (isGlowOnly (image, 33, 75));
    EXPECT_TRUE (isGlowOnly (image, 77, 75));

    // The lower quarter is solid body, not window: bright metal, not the window's near black.
    EXPECT_GT (image.getPixelAt (50, 125).getBrightness(), 0.3f);

    // The centre line, in the orange accent under the mesh, runs down the window's middle.
    const auto line = image.getPixelAt (55, 59);
    EXPECT_GT (line.getRed(), line.getBlue() + 40);
}

TEST (MicArt, LargeBodyWidthsBadgesAndHeads)
{
    // Wide: u = 46.92, x 31.54 .. 78.46. Slim: u = 41.4, x 34.3 .. 75.7.
    struct Case { int index; bool slim; bool badge; };

    const Case cases[] = {
        { 2, true,  false },
        { 3, true,  false },
        { 4, false, true },
        { 5, false, true },
        { 6, false, false },
        { 7, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (findMicModel (c.index).id);
        const auto image = drawModel (c.index);

        EXPECT_TRUE (isSolid (image, 36, 110));
        EXPECT_TRUE (isSolid (image, 74, 110));
        EXPECT_EQ (isSolid (image, 33, 110), ! c.slim);
        EXPECT_EQ (isGlowOnly (image, 32, 110), c.slim);
        EXPECT_TRUE (isGlowOnly (image, 30, 110));

        // The badge: a gold dot of diameter 0.12 u at the body's top plus a fifth of its height.
        const float u = 0.34f * 138.0f;
        const float top = 75.0f - 0.47f * 138.0f;
        const float bodyTop = top + 0.42f * 0.94f * 138.0f;
        const float badgeY = bodyTop + 0.2f * (0.58f * 0.94f * 138.0f);
        ASSERT_GT (u, 40.0f);
        const auto dot = image.getPixelAt (55, juce::roundToInt (badgeY - 0.5f));
        EXPECT_EQ (coloursNear (dot, goldColour, 8), c.badge) << dot.toDisplayString (true);
    }

    // Slim heads are dark (0xff2a2b30), wide ones a brighter shade of the key.
    EXPECT_LT (drawModel (3).getPixelAt (54, 14).getBrightness() + 0.3f, drawModel (4).getPixelAt (54, 14).getBrightness());
}

TEST (MicArt, TinyComponentsStillPaint)
{
    for (const int size : { 0, 5, 12, 13 })
    {
        SCOPED_TRACE (size);

        for (int i = 0; i < 10; ++i)
            drawModel (i, size, size);
    }
}

TEST (MicArt, Artefacts)
{
    juce::Component sheet;
    sheet.setSize (5 * 110, 2 * 150);
    MicArt arts[10];

    for (int i = 0; i < 10; ++i)
    {
        arts[i].setModelIndex (i);
        arts[i].setBounds ((i % 5) * 110, (i / 5) * 150, 110, 150);
        sheet.addAndMakeVisible (arts[i]);
        saveArtefact (onBackground (render (arts[i]), panelTopColour), juce::String ("micart-") + findMicModel (i).id);
    }

    saveArtefact (onBackground (render (sheet), panelTopColour), "micart-all");

    MicArt big;
    big.setSize (330, 450);
    big.setModelIndex (5);
    saveArtefact (onBackground (render (big), panelTopColour), "micart-tube47-large");
}
