/*
 * Holds the English texts and decides whether a translation may replace one. A small parser,
 * NextPlaceholder, turns each '%' sequence into a number; the length bound, the placeholder
 * comparison and the precision lookup all walk a text through it, so they agree on what a
 * placeholder is. ProgramTextFits joins the length bound and the comparison against an entry's
 * text and room. PlaceholderText uses the precision lookup to cut a name before it is formatted.
 */
#include "format/program_texts.h"

#include "format/sizes.h"
#include "format/unicode_texts.h"

namespace {

// The buffers the texts are formatted into: the scratch text of PathBufferSize, and the
// 1024 characters wsprintf writes at most (also the uninstaller's work buffers).
constexpr uint16_t Scratch = 259;
constexpr uint16_t Box = 1023;

}  // namespace

// The position is the id, so entries must keep ProgramTextId's order. A text's placeholders also
// fix the arguments its caller passes to wsprintf, so changing one here means changing that call
// too.
const EnglishText SetupEnglish[SetupTextCount] = {
    {"Welcome to the %s Setup program", Scratch},
    {"This program will install %s on your computer.", Scratch},
    {"To continue installation, click 'Next'. To exit without installing, click 'Cancel'.", Box},
    {"Next >", Box},
    {"< Back", Box},
    {"Cancel", Box},
    {"License Agreement", Box},
    {"Please review the licence terms before installing %s.", Scratch},
    {"Press Page Down to see the rest of the agreement.", Box},
    {"If you accept all the terms of the agreement, click 'I Agree' to continue. You must accept "
     "the agreement to install %s.",
     Scratch},
    {"I Agree", Box},
    {"Destination Location", Box},
    {"Choose the folder in which to install %s.", Scratch},
    {"Setup will install %s in the following folder.\r\nTo install in a different folder, click "
     "'Browse' and select another folder.",
     Scratch},
    {"Destination Folder", Box},
    {"Browse...", Box},
    {"Click 'Next' to continue...", Box},
    {"Install for all users of this computer", Box},
    {"Install just for me", Box},
    {"Start Installation", Box},
    {"You are now ready to install %s.", Scratch},
    {"It will take a little time.", Box},
    {"Click the 'Install' to begin the installation or 'Back' to reenter the installation "
     "information.",
     Box},
    {"Install", Box},
    {"Completing setup wizard", Box},
    {"%s has been successfully installed on your computer.", Scratch},
    {"%s is not completely installed on your computer.", Scratch},
    {"Click 'Finish' to exit this installation.", Box},
    {"Run %s", Scratch},
    {"Finish", Box},
    {"Setup is not complete.\r\nYou may run the setup program at later time to complete the "
     "operations.\r\nAre you sure want to quit the setup?",
     Box},
    {"Exit Setup", Box},
    {"Select Destination Directory", Box},
    {"Folder:", Box},
    {"Setup", Box},
    {"Setup cannot write the file\n\n%s\n\nIf a program uses it, close that program and click "
     "Retry, or click Cancel to leave the file out.",
     Box},
    {"Setup cannot install into the folder\n\n%s\n\nPlease go back and choose another folder.", Box},
    {"Not enough space on drive %s.\n\nNeeded: %lu KB\nFree: %lu KB", Scratch},
    {"Setup could not write Uninstall.exe: the product cannot be removed.", Box},
    {"The installation is incomplete: %u file(s), %u shortcut(s) and %u registry value(s) could "
     "not be installed. Run Setup again to repair it.",
     Scratch},
    {"The setup database is damaged: the installation is incomplete.", Box},
    {"ERROR", Box},
    {"Database is destroyed !", Box},
    {"Memory Allocation failed !\r\nPlease check your system settings for Virtual Memory and "
     "restart the program.",
     Box},
    {"Setup cannot install this product on this system: its language settings have no form for the "
     "text\n\n%s\n\nChoose a system language that has these characters, or use Windows NT, 2000 or later.",
     Box},
    {"This program needs a 64-bit version of Windows.", Box},
    {"This program does not support your operating system.\r\n\r\nPlease refer to the system "
     "requirements in the program's documentation.",
     Box},
    {"A newer version of %.200s is already installed.", Scratch},
    {"This system must be restarted to complete the installation.\r\nPress the OK button to "
     "restart this computer or No to return to Windows without restarting.",
     Box},
    {"Installer Information", Box},
};

// Indexed by id - UninstallTextFirst. The precisions leave translations room for longer wording:
// the first entry comes to at most 10 + 501 = 511 units of its 1023.
const EnglishText UninstallEnglish[UninstallTextCount] = {
    {"Uninstall %.501s", Box},
    {"This program will remove %.415s and all of its components from your computer.\r\n"
     "Do you wish to proceed?",
     Box},
    {"%.461s has been successfully removed from your computer.", Box},
    {"Uninstall Complete", Box},
    {"%u item(s) of %.150s could not be removed, the first:\r\n%.259s", Box},
    {"ERROR", Box},
    {"Cannot make a temporary copy.", Box},
    {"The uninstall log does not belong to the folder this uninstaller is in. Nothing was removed.",
     Box},
    {"The uninstall log was changed after Setup wrote it. Only files in the install folder were "
     "removed; shortcuts, registry entries and the uninstaller were left.",
     Box},
    {"Database is destroyed !", Box},
};

// Joins the two tables into one id range: id 50 is the first uninstaller text, at index 0, and id
// 60 is beyond the list. The room of 0 given there admits only an empty text.
EnglishText EnglishProgramText(uint16_t id) {
    if (id < SetupTextCount) return SetupEnglish[id];
    if (id < ProgramTextCount) return UninstallEnglish[id - UninstallTextFirst];
    return {"", 0};
}

namespace {

// Larger than any uint16_t room, so a text that cannot be measured fails the comparison in
// ProgramTextFits without a check of its own.
constexpr size_t NoBound = ~size_t(0);

// The placeholder at text[*at] (a '%'): its form as one small number, *at moved behind it,
// *width set to what it adds once formatted; 0 when it is none of the list's.
//   1: %s, 2: %u, 3: %lu, 4 + N: %.Ns (N from 0 to 9999)
uint32_t NextPlaceholder(const char* text, size_t* at, size_t* width) {
    // A '%' at the text's end leaves p on the terminator, which matches no form; p[1] is read only
    // after p[0] proved to be a character. On failure *at stays on the '%', so callers must stop
    // there or they would loop forever.
    const char* p = text + *at + 1;
    uint32_t form = 0;
    *width = 0;
    if (p[0] == 's') {
        form = 1;
        p += 1;
    } else if (p[0] == 'u') {
        form = 2;
        *width = 10;
        p += 1;
    } else if (p[0] == 'l' && p[1] == 'u') {
        form = 3;
        *width = 10;
        p += 2;
    } else if (p[0] == '.' && p[1] >= '0' && p[1] <= '9') {
        size_t precision = 0;
        int digits = 0;
        // Takes four digits at most, which keeps the number small: "%.200s" gives 200, while
        // "%.12345s" stops before the 5, finds no 's' and is refused.
        for (++p; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) precision = precision * 10 + size_t(*p - '0');
        if (*p != 's') return 0;
        ++p;
        // The offset of 4 keeps even %.0s apart from forms 1 to 3 and puts N into the form, so
        // that comparing two forms also compares their precisions.
        form = 4 + uint32_t(precision);
        *width = precision;
    } else {
        return 0;
    }
    *at = size_t(p - text);
    return form;
}

}  // namespace

// Adds up the worst case. The text "Not enough space on drive %s." with its two %lu numbers has 50
// characters of its own and 10 for each number, so 70 units; the drive name counts nothing here.
size_t FormattedUnitsMax(const char* text) {
    size_t units = 0, at = 0;
    while (text[at]) {
        if (text[at] == '%') {
            size_t width;
            if (!NextPlaceholder(text, &at, &width)) return NoBound;
            units += width;
            continue;
        }
        uint32_t codePoint;
        if (!NextUtf8(text, &at, &codePoint)) return NoBound;
        // A code point above 0xFFFF takes a surrogate pair in UTF-16, hence two units.
        units += codePoint > 0xFFFF ? 2 : 1;
    }
    return units;
}

namespace {

// The N of a text's `n`th placeholder (from 0) when it is a %.Ns; 0 for any other, or for a
// text with fewer placeholders.
size_t PlaceholderPrecision(const char* text, unsigned n) {
    size_t at = 0;
    // In "%u item(s) of %.150s could not be removed, the first:\r\n%.259s", n = 1 gives 150 and n
    // = 0 gives 0, since a %u has no precision. Stepping by bytes is enough, because '%' never
    // occurs inside a multi-byte UTF-8 character.
    for (unsigned seen = 0; text[at];) {
        if (text[at] != '%') {
            ++at;
            continue;
        }
        size_t width;
        uint32_t form = NextPlaceholder(text, &at, &width);
        if (form == 0) return 0;
        if (seen++ == n) return form >= 4 ? width : 0;
    }
    return 0;
}

}  // namespace

const char* PlaceholderText(char* to, const char* format, unsigned n, const char* from) {
    size_t bytes = PlaceholderPrecision(format, n);
    // Precisions may reach 9999 but `to` holds 778 bytes, so the cut is held to 777 and leaves
    // room for the terminator.
    return CutAtCharacter(to, from, bytes < NameBufferSize ? bytes : NameBufferSize - 1);
}

bool SamePlaceholders(const char* a, const char* b) {
    size_t atA = 0, atB = 0;
    for (;;) {
        while (a[atA] && a[atA] != '%') ++atA;
        while (b[atB] && b[atB] != '%') ++atB;
        // Reached when at least one text has no '%' left. They match only if both ran out
        // together; otherwise one has a placeholder more.
        if (!a[atA] || !b[atB]) return !a[atA] && !b[atB];
        size_t width;
        uint32_t formA = NextPlaceholder(a, &atA, &width);
        uint32_t formB = NextPlaceholder(b, &atB, &width);
        // Testing formA for 0 is enough: a bad placeholder in b alone makes the forms differ. %u
        // and %lu differ too, although both are 10 wide.
        if (formA == 0 || formA != formB) return false;
    }
}

bool ProgramTextFits(const EnglishText& english, const char* text) {
    // The measure runs first and also rejects bad UTF-8 and unknown placeholders anywhere in the
    // text. The comparison then makes sure that the English text's arguments suit the translation.
    return FormattedUnitsMax(text) <= english.room && SamePlaceholders(english.text, text);
}
