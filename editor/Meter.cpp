/*
    Meter: painting of the two level bars with their captions.
*/
#include "Meter.h"

#include "VoiceLookAndFeel.h"

#include <cmath>

namespace taluvero
{

void Meter::paint (juce::Graphics& g)
{
    const auto drawLevelBar = [&g] (juce::Rectangle<float> bar, float level, const juce::String& caption)
    {
        g.setColour (juce::Colour (0xff0d0d10u));
        g.fillRoundedRectangle (bar, 3.0f);

        // Silence, negative levels and NaN all read as the bottom of the scale.
        float db = -60.0f;

        if (level > 0.0f)
            db = juce::jmax (20.0f * std::log10 (level), -60.0f);

        const float p = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        const float top = bar.getY() + (1.0f - p) * bar.getHeight();
        const float bottom = bar.getBottom();

        // The gradient spans the whole track, so red shows only near full scale.
        g.setGradientFill (juce::ColourGradient (meterHighColour, 0.0f, bar.getY(), meterLowColour, 0.0f, bottom, false));
        g.fillRoundedRectangle (juce::Rectangle<float> (bar.getX(), top, bar.getWidth(), juce::jmax (bottom - top, 0.0f)), 3.0f);

        g.setColour (mutedColour);
        g.setFont (getUiFont (9.5f, true));
        g.drawText (caption, juce::Rectangle<float> (bar.getX() - 4.0f, bottom + 2.0f, bar.getWidth() + 8.0f, 12.0f),
                    juce::Justification::centred, true);
    };

    const float h = juce::jmax (static_cast<float> (getHeight()) - 14.0f, 0.0f);
    const float c = static_cast<float> (getWidth()) * 0.5f;

    drawLevelBar ({ c - 12.0f, 0.0f, 9.0f, h }, inLevel, "IN");
    drawLevelBar ({ c + 3.0f, 0.0f, 9.0f, h }, outLevel, "OUT");
}

} // namespace taluvero
