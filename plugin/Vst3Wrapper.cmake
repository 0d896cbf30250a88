# JUCE's VST3 wrapper reads its own data from the tail of the state a host hands back
# (JuceVST3Component::setStateInformation): it takes the tail's size on trust, so a damaged
# one makes it read outside the block and hand the processor a wrong size, and it reads the
# tree there with ValueTree::readFromData, which believes every count and size in it. The
# VST3 target is built from a copy of the wrapper in which those two reads call
# processor/WrapperPrivateData.h instead; the copy is made at configure time, and a JUCE
# whose wrapper no longer has these lines stops the configuration.

set(wrapper_source "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(patched_dir "${CMAKE_CURRENT_BINARY_DIR}/juce-vst3-wrapper")
file(READ "${wrapper_source}" wrapper_text)

# Each text is replaced where it stands once in the wrapper; anything else is a wrapper this
# build was not written for.
function(taluvero_replace_in_wrapper old new)
  string(FIND "${wrapper_text}" "${old}" first)
  string(FIND "${wrapper_text}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "The VST3 wrapper of this JUCE (${wrapper_source}) differs from the one "
                        "the build mends: this text is not in it exactly once:\n${old}")
  endif()
  string(REPLACE "${old}" "${new}" replaced "${wrapper_text}")
  set(wrapper_text "${replaced}" PARENT_SCOPE)
endfunction()

taluvero_replace_in_wrapper(
  [=[#include "../utility/juce_IncludeModuleHeaders.h"
]=]
  [=[#include "../utility/juce_IncludeModuleHeaders.h"
#include "WrapperPrivateData.h"
]=])

taluvero_replace_in_wrapper(
  [=[            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)]=]
  [=[            if (taluvero::endsWithWrapperPrivateData (buffer, size))]=])

taluvero_replace_in_wrapper(
  [=[ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes))]=]
  [=[taluvero::readWrapperPrivateData (data, static_cast<size_t> (sizeInBytes))]=])

# Written only when it changes, so that a new configuration rebuilds nothing.
file(WRITE "${patched_dir}/VST3/juce_VST3_Wrapper.cpp.new" "${wrapper_text}")
configure_file("${patched_dir}/VST3/juce_VST3_Wrapper.cpp.new" "${patched_dir}/VST3/juce_VST3_Wrapper.cpp" COPYONLY)
file(WRITE "${patched_dir}/juce_audio_plugin_client_VST3.cpp.new" "#include \"VST3/juce_VST3_Wrapper.cpp\"\n")
configure_file("${patched_dir}/juce_audio_plugin_client_VST3.cpp.new" "${patched_dir}/juce_audio_plugin_client_VST3.cpp" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapper_source}")

# The copy takes the place of the module's own source in the VST3 target; its includes that
# name the module's other files ("../utility/...") are found from the module's folder.
get_target_property(wrapper_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM wrapper_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$" "${patched_dir}/juce_audio_plugin_client_VST3.cpp")
if(NOT "${patched_dir}/juce_audio_plugin_client_VST3.cpp" IN_LIST wrapper_sources)
  message(FATAL_ERROR "The VST3 wrapper's source is not among the sources of juce_audio_plugin_client_VST3, "
                      "so the build cannot put its mended copy in its place.")
endif()
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${wrapper_sources}")
target_include_directories(TaluveroVoice_VST3 PRIVATE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")
