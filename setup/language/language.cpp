// The run's language (setup/language/language.h).
#include "setup/language/language.h"

#include "format/extensions.h"
#include "format/unicode_texts.h"

namespace {

using GetUserDefaultUILanguageFunction = LANGID(WINAPI*)();

const uint16_t NoText[1] = {0};

// The English texts in UTF-16, made at the first use: in the program's own memory, so that the
// run can speak English whatever the heap says. The setup texts take 3,500 units today.
constexpr size_t EnglishUnits = 5120;
uint16_t EnglishStore[EnglishUnits];

struct RunLanguageState {
    const uint16_t* texts[SetupTextCount];
    bool english;         // texts point into EnglishStore
    bool fromBlock;       // a language of the database's block was chosen
    LanguageView language;
    HANDLE heap;          // the chosen language's UTF-16 texts; null for English
};
RunLanguageState Run = {};

// One text into `store` at *at, behind the texts already there, as text `id`; a text that finds
// no room left is "".
void StoreText(uint16_t id, const char* text, uint16_t* store, size_t units, size_t* at) {
    Run.texts[id] = NoText;
    if (*at >= units) return;
    size_t written = Utf8ToUtf16(text, store + *at, units - *at);
    Run.texts[id] = store + *at;
    *at += written + 1;
}

// Each text of a run of `count` zero-terminated UTF-8 texts into `store`, one after the other.
void ConvertTexts(const char* first, size_t count, uint16_t* store, size_t units) {
    const char* text = first;
    size_t at = 0;
    for (uint16_t id = 0; id < count; ++id) {
        StoreText(id, text, store, units, &at);
        while (*text) ++text;
        ++text;
    }
}

void UseEnglish() {
    if (Run.english) return;
    // The English table is SetupEnglish's texts, converted one by one as the block's.
    size_t at = 0;
    for (uint16_t id = 0; id < SetupTextCount; ++id) StoreText(id, SetupEnglish[id].text, EnglishStore, EnglishUnits, &at);
    Run.english = true;
}

}  // namespace

bool LanguagesIntact(ByteReader extensions) {
    ByteReader block;
    return !FindExtension(extensions, DatabaseLanguages, &block) || LanguagesBlockWhole(block);
}

uint16_t UserLanguageId() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel ? GetProcAddress(kernel, "GetUserDefaultUILanguage") : nullptr;
    if (found) return reinterpret_cast<GetUserDefaultUILanguageFunction>(reinterpret_cast<void*>(found))();
    return GetUserDefaultLangID();
}

void ChooseRunLanguage(ByteReader extensions, const char* requested) {
    if (Run.heap) HeapDestroy(Run.heap);
    Run.heap = nullptr;
    Run.fromBlock = false;
    Run.english = false;
    Run.language = LanguageView();
    ByteReader block;
    if (FindExtension(extensions, DatabaseLanguages, &block) &&
        ReadLanguage(block, ChooseLanguage(block, requested, UserLanguageId()), &Run.language)) {
        // UTF-8 never takes fewer bytes than UTF-16 takes units, so the texts' bytes are
        // enough units for all of them.
        const char* end = NthText(Run.language.setupTexts, SetupTextCount);
        const size_t units = size_t(end - Run.language.setupTexts);
        Run.heap = HeapCreate(0, 0, 0);
        uint16_t* store = Run.heap ? static_cast<uint16_t*>(HeapAlloc(Run.heap, 0, units * sizeof(uint16_t))) : nullptr;
        if (store) {
            ConvertTexts(Run.language.setupTexts, SetupTextCount, store, units);
            Run.fromBlock = true;
            return;
        }
        Run.language = LanguageView();
    }
    UseEnglish();
}

const uint16_t* RunText(uint16_t id) {
    if (id >= SetupTextCount) return NoText;
    if (!Run.fromBlock) UseEnglish();
    return Run.texts[id];
}

const char* RunTextUtf8(uint16_t id) {
    if (id >= SetupTextCount) return "";
    return Run.fromBlock ? NthText(Run.language.setupTexts, id) : SetupEnglish[id].text;
}

size_t CopyRunText(uint16_t id, uint16_t* to, size_t capacity) {
    if (capacity == 0) return 0;
    const uint16_t* text = RunText(id);
    size_t n = 0;
    while (text[n] && n + 1 < capacity) ++n;
    // A pair is never split: a high surrogate that would end the copy is left out.
    if (text[n] && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    for (size_t i = 0; i < n; ++i) to[i] = text[i];
    to[n] = 0;
    return n;
}

const char* RunProductText(uint8_t which) {
    if (!Run.fromBlock || which >= ProductTextCount) return nullptr;
    const char* text = NthText(Run.language.productTexts, which);
    return *text ? text : nullptr;
}

const char* RunProductTextOr(uint8_t which, const char* own) {
    const char* text = RunProductText(which);
    return text ? text : own;
}

bool RunLanguageChosen() { return Run.fromBlock; }

const char* RunLanguageCode() { return Run.fromBlock ? Run.language.code : "en"; }
uint16_t RunLanguageId() { return Run.fromBlock ? Run.language.langId : 0; }

bool AppendLogLanguage(UninstallLogWriter& log) {
    if (!Run.fromBlock) return true;
    return log.AppendExtension(LogLanguage, Run.language.logBlock, Run.language.logBlockSize);
}
