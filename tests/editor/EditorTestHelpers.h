/*
    Helpers shared by the editor tests: offscreen rendering, saving artefacts,
    colour comparison and mouse hover on a real window.
*/
#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace taluvero::test
{

// A transparent software image of the component's size with the whole component
// (children included) painted into it.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// The image laid over an opaque background, as the window shows it.
inline juce::Image onBackground (const juce::Image& image, juce::Colour background)
{
    juce::Image result (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (result);
    g.fillAll (background);
    g.drawImageAt (image, 0, 0);
    return result;
}

// Saves a PNG into the build folder's artefacts for a reviewer to look at.
inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (TALUVERO_EDITOR_ARTEFACTS);
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (png.writeImageToStream (image, stream));
}

// Largest difference of the four channels.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " differs from "
                                         << expected.toDisplayString (true) << " by more than " << tolerance;
}

// The colour of the opaque pixel that src-over drawing of `colour` onto `under` gives.
inline juce::Colour blended (juce::Colour under, juce::Colour colour)
{
    return under.overlaidWith (colour);
}

// The one screen point where tests put the real pointer, so that test processes
// sharing one display do not disturb each other.
inline const juce::Point<float> pointerSpot { 50.0f, 50.0f };

// Puts a component on the desktop and reports the mouse over it at the local point
// (10, 10), the way the window system would. The framework checks hover against the
// pointer's real position, so the pointer is moved there too: always to pointerSpot.
class HoverWindow
{
public:
    explicit HoverWindow (juce::Component& c) : component (c)
    {
        const juce::Point<float> local (10.0f, 10.0f);

        component.setTopLeftPosition ((pointerSpot - local).toInt());
        component.addToDesktop (0);
        component.setVisible (true);

        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (component.localPointToGlobal (local));
        sendMouseMove (local);
    }

    ~HoverWindow()
    {
        sendMouseMove ({ -1000.0f, -1000.0f });
        component.removeFromDesktop();
    }

private:
    void sendMouseMove (juce::Point<float> local)
    {
        if (auto* peer = component.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    juce::Component& component;
};

} // namespace taluvero::test
