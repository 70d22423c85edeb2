// The programs' texts, the languages block and the log's language block (format/), and the
// language a run chooses.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "format/languages.h"
#include "format/languages_writer.h"
#include "format/program_text_keys.h"
#include "format/program_texts.h"
#include "format/sizes.h"

namespace {

// A language whose every text is its English one with a mark in front ("[pl] Next >"), so
// that a test can tell which language a text came from.
LanguageContent Marked(const std::string& code, uint16_t langId, const std::string& name = "") {
    LanguageContent language;
    language.code = code;
    language.langId = langId;
    // Texts go in by rising id, so programTexts[id] is the text of that id, which the read-back
    // loops below count on. The mark holds no %, so the placeholders stay those of the English
    // text. It makes each text longer by the code's length plus 3, "[pl] " being 5 characters, and
    // the blocks built from marked texts must still pass the length check.
    for (uint16_t id = 0; id < ProgramTextCount; ++id)
        language.programTexts.push_back("[" + code + "] " + EnglishProgramText(id).text);
    language.productTexts[ProductTextName] = name;
    return language;
}

// Takes the vector by reference and hands on only its pointer and size. A temporary vector may be
// passed as long as the result is used within the same full expression, as the calls on a freshly
// written block do.
ByteReader Reader(const std::vector<uint8_t>& bytes) { return ByteReader(bytes.data(), bytes.size()); }

// Goes id to key and back to id, so a key that is missing, shared by two ids or looked up wrongly
// fails here. The English texts also have to pass the fit check that translations are held to.
TEST(ProgramTexts, EveryTextHasOneKeyAndFitsItsRoom) {
    std::set<std::string> keys;
    for (uint16_t id = 0; id < ProgramTextCount; ++id) {
        const std::string key = ProgramTextKey(id);
        EXPECT_FALSE(key.empty()) << id;
        // insert().second is false for a key already in the set, which catches two ids with the
        // same key.
        EXPECT_TRUE(keys.insert(key).second) << key;
        EXPECT_EQ(FindProgramTextKey(key.c_str()), id) << key;
        EXPECT_TRUE(ProgramTextFits(EnglishProgramText(id), EnglishProgramText(id).text)) << key;
    }
    // ProgramTextCount, one past the last id, is the answer for an unknown key, so a caller has to
    // compare with it before using the result as an id. Asking for the text of that id gives an
    // empty string, not a null pointer.
    EXPECT_EQ(FindProgramTextKey("no-such-text"), ProgramTextCount);
    EXPECT_STREQ(EnglishProgramText(ProgramTextCount).text, "");
}

// The placeholders a translation must keep, and what a text may be once formatted.
TEST(ProgramTexts, PlaceholdersAndFormattedLength) {
    // A translation must keep the placeholders' order, type and precision: %u for %lu, or two
    // placeholders swapped, is not the same. Lengths are in UTF-16 units. %u and %lu count 10
    // digits, %.Ns counts N, and a plain %s counts 0, so "%s starten" is 8 for " starten" alone. A
    // stray %, a %d, an unfinished or oversized precision or broken UTF-8 gives ~0.
    const struct {
        const char* english;
        const char* translation;
        bool same;
        size_t units;  // FormattedUnitsMax(translation); ~0 for none
    } cases[] = {
        {"Run %s", "%s starten", true, 8},
        {"Run %s", "Uruchom", false, 7},
        {"Run %s", "%s %s", false, 1},
        {"Run %s", "Run %d", false, ~size_t(0)},
        {"Run %s", "100% %s", false, ~size_t(0)},
        {"Run %s", "Run %.20s", false, 24},
        {"%u of %.150s", "%u z %.150s", true, 10 + 3 + 150},
        {"%u of %.150s", "%.150s: %u", false, 150 + 2 + 10},
        {"Needed: %lu KB", "Potrzeba: %lu KB", true, 10 + 10 + 3},
        {"Needed: %lu KB", "Potrzeba: %u KB", false, 10 + 10 + 3},
        {"x", "\xE6\x97\xA5\xF0\x9F\x98\x80", true, 3},  // one BMP character and a pair
        {"x", "bad \xC3", true, ~size_t(0)},
        {"%.5s", "%.5", false, ~size_t(0)},
        {"%.5s", "%.12345s", false, ~size_t(0)},
        {"a", "a%", false, ~size_t(0)},
    };
    for (const auto& c : cases) {
        // The two checks are independent: "bad \xC3" has the same placeholders as "x", namely
        // none, yet has no valid length. A text is usable only when both agree.
        EXPECT_EQ(SamePlaceholders(c.english, c.translation), c.same) << c.english << " / " << c.translation;
        EXPECT_EQ(FormattedUnitsMax(c.translation), c.units) << c.translation;
    }
    // The room: the uninstaller's not-all text keeps its precisions inside its buffer.
    const EnglishText notAll = EnglishProgramText(TextUninstallNotAll);
    EXPECT_TRUE(ProgramTextFits(notAll, "%u elementów %.150s nie usunięto, pierwszy:\r\n%.259s"));
    // The placeholders match here, so only the length can refuse it: 700 + 10 + 1 + 150 + 1 + 259
    // = 1121 units. The next text is short and is refused for its missing third placeholder.
    EXPECT_FALSE(ProgramTextFits(notAll, (std::string(700, 'x') + "%u %.150s %.259s").c_str()));
    EXPECT_FALSE(ProgramTextFits(notAll, "%u %.150s"));
}

// What a %.Ns shows of a name: cut at a character's end to N bytes, so that wsprintfA's own cut
// at N bytes never falls inside a character; other placeholders show nothing.
TEST(ProgramTexts, PlaceholderTextCutsAtACharactersEnd) {
    // The characters take 2, 3 and 4 bytes. With %.5s, "abc" and the euro sign make 6 bytes; a cut
    // at 5 would split the sign, so only "abc" is shown. "ab" and the euro sign end exactly at
    // byte 5 and stay whole. n counts placeholders from 0 and numbers count too, so in "%u of
    // %.3s: %.4s" the %.4s is n = 2.
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", face = "\xF0\x9F\x98\x80";  // é € 😀
    const struct {
        const char* name;
        const char* format;
        unsigned n;
        std::string from, shown;
    } cases[] = {
        {"shorter than N", "%.5s", 0, "ab" + e, "ab" + e},
        {"N bytes of ASCII", "%.5s", 0, "abcdefg", "abcde"},
        {"a cut inside a 2-byte character", "%.5s", 0, "abcd" + e, "abcd"},
        {"a cut inside a 3-byte character", "%.5s", 0, "abc" + euro, "abc"},
        {"a cut after a 3-byte character", "%.5s", 0, "ab" + euro + "x", "ab" + euro},
        {"a cut inside a 4-byte character", "%.5s", 0, "ab" + face, "ab"},
        {"the third placeholder", "%u of %.3s: %.4s", 2, "abc" + e, "abc"},
        {"the second placeholder", "%u of %.3s: %.4s", 1, "abc" + e, "abc"},
        {"a number", "%u of %.3s", 0, "abc", ""},
        {"a %s", "%s", 0, "abc", ""},
        {"beyond the placeholders", "%.3s", 1, "abc", ""},
        {"N beyond a name buffer", "%.9999s", 0, std::string(NameBufferSize + 5, 'x'), std::string(NameBufferSize - 1, 'x')},
    };
    for (const auto& c : cases) {
        // The buffer starts full of '?', so a result without its terminating zero would show as
        // extra characters. The last case needs that zero in the final byte: NameBufferSize - 1
        // bytes of name and no more, whatever the precision says.
        std::string to(NameBufferSize, '?');
        EXPECT_EQ(std::string(PlaceholderText(to.data(), c.format, c.n, c.from.c_str())), c.shown) << c.name;
    }
}

TEST(LanguagesBlock, WrittenAndReadBack) {
    std::vector<LanguageContent> languages = {Marked("en", 0x0409), Marked("pl", 0x0415, "Edytor"),
                                              Marked("ja", 0x0411, "\xE3\x82\xA8\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xBF")};
    // English gets its real texts in place of the marked ones, so the block mixes plain, marked
    // and multi-byte content.
    languages[0].programTexts.assign(ProgramTextCount, "");
    for (uint16_t id = 0; id < ProgramTextCount; ++id) languages[0].programTexts[id] = EnglishProgramText(id).text;
    languages[2].productTexts[ProductTextWelcome] = "\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D";
    const std::vector<uint8_t> block = WriteLanguagesBlock(languages);
    // The whole block is checked before any language is read from it. ASSERT stops the test here,
    // since the reads below would mean nothing on a refused block.
    ASSERT_TRUE(LanguagesBlockWhole(Reader(block)));
    ASSERT_EQ(LanguageCount(Reader(block)), 3u);

    for (size_t i = 0; i < languages.size(); ++i) {
        LanguageView view;
        ASSERT_TRUE(ReadLanguage(Reader(block), i, &view));
        EXPECT_EQ(view.langId, languages[i].langId);
        EXPECT_EQ(view.code, languages[i].code);
        // NthText counts from 0 within its own list. Setup texts start at id 0, so id and position
        // agree; uninstall texts start at UninstallTextFirst, which has to be taken off the id.
        for (uint16_t id = 0; id < SetupTextCount; ++id)
            EXPECT_EQ(NthText(view.setupTexts, id), languages[i].programTexts[id]);
        for (uint16_t id = UninstallTextFirst; id < ProgramTextCount; ++id)
            EXPECT_EQ(NthText(view.uninstallTexts, id - UninstallTextFirst), languages[i].programTexts[id]);
        for (size_t t = 0; t < ProductTextCount; ++t)
            EXPECT_EQ(NthText(view.productTexts, t), languages[i].productTexts[t]);
        // The language's head is its log block, byte for byte.
        EXPECT_EQ(std::vector<uint8_t>(view.logBlock, view.logBlock + view.logBlockSize),
                  WriteLogLanguageBlock(languages[i]));
    }
    LanguageView view;
    // Three languages have the indexes 0 to 2, so 3 is the first one past the end and must be
    // refused.
    EXPECT_FALSE(ReadLanguage(Reader(block), 3, &view));
}

// A damaged block is refused whole: cut anywhere, a byte behind it, or a rule broken.
TEST(LanguagesBlock, DamageIsRefused) {
    const std::vector<uint8_t> good = WriteLanguagesBlock({Marked("en", 0x0409), Marked("de", 0x0407)});
    ASSERT_TRUE(LanguagesBlockWhole(Reader(good)));
    // Each shorter length is tried, from 0 to one byte less than the whole, so no boundary between
    // fields may pass for an end. The added byte below shows that the block must also be used up
    // exactly.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(LanguagesBlockWhole(ByteReader(good.data(), cut))) << "cut at " << cut;
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_FALSE(LanguagesBlockWhole(Reader(longer)));

    using Languages = std::vector<LanguageContent>;
    // Builds two good languages anew for each case, so one change can't leak into the next, then
    // breaks a single rule and asks for the reader's verdict. The changes are all made to the
    // second language, so a check that stopped after the first would be noticed.
    auto whole = [](const std::function<void(Languages&)>& change) {
        Languages languages = {Marked("en", 0x0409), Marked("de", 0x0407)};
        change(languages);
        return LanguagesBlockWhole(Reader(WriteLanguagesBlock(languages)));
    };
    const struct {
        const char* name;
        std::function<void(Languages&)> change;
    } cases[] = {
        {"a setup text without its placeholder", [](Languages& l) { l[1].programTexts[TextRunBox] = "Start"; }},
        {"a setup text with a stray %", [](Languages& l) { l[1].programTexts[TextNextButton] = "100%"; }},
        {"a formatted text too long for its buffer",
         [](Languages& l) { l[1].programTexts[TextRunBox] = std::string(300, 'x') + "%s"; }},
        {"an uninstall text with a stray %", [](Languages& l) { l[1].programTexts[TextUninstallNoCopy] = "%d"; }},
        {"a text that is not UTF-8", [](Languages& l) { l[1].programTexts[TextFinishButton] = "\xFF"; }},
        {"a product text that is not UTF-8", [](Languages& l) { l[1].productTexts[ProductTextWelcome] = "\xC3"; }},
        {"the same LangId twice", [](Languages& l) { l[1].langId = 0x0409; }},
        {"LangId 0", [](Languages& l) { l[1].langId = 0; }},
        {"a code that is no code", [](Languages& l) { l[1].code = "d e"; }},
        {"a name too long", [](Languages& l) { l[1].productTexts[ProductTextName] = std::string(139, 'n'); }},
    };
    for (const auto& c : cases) EXPECT_FALSE(whole(c.change)) << c.name;
    // The counterpart of the 139-byte name above: 138 bytes is the longest name accepted.
    EXPECT_TRUE(whole([](Languages& l) { l[1].productTexts[ProductTextName] = std::string(138, 'n'); }));
    // A block without languages is refused, as ChooseLanguage falls back to index 0 and needs a
    // language there.
    EXPECT_FALSE(LanguagesBlockWhole(Reader(WriteLanguagesBlock({}))));
}

// A code of 15 characters passes and one of 16 doesn't. Comparing codes ignores case but wants the
// full length, so "pt" doesn't stand for "pt-BR".
TEST(LanguagesBlock, Codes) {
    const struct {
        const char* code;
        bool valid;
    } cases[] = {{"en", true}, {"pt-BR", true}, {"zh-Hant-TW", true}, {"e", false}, {"", false},
                 {"1a", false}, {"de_DE", false}, {"abcdefghijklmnop", false}, {"abcdefghijklmno", true}};
    for (const auto& c : cases) EXPECT_EQ(LanguageCodeValid(c.code), c.valid) << c.code;
    EXPECT_TRUE(SameLanguageCode("pt-br", "pt-BR"));
    EXPECT_FALSE(SameLanguageCode("pt", "pt-BR"));
}

// Which language a run speaks: /LANG= first, then the user's language id, the same script for
// Chinese, the same primary language, the first.
TEST(LanguageChoice, ByRequestThenUserLanguageThenFirst) {
    // The expected result is an index, so the order within these lists matters.
    const std::vector<uint8_t> enPlJa = WriteLanguagesBlock({Marked("en", 0x0409), Marked("pl", 0x0415), Marked("ja", 0x0411)});
    const std::vector<uint8_t> dePtZh = WriteLanguagesBlock({Marked("de", 0x0407), Marked("pt-BR", 0x0416),
                                                              Marked("zh-CN", 0x0804), Marked("zh-TW", 0x0404)});
    // English stands here twice, first as 0x0409 and last as 0x0809, to tell an exact match from a
    // primary one.
    const std::vector<uint8_t> enUkEnGb = WriteLanguagesBlock({Marked("en", 0x0409), Marked("uk", 0x0422), Marked("en-GB", 0x0809)});
    // The low 10 bits of a language id are its primary language: 0x0C07 and 0x0407 both give 0x07,
    // German. The Chinese ids all share 0x04, so by primary language alone 0x0C04 would get zh-CN
    // at index 2; the script step before it gives zh-TW at 3. The rows hold references to the
    // blocks above, which must outlive them.
    const struct {
        const char* name;
        const std::vector<uint8_t>& block;
        const char* requested;
        uint16_t user;
        size_t chosen;
    } cases[] = {
        {"exact", enPlJa, "", 0x0415, 1},
        {"exact, the last", enPlJa, "", 0x0411, 2},
        {"none matches: the first", enPlJa, "", 0x0407, 0},
        {"/LANG= before the user's language", enPlJa, "ja", 0x0415, 2},
        {"/LANG= in another case", enPlJa, "JA", 0x0409, 2},
        {"/LANG= unknown: as if absent", enPlJa, "fr", 0x0415, 1},
        {"/LANG= unknown, nothing else: the first", enPlJa, "fr", 0x0407, 0},
        {"primary: Austrian German gets German", dePtZh, "", 0x0C07, 0},
        {"primary: Portugal gets Brazil", dePtZh, "", 0x0816, 1},
        {"Hong Kong gets Traditional", dePtZh, "", 0x0C04, 3},
        {"Singapore gets Simplified", dePtZh, "", 0x1004, 2},
        {"Taiwan exact", dePtZh, "", 0x0404, 3},
        {"exact beats primary", enUkEnGb, "", 0x0809, 2},
        {"primary takes the first of its language", enUkEnGb, "", 0x0C09, 0},
        {"/LANG= a full code", dePtZh, "zh-tw", 0x0407, 3},
        {"/LANG= a primary code alone is no code of the list", dePtZh, "zh", 0x0407, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseLanguage(Reader(c.block), c.requested, c.user), c.chosen) << c.name;
}

TEST(LogLanguageBlock, ReadBackAndRefusedWhenItDoesNotFit) {
    LanguageContent polish = Marked("pl", 0x0415);
    std::vector<uint8_t> block = WriteLogLanguageBlock(polish);
    LogLanguageView view;
    ASSERT_TRUE(ReadLogLanguage(Reader(block), &view));
    EXPECT_EQ(view.langId, 0x0415);
    EXPECT_STREQ(view.code, "pl");
    for (uint16_t id = UninstallTextFirst; id < ProgramTextCount; ++id)
        EXPECT_EQ(NthText(view.uninstallTexts, id - UninstallTextFirst), polish.programTexts[id]);

    // As with the languages block, each cut and a byte too many are refused. The view still holds
    // the earlier successful read, so only the return value is checked here.
    for (size_t cut = 0; cut < block.size(); ++cut)
        EXPECT_FALSE(ReadLogLanguage(ByteReader(block.data(), cut), &view)) << "cut at " << cut;
    block.push_back('x');
    EXPECT_FALSE(ReadLogLanguage(Reader(block), &view));
    // The uninstaller checks the fit the database's check leaves to it.
    polish.programTexts[TextUninstallCaption] = "Odinstaluj %s";
    // A fresh view, because the one above was already filled. Only the caption's text has changed,
    // so the refusal comes from the text and not from the layout, and the null pointer shows that
    // a refused read hands out no texts.
    LogLanguageView untouched;
    EXPECT_FALSE(ReadLogLanguage(Reader(WriteLogLanguageBlock(polish)), &untouched));
    EXPECT_EQ(untouched.uninstallTexts, nullptr);
}

}  // namespace
