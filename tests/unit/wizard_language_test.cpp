// The wizard in the chosen language: every page's texts, the template's controls, the product's
// own texts and the exit question, from the database's languages block.
#include "tests/unit/support/wizard_fixture.h"

#include "format/extensions.h"
#include "format/languages_writer.h"
#include "format/program_texts.h"
#include "setup/language/language.h"
#include "tests/unit/support/bytes.h"
#include "tests/unit/support/marked_language.h"

namespace {

// Runs the wizard with Polish chosen from a languages block built in memory. SetUp writes marked
// English and Polish content, wraps it as a database area and chooses "pl" before a test opens the
// dialog; TearDown drops the choice again. Expected texts come from Pl() and PlWithName(), which
// derive them from the English program texts, so a control left untranslated lacks the "[pl] "
// mark. The last test clears the choice before Open() and expects the English texts.
class WizardLanguageTest : public WizardTest {
protected:
    // A member and not a local of SetUp, so the bytes given to the reader live as long as the
    // language chosen from them.
    Bytes area;
    void SetUp() override {
        WizardTest::SetUp();
        sim::SetVersion(5, 1, VER_PLATFORM_WIN32_NT);  // the W forms: every character shows
        LanguageContent polish = Marked("pl", 0x0415);
        // The literal is split before the d because a hex escape takes every hex digit that
        // follows: "\xB3d" would be read as one escape.
        polish.productTexts[ProductTextName] = "Demo \xC5\x81\xC3\xB3" "d\xC5\xBA";  // Demo Łódź
        polish.productTexts[ProductTextTitle] = "Instalator Demo";
        polish.productTexts[ProductTextWelcome] = "Witamy";
        polish.productTexts[ProductTextLicence] = "Warunki";
        polish.productTexts[ProductTextFinish] = "Gotowe.";
        const Bytes block = WriteLanguagesBlock({Marked("en", 0x0409), polish});
        // The area is a tag byte, the block's size as 32 bits, then the block itself.
        area = Join({Bytes{DatabaseLanguages}, U32(uint32_t(block.size())), block});
        ChooseRunLanguage(ByteReader(area.data(), area.size()), "pl");
    }
    // The chosen language outlives the fixture, so an empty reader resets it for the tests that
    // follow.
    void TearDown() override { ChooseRunLanguage(ByteReader(), ""); }
};

std::string Pl(uint16_t id) { return std::string("[pl] ") + EnglishProgramText(id).text; }
std::string PlWithName(uint16_t id) {
    std::string text = Pl(id);
    // Replaces the first %s. A text without one makes replace throw std::out_of_range, so call
    // this just for texts that carry the name.
    text.replace(text.find("%s"), 2, "Demo \xC5\x81\xC3\xB3" "d\xC5\xBA");
    return text;
}

TEST_F(WizardLanguageTest, EveryPageSpeaksTheChosenLanguage) {
    Open();
    EXPECT_EQ(sim::Text(dialog), "Instalator Demo");
    // The template's own texts, set once at the start.
    const struct {
        int control;
        uint16_t text;
    } fixed[] = {
        {BackButtonId, TextBackButton},          {CancelButtonId, TextCancelButton},
        {LicenceHintId, TextLicenceHint},        {DestinationGroupId, TextDestinationGroup},
        {BrowseButtonId, TextBrowseButton},      {ScopeMachineButtonId, TextScopeMachine},
        {ScopeUserButtonId, TextScopeUser},
    };
    for (const auto& f : fixed) EXPECT_EQ(Text(f.control), Pl(f.text)) << f.control;
    EXPECT_EQ(Text(AcceptTextId), PlWithName(TextLicenceAccept));
    EXPECT_EQ(Text(DestinationTextId), PlWithName(TextDestinationText));

    // Each page in turn: its title, subtitle, body or hint and the Next button.
    const struct {
        int page;
        std::string title, subtitle, text;
        int textControl;
        // Empty on the finished page, where the Next button is hidden and its caption is not
        // checked.
        std::string next;
    } pages[] = {
        {PageWelcome, PlWithName(TextWelcomeTitle), PlWithName(TextWelcomeSubtitle), "Witamy", PageBodyId,
         Pl(TextNextButton)},
        {PageLicence, Pl(TextLicenceTitle), PlWithName(TextLicenceSubtitle), "Warunki", LicenceBoxId,
         Pl(TextAgreeButton)},
        {PageDestination, Pl(TextDestinationTitle), PlWithName(TextDestinationSubtitle),
         Pl(TextDestinationHint), PageHintId, Pl(TextNextButton)},
        {PageReady, Pl(TextReadyTitle), PlWithName(TextReadySubtitle), Pl(TextReadyHint), PageHintId,
         Pl(TextInstallButton)},
        {PageFinished, Pl(TextFinishedTitle), PlWithName(TextFinishedSubtitle), "Gotowe.", PageBodyId, ""},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        if (p.page != PageWelcome) {
            ASSERT_TRUE(Next());
        }
        ASSERT_EQ(ShownPage, p.page);
        EXPECT_EQ(Text(PageTitleId), p.title);
        EXPECT_EQ(Text(PageSubtitleId), p.subtitle);
        EXPECT_EQ(Text(p.textControl), p.text);
        if (!p.next.empty()) {
            EXPECT_EQ(Text(NextButtonId), p.next);
        }
    }
    // The loop ends on the finished page, whose body took the text column above; its hint and the
    // Cancel button's new caption are checked here.
    EXPECT_EQ(Text(PageHintId), Pl(TextFinishedHint));
    EXPECT_EQ(Text(CancelButtonId), Pl(TextFinishButton));
}

TEST_F(WizardLanguageTest, TheExitQuestionSpeaksTheChosenLanguage) {
    Open();
    // Answering No keeps the wizard open; the test is about the box's two texts.
    sim::QueueAnswer(IDNO);
    ASSERT_TRUE(Cancel());
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(sim::Boxes()[0].text, Pl(TextExitQuestion));
    EXPECT_EQ(sim::Boxes()[0].caption, Pl(TextExitCaption));
}

TEST_F(WizardLanguageTest, WithoutTheBlockTheTemplateAndTheDatabaseTextsStay) {
    // Undoes the choice made in SetUp. It has to come before Open(), which sets the template's
    // texts.
    ChooseRunLanguage(ByteReader(), "");
    Open();
    EXPECT_EQ(sim::Text(dialog), "Demo Setup");
    EXPECT_EQ(Text(BackButtonId), "< Back");
    EXPECT_EQ(Text(BrowseButtonId), "Browse...");
    EXPECT_EQ(Text(PageTitleId), "Welcome to the Demo Setup program");
    EXPECT_EQ(Text(PageBodyId), "Welcome text");
}

}  // namespace
