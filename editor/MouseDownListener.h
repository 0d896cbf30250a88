/*
    MouseDownListener: hears a mouse button pressed anywhere on a component and
    its children, and nothing else of their mouse events.
*/
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace taluvero
{

// A listener of its own rather than the component's mouseDown: a component that listens
// to its children also passes their wheel moves on to its parent, as a component's default
// wheel handling does, so a wheel turned over a control would move what lies around it too.
class MouseDownListener final : public juce::MouseListener
{
public:
    explicit MouseDownListener (std::function<void (const juce::MouseEvent&)> onMouseDown)
        : callback (std::move (onMouseDown)) {}

    void mouseDown (const juce::MouseEvent& e) override { callback (e); }

private:
    std::function<void (const juce::MouseEvent&)> callback;
};

} // namespace taluvero
