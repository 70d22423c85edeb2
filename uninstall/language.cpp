// The uninstaller's language (uninstall/language.h).
#include "uninstall/language.h"

#include "format/extensions.h"
#include "format/languages.h"
#include "format/unicode_texts.h"

namespace {

// The first of the log block's texts; null: English.
const char* LoggedTexts;

}  // namespace

void ReadRemovalLanguage(ByteReader extensions) {
    // Cleared first, so that a block that is missing or does not read whole leaves English, even
    // after an earlier call set texts.
    LoggedTexts = nullptr;
    ByteReader block;
    LogLanguageView language;
    if (FindExtension(extensions, LogLanguage, &block) && ReadLogLanguage(block, &language))
        LoggedTexts = language.uninstallTexts;
}

const char* RemovalTextUtf8(uint16_t id) {
    if (id < UninstallTextFirst || id >= ProgramTextCount) return "";
    // The check above keeps this subtraction from wrapping. UninstallTextFirst gives 0, and both
    // tables share the index, so their texts must stand in the same order.
    const uint16_t index = uint16_t(id - UninstallTextFirst);
    return LoggedTexts ? NthText(LoggedTexts, index) : UninstallEnglish[index].text;
}

size_t CopyRemovalText(uint16_t id, uint16_t* to, size_t capacity) { return Utf8ToUtf16(RemovalTextUtf8(id), to, capacity); }
