// The uninstaller's language: the log's block of the install's language, English without it or
// for a block that does not read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/extensions.h"
#include "format/languages_writer.h"
#include "format/program_texts.h"
#include "tests/unit/support/bytes.h"
#include "uninstall/language.h"

namespace {

// The length field is computed from the block passed in, so bytes dropped after this call leave it
// claiming more than is there.
Bytes Area(const Bytes& block) { return Join({Bytes{LogLanguage}, U32(uint32_t(block.size())), block}); }

TEST(RemovalLanguage, TheInstallsLanguageElseEnglish) {
    LanguageContent polish;
    polish.code = "pl";
    polish.langId = 0x0415;
    // Filled in id order, because the texts are indexed by id below.
    for (uint16_t id = 0; id < ProgramTextCount; ++id) polish.programTexts.push_back(EnglishProgramText(id).text);
    polish.programTexts[TextUninstallDoneCaption] = "Odinstalowywanie zako\xC5\x84" "czone";
    polish.programTexts[TextUninstallCaption] = "Odinstaluj %.501s";
    const Bytes good = Area(WriteLogLanguageBlock(polish));
    Bytes cut = good;
    // Cuts the payload only: the length still counts the lost byte, so the block runs past the
    // area's end.
    cut.pop_back();
    // Differs from the good block in one caption, yet the done caption must turn English too: one
    // bad text rejects the whole block.
    LanguageContent misfit = polish;
    misfit.programTexts[TextUninstallCaption] = "Odinstaluj %s";  // no precision: could overrun
    const Bytes unfit = Area(WriteLogLanguageBlock(misfit));
    const struct {
        const char* name;
        Bytes area;
        std::string doneCaption;
    } cases[] = {
        {"the install's language", good, "Odinstalowywanie zako\xC5\x84" "czone"},
        {"no block", {}, "Uninstall Complete"},
        {"a block cut short", cut, "Uninstall Complete"},
        {"a text that does not fit its buffer", unfit, "Uninstall Complete"},
    };
    // The Polish case runs first, so the later ones also show that a failed read keeps nothing of
    // the language read before.
    for (const auto& c : cases) {
        ReadRemovalLanguage(ByteReader(c.area.data(), c.area.size()));
        EXPECT_EQ(RemovalTextUtf8(TextUninstallDoneCaption), c.doneCaption) << c.name;
        uint16_t buffer[64];
        // Left untranslated above, so each case expects the same English; n is 29, without a
        // terminator.
        size_t n = CopyRemovalText(TextUninstallNoCopy, buffer, 64);
        EXPECT_EQ(std::u16string(buffer, buffer + n), u"Cannot make a temporary copy.") << c.name;
    }
    EXPECT_STREQ(RemovalTextUtf8(TextNextButton), "");  // a setup text is none of the uninstaller's
    // One past the last id gives an empty string, not null.
    EXPECT_STREQ(RemovalTextUtf8(ProgramTextCount), "");
}

}  // namespace
