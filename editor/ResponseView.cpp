/*
    ResponseView: the refresh from the processor's settings and the painting of
    the panel, the grid with its labels, the curves and the title.
*/
#include "ResponseView.h"

#include "MicModel.h"
#include "TaluveroVoiceProcessor.h"
#include "VoiceLookAndFeel.h"

#include <cmath>

namespace taluvero
{

ResponseView::ResponseView (TaluveroVoiceProcessor& processorToShow)
    : processor (processorToShow)
{
    // The graph shows a newly chosen model at once, never a crossfade.
    engine.slotA.instantSwitch = true;
    engine.slotB.instantSwitch = true;

    // The curves do not depend on the processor's rate, so one fixed rate serves.
    engine.prepare (48000.0, 1);

    // Neither the view nor any part of it takes mouse clicks, so a click on the graph falls
    // through to the component behind it.
    setInterceptsMouseClicks (false, false);
}

ResponseView::~ResponseView() = default;

void ResponseView::updateResponse()
{
    // A copy of the processor's settings, so turning self-noise off for the graph leaves the
    // processor's own setting untouched.
    auto s = processor.getEngineSettings();
    s.noise = false;
    engine.update (s);

    blend = s.blend;
    accentA = getCategoryAccent (findMicModel (s.micA).category);
    accentB = getCategoryAccent (findMicModel (s.micB).category);

    // At least two points, so n - 1 in the frequency formula is never zero; a view 420 pixels wide
    // gets 420 points.
    const int n = juce::jmax (getWidth(), 2);
    const auto size = static_cast<size_t> (n);
    curveA.resize (size);
    curveB.resize (size);
    curveMix.resize (size);

    for (size_t i = 0; i < size; ++i)
    {
        // Log spacing from 20 Hz to 20 kHz: i = 0 gives 20 Hz, i = n - 1 gives 20 * 1000 = 20000
        // Hz, and with n = 3 the middle point is 20 * sqrt(1000), about 632 Hz.
        const double f = 20.0 * std::pow (1000.0, static_cast<double> (i) / static_cast<double> (n - 1));
        curveA[i] = static_cast<float> (engine.getResponseDb (0, f));
        curveB[i] = static_cast<float> (engine.getResponseDb (1, f));
        curveMix[i] = static_cast<float> (engine.getResponseDb (2, f));
    }

    repaint();
}

void ResponseView::paint (juce::Graphics& g)
{
    using juce::Rectangle;

    const float W = static_cast<float> (getWidth());
    const float H = static_cast<float> (getHeight());
    constexpr float range = 18.0f; // dB at the top and bottom edges

    const Rectangle<float> panel (1.0f, 1.0f, juce::jmax (W - 2.0f, 0.0f), juce::jmax (H - 2.0f, 0.0f));
    g.setColour (juce::Colour (0xff0d0d10u));
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (lineColour);
    g.drawRoundedRectangle (panel, 8.0f, 1.0f);

    // The margins leave 35 pixels on the left for the dB labels and 21 below the plot for the
    // frequency labels.
    const Rectangle<float> plot (35.0f, 15.0f, juce::jmax (W - 70.0f, 0.0f), juce::jmax (H - 36.0f, 0.0f));

    const auto xForFrequency = [&plot] (double f)
    {
        // The inverse of the spacing used in updateResponse: 20 Hz lands on the left edge, 20 kHz
        // on the right, and 1 kHz at log(50) / log(1000), about 57% across.
        return plot.getX() + plot.getWidth() * static_cast<float> (std::log (f / 20.0) / std::log (1000.0));
    };

    const auto yForDb = [&plot, range] (float d)
    {
        // Values beyond the range are clamped to the edge: +18 dB is the top, 0 dB the middle, -18
        // dB the bottom, and +6 dB a third of the half-height above the middle.
        const float c = juce::jlimit (-range, range, d);
        return (plot.getY() + plot.getHeight() * 0.5f) - (c / range) * plot.getHeight() * 0.5f;
    };

    const auto drawCurve = [&g, &plot, &yForDb] (const std::vector<float>& values, juce::Colour colour, float thickness)
    {
        const size_t n = values.size();

        // The curves are empty until the first updateResponse, and a single point makes no line.
        if (n < 2)
            return;

        juce::Path path;
        const float last = static_cast<float> (n - 1);

        for (size_t i = 0; i < n; ++i)
        {
            // Evenly spaced x works because the points were sampled log-spaced, so point i lands
            // where xForFrequency puts its frequency.
            const float x = plot.getX() + static_cast<float> (i) * plot.getWidth() / last;
            const float y = yForDb (values[i]);

            if (i == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }

        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    const auto grid = juce::Colours::white.withAlpha (0.05f);
    const auto axisText = mutedColour.withAlpha (0.7f);
    g.setFont (getUiFont (10.0f, false));

    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const float x = xForFrequency (static_cast<double> (f));

        g.setColour (grid);

        if (plot.getHeight() > 0.0f)
            g.drawVerticalLine (static_cast<int> (x), plot.getY(), plot.getBottom());

        g.setColour (axisText);
        // Integer division: 2000 reads "2k" and 10000 reads "10k".
        const auto text = f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f);
        g.drawText (text, Rectangle<float> (x - 20.0f, plot.getBottom() + 2.0f, 40.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    for (const int d : { -12, -6, 0, 6, 12 })
    {
        const float y = yForDb (static_cast<float> (d));

        // The 0 dB line stands out from the others.
        g.setColour (d == 0 ? juce::Colours::white.withAlpha (0.12f) : grid);

        if (plot.getWidth() > 0.0f)
            g.drawHorizontalLine (static_cast<int> (y), plot.getX(), plot.getRight());

        g.setColour (axisText);
        // Negative values already carry their minus sign; 0 gets no sign.
        const auto text = (d > 0 ? juce::String ("+") : juce::String()) + juce::String (d);
        g.drawText (text, Rectangle<float> (3.0f, y - 6.0f, 28.0f, 12.0f), juce::Justification::centredRight, true);
    }

    const auto plotPixels = plot.toNearestInt();

    {
        const juce::Graphics::ScopedSaveState saved (g);

        // Room above and below for the stroke of a curve lying on the plot's edge.
        g.reduceClipRegion (plotPixels.withY (plotPixels.getY() - 2).withHeight (plotPixels.getHeight() + 4));

        // With the blend strictly between the ends, both mics are drawn faintly under the mix; at
        // either end only the mix is drawn, in the accent of the mic that is fully chosen.
        if (blend > 0.001f && blend < 0.999f)
        {
            drawCurve (curveA, accentA.withAlpha (0.45f), 1.2f);
            drawCurve (curveB, accentB.withAlpha (0.45f), 1.2f);
            drawCurve (curveMix, inkColour, 2.2f);
        }
        else
        {
            // A blend at or below 0.001 counts as mic A.
            drawCurve (curveMix, blend < 0.999f ? accentA : accentB, 2.2f);
        }
    }

    g.setColour (mutedColour);
    g.setFont (getUiFont (10.5f, true).withExtraKerningFactor (0.15f));
    // The title sits inside the plot's top-left corner, at most 14 pixels tall.
    const auto titleArea = plotPixels.withTrimmedLeft (6);
    g.drawText (juce::String::fromUTF8 ("RESPOSTA DE FREQUÊNCIA"),
                titleArea.withHeight (juce::jmin (14, titleArea.getHeight())),
                juce::Justification::centredLeft, true);
}

} // namespace taluvero
