/*
    The VST3 wrapper's own data at the tail of the state a host hands back: the
    processor's state, eight zero bytes, the wrapper's data (a ValueTree in the
    framework's binary form, holding "Bypass"), its size as a 64-bit little-
    endian number, then the text "JUCEPrivateData". The framework's wrapper
    takes the size on trust and reads the tree with ValueTree::readFromData,
    which believes every count and size in it, so a damaged tail can make it
    read outside the block, allocate gigabytes or loop for minutes. The build
    has the wrapper call these two functions in their place (plugin/
    Vst3Wrapper.cmake).
*/
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace taluvero
{

// True when the block ends with the wrapper's tail and the size in it leaves room for the
// zero bytes before the data: only then does the wrapper take the tail off the block. A block
// it is false for goes to the processor whole, as one without a tail does.
bool endsWithWrapperPrivateData (const char* block, juce::uint64 sizeInBytes) noexcept;

// The wrapper's data read within its bytes: a tree of the wrapper's type holding "Bypass" as
// the framework's reader finds it (the same boolean, read from the same bytes), or an invalid
// tree where the framework's would be one. Other properties and the children are passed over
// unkept, so the work and the memory grow with the size alone.
juce::ValueTree readWrapperPrivateData (const void* data, std::size_t sizeInBytes);

} // namespace taluvero
