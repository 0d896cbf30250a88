/*
    MicArt: the family choice and the drawing of the three silhouettes, their
    metallic shading, grille mesh, highlight, badge and outline.
*/
#include "MicArt.h"

#include "MicModel.h"
#include "VoiceLookAndFeel.h"

#include <cstring>

namespace taluvero
{

namespace
{
    // Compares the whole strings exactly, so both must be non-null, as strcmp requires.
    bool isId (const char* id, const char* key)
    {
        return std::strcmp (id, key) == 0;
    }
} // namespace

// Any id not named here is a wide large body, including multi414, tube47, studio87 and pop800,
// which paint then tells apart by colour and head shape.
MicArtFamily getMicArtFamily (const char* id)
{
    if (isId (id, "live835") || isId (id, "stage58") || isId (id, "stagecond105"))
        return MicArtFamily::handheld;

    if (isId (id, "ribbon121"))
        return MicArtFamily::ribbon;

    if (isId (id, "broadcast7") || isId (id, "radio20"))
        return MicArtFamily::largeBodySlim;

    return MicArtFamily::largeBodyWide;
}

void MicArt::setModelIndex (int index)
{
    if (index == modelIndex)
        return;

    modelIndex = index;
    repaint();
}

void MicArt::paint (juce::Graphics& g)
{
    using juce::Colour;
    using juce::Rectangle;

    // A metallic fill across the width of r: dark edges, a bright band left of centre.
    const auto shadeBody = [&g] (Rectangle<float> r, Colour c)
    {
        // Both stops at the edges use the same darkened colour and the y values are equal, so the
        // shading varies only across the width. The lambda only sets the fill; the caller draws
        // the shape next.
        juce::ColourGradient gradient (c.darker (0.7f), r.getX(), 0.0f, c.darker (0.7f), r.getRight(), 0.0f, false);
        gradient.addColour (0.35, c.brighter (0.35f));
        gradient.addColour (0.55, c);
        g.setGradientFill (gradient);
    };

    const auto drawGrille = [&g] (Rectangle<float> area, bool oval)
    {
        // Restores the clip and colour when the lambda returns, so clipping to the grille shape
        // does not reach the drawing that follows.
        const juce::Graphics::ScopedSaveState saved (g);

        juce::Path shape;

        if (oval)
            shape.addEllipse (area);
        else
            shape.addRoundedRectangle (area, 0.18f * area.getWidth());

        g.reduceClipRegion (shape);

        g.setColour (juce::Colours::black.withAlpha (0.35f));

        // Vertical wires every 3 pixels from the left edge; a 30-pixel-wide area gets lines at
        // offsets 0, 3, … 27, ten in all.
        for (int k = 0; area.getX() + 3.0f * static_cast<float> (k) < area.getRight(); ++k)
        {
            const float x = area.getX() + 3.0f * static_cast<float> (k);
            g.drawLine (x, area.getY(), x, area.getBottom(), 0.6f);
        }

        for (int k = 0; area.getY() + 3.0f * static_cast<float> (k) < area.getBottom(); ++k)
        {
            const float y = area.getY() + 3.0f * static_cast<float> (k);
            g.drawLine (area.getX(), y, area.getRight(), y, 0.6f);
        }

        // A radial sheen, 22% white at the top-left corner, fading out by the centre, and clipped
        // to the grille shape.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), area.getX(), area.getY(),
                                                 Colour (0x00ffffffu), area.getCentreX(), area.getCentreY(), true));
        g.fillRect (area);
    };

    // A 6-pixel margin on each side, never negative; a 110 by 150 component gives fw 98, fh 138
    // and the centre (55, 75).
    const float fw = juce::jmax (static_cast<float> (getWidth()) - 12.0f, 0.0f);
    const float fh = juce::jmax (static_cast<float> (getHeight()) - 12.0f, 0.0f);
    const float cx = 6.0f + fw * 0.5f;
    const float cy = 6.0f + fh * 0.5f;

    const auto& model = findMicModel (modelIndex);
    const char* id = model.id;
    const auto accent = getCategoryAccent (model.category);

    // The glow's outer colour lies above the component, so its top keeps a trace of the accent.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.18f), cx, cy, Colour (0x00000000u), cx, -14.0f, true));
    g.fillEllipse (Rectangle<float> (0.9f * fw, 0.9f * fh).withCentre ({ cx, cy }));

    const auto family = getMicArtFamily (id);

    if (family == MicArtFamily::handheld)
    {
        // t is the ball's diameter; with fh 138 it is about 49.7. The handle starts 88% of the way
        // down the ball, so the ball overlaps it.
        const float t = 0.36f * fh;
        const Rectangle<float> ball (cx - 0.5f * t, 6.0f + 0.05f * t, t, t);
        const float top = ball.getY() + 0.88f * t;
        const float bottom = 6.0f + fh - 4.0f;

        const bool light = isId (id, "stagecond105");
        const bool live = isId (id, "live835");
        const Colour body { light ? 0xffb9bcc2u : 0xff2b2c31u };
        const Colour collar = live ? Colour (0xff1a1a1du) : body.brighter (0.2f);
        const Colour ballColour { light ? 0xff9a9ea6u : (live ? 0xff3a3c42u : 0xffb0b3b8u) };

        juce::Path handle;
        handle.startNewSubPath (cx - 0.3f * t, top);
        handle.lineTo (cx + 0.3f * t, top);
        handle.lineTo (cx + 0.15f * t, bottom);
        handle.lineTo (cx - 0.15f * t, bottom);
        handle.closeSubPath();

        // The gradient spans the handle's widest part, its top, so the taper is shaded from the
        // same band.
        shadeBody ({ cx - 0.3f * t, top, 0.6f * t, bottom - top }, body);
        g.fillPath (handle);

        g.setColour (collar);
        g.fillRoundedRectangle (Rectangle<float> (0.66f * t, 0.12f * t).withCentre ({ cx, top + 0.02f * t }), 2.0f);

        // The ball is drawn after the handle and collar, so it covers their tops.
        shadeBody (ball, ballColour);
        g.fillEllipse (ball);
        drawGrille (ball, true);

        g.setColour (accent.withAlpha (0.8f));
        g.drawEllipse (ball, 1.0f);
    }
    else if (family == MicArtFamily::ribbon)
    {
        const auto body = Rectangle<float> (0.28f * fh, 0.92f * fh).withCentre ({ cx, cy });

        shadeBody (body, Colour (0xff6b6e75u));
        g.fillRoundedRectangle (body, 6.0f);

        // The window sits in the upper part and leaves a solid lower quarter.
        auto window = body.reduced (0.16f * body.getWidth(), 0.08f * body.getHeight());
        // With a body 127 high, the window loses about 10 pixels at top and bottom and then 31.75
        // more, leaving about 75.
        window.setHeight (juce::jmax (window.getHeight() - 0.25f * body.getHeight(), 0.0f));
        g.setColour (Colour (0xff141416u));
        g.fillRoundedRectangle (window, 4.0f);

        g.setColour (accent.withAlpha (0.85f));
        // A 2-pixel accent strip, 86% of the window's height, centred in it.
        g.fillRect (Rectangle<float> (2.0f, 0.86f * window.getHeight()).withCentre (window.getCentre()));

        drawGrille (window, false);

        g.setColour (accent.withAlpha (0.8f));
        g.drawRoundedRectangle (body, 6.0f, 1.0f);
    }
    else
    {
        const bool slim = family == MicArtFamily::largeBodySlim;
        const bool squareHead = isId (id, "multi414");
        // With fh 138, the width u is about 41 for slim bodies and about 47 for wide ones.
        const float u = (slim ? 0.30f : 0.34f) * fh;
        const auto outline = Rectangle<float> (u, 0.94f * fh).withCentre ({ cx, cy });
        const float headHeight = outline.getHeight() * (slim ? 0.45f : 0.42f);
        const auto head = outline.withHeight (headHeight);
        const auto body = outline.withTrimmedTop (headHeight);

        // Models not listed below keep this dark default; slim bodies use a fixed dark head
        // whatever their key colour.
        Colour key { 0xff2c2d33u };

        if (isId (id, "studio87"))      key = Colour (0xffbfc1c6u);
        else if (isId (id, "tube47"))   key = Colour (0xffc9b27au);
        else if (isId (id, "multi414")) key = Colour (0xff3a3c42u);
        else if (isId (id, "pop800"))   key = Colour (0xff8a8d94u);
        else if (isId (id, "radio20"))  key = Colour (0xff6f7a73u);

        const Colour headColour = slim ? Colour (0xff2a2b30u) : key.brighter (0.1f);
        // A corner of 0.48u nearly rounds the head into a capsule; multi414 gets a squarer head
        // and a rectangular grille.
        const float headCorner = (squareHead ? 0.18f : 0.48f) * u;

        // The body reaches 6 pixels up under the head so no gap shows at the joint.
        shadeBody (body, key);
        g.fillRoundedRectangle (body.withTop (body.getY() - 6.0f), 0.22f * u);

        shadeBody (head, headColour);
        g.fillRoundedRectangle (head, headCorner);
        // The grille is inset 3 pixels, so the head's rim shows around the mesh.
        drawGrille (head.reduced (3.0f), ! squareHead);

        if (isId (id, "tube47") || isId (id, "studio87"))
        {
            g.setColour (accent);
            // A badge dot, 12% of the width, a fifth of the way down the body.
            g.fillEllipse (Rectangle<float> (0.12f * u, 0.12f * u).withCentre ({ cx, body.getY() + 0.2f * body.getHeight() }));
        }

        g.setColour (accent.withAlpha (0.8f));
        g.drawRoundedRectangle (head, headCorner, 1.0f);
    }
}

} // namespace taluvero
