/*
    The consent screen's first language on Windows, where it follows the user's display
    language. The test command runs this program under Wine once per locale: Wine makes the
    locale of LC_ALL the Windows user's display language, and the command line names the
    language (0 Portuguese, 1 English, 2 Spanish, 3 Italian) the screen must open in.
*/
#include "TermsOverlay.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

int expectedLanguage = -1;

TEST (ConsentLanguage, ScreenOpensInTheDisplayLanguage)
{
    using namespace taluvero;
    ASSERT_GE (expectedLanguage, 0) << "pass --language=N";

    const auto displayLanguage = juce::SystemStats::getDisplayLanguage();
    RecordProperty ("displayLanguage", displayLanguage.toStdString());
    EXPECT_EQ (defaultLanguageIndex(), expectedLanguage) << displayLanguage;

    const TermsOverlay screen (nullptr, false);
    const auto& texts = termsStrings[static_cast<size_t> (expectedLanguage)];
    EXPECT_EQ (screen.languageBox.getSelectedItemIndex(), expectedLanguage) << displayLanguage;
    EXPECT_EQ (screen.titleLabel.getText(), juce::String::fromUTF8 (texts.title));
    EXPECT_EQ (screen.acceptButton.getButtonText(), juce::String::fromUTF8 (texts.accept));
    // The text box keeps line ends as single newlines.
    EXPECT_EQ (screen.termsText.getText(), termsTextFor (expectedLanguage).replace ("\r\n", "\n"));
}

} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--language=", 11) == 0)
            expectedLanguage = std::atoi (argv[i] + 11);

    const taluvero::test::TemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
