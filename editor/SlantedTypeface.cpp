/*
    SlantedTypeface: the upright face's glyphs sheared by the lean of a synthetic
    oblique.
*/
#include "SlantedTypeface.h"

#include <cmath>

namespace taluvero
{

namespace
{
    // About 12 degrees, the lean that synthetic obliques usually take.
    const float leanAngle = juce::degreesToRadians (12.0f);

    juce::String italicStyleOf (const juce::Typeface& face)
    {
        return face.getStyle().containsIgnoreCase ("Bold") ? "Bold Italic" : "Italic";
    }
} // namespace

SlantedTypeface::SlantedTypeface (juce::Typeface::Ptr uprightFace)
    : juce::Typeface (uprightFace->getName(), italicStyleOf (*uprightFace)),
      upright (std::move (uprightFace)),
      // Glyph outlines have y pointing down from the baseline, so a point above it
      // (negative y) moves right.
      slant (juce::AffineTransform::shear (-std::tan (leanAngle), 0.0f))
{
}

float SlantedTypeface::getAscent() const                { return upright->getAscent(); }
float SlantedTypeface::getDescent() const               { return upright->getDescent(); }
float SlantedTypeface::getHeightToPointsFactor() const  { return upright->getHeightToPointsFactor(); }
bool SlantedTypeface::isHinted() const                  { return upright->isHinted(); }

float SlantedTypeface::getStringWidth (const juce::String& text)
{
    return upright->getStringWidth (text);
}

void SlantedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    upright->getGlyphPositions (text, glyphs, xOffsets);
}

bool SlantedTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! upright->getOutlineForGlyph (glyphNumber, path))
        return false;

    path.applyTransform (slant);
    return true;
}

juce::EdgeTable* SlantedTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight)
{
    return upright->getEdgeTableForGlyph (glyphNumber, slant.followedBy (transform), fontHeight);
}

} // namespace taluvero
