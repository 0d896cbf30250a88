/*
    SlantedTypeface: an upright typeface drawn leaning to the right, for text asked
    in italic from a face that comes without one. Glyphs, advances and metrics are
    the upright face's; only the outlines are sheared.
*/
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taluvero
{

class SlantedTypeface : public juce::Typeface
{
public:
    // Named like the upright face, with its style made italic ("Italic", "Bold Italic").
    explicit SlantedTypeface (juce::Typeface::Ptr uprightFace);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    juce::Typeface::Ptr upright;
    juce::AffineTransform slant;
};

} // namespace taluvero
