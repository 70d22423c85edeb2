// The programs' own texts: every text that setup.exe and Uninstall.exe show which is not the
// product's (page titles, buttons, labels, boxes), one id each, with its English text as the
// programs have always shown it. A translation gives each id a text of its own language.
//
// A text may hold placeholders, where the program puts a name, a path or a number:
//   %s     a text, which the caller cuts to the room its buffer leaves
//   %.Ns   a text of at most N characters
//   %u %lu an unsigned 32-bit number (10 digits at most)
// A translation keeps the English text's placeholders, the same ones in the same order (the
// programs format with wsprintf); it may place them anywhere in its sentence. No other '%' is
// allowed: a text that passes ProgramTextFits can be handed to wsprintf with the English
// text's arguments, and what it gives fits the buffer the program formats it into.
//
// Freestanding: no C runtime, no allocation; both Windows programs compile it.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Setup's texts first, then the uninstaller's: the LogLanguage block carries only those from
// UninstallTextFirst on. Ids are stable in the order of this list; a new text goes at the end
// of its program's part, and a database or log made before it lacks it (see the readers).
enum ProgramTextId : uint16_t {
    // The wizard's pages (setup/wizard/pages.cpp, wizard.cpp; the dialog template).
    TextWelcomeTitle,
    TextWelcomeSubtitle,
    TextWelcomeHint,
    TextNextButton,
    TextBackButton,
    TextCancelButton,
    TextLicenceTitle,
    TextLicenceSubtitle,
    TextLicenceHint,
    TextLicenceAccept,
    TextAgreeButton,
    TextDestinationTitle,
    TextDestinationSubtitle,
    TextDestinationText,
    TextDestinationGroup,
    TextBrowseButton,
    TextDestinationHint,
    TextScopeMachine,
    TextScopeUser,
    TextReadyTitle,
    TextReadySubtitle,
    TextReadyBody,
    TextReadyHint,
    TextInstallButton,
    TextFinishedTitle,
    TextFinishedSubtitle,
    TextIncompleteSubtitle,
    TextFinishedHint,
    TextRunBox,
    TextFinishButton,
    TextExitQuestion,
    TextExitCaption,
    // The folder browser (setup/wizard/destination.cpp).
    TextBrowseTitle,
    TextBrowseFolderLabel,
    // The install run's boxes (setup/install/install.cpp).
    TextDefaultCaption,
    TextRetryFile,
    TextFolderRefused,
    TextNoRoom,
    TextNoUninstaller,
    TextIncomplete,
    TextDamagedRun,
    // The shell's boxes (setup/shell/shell.cpp, setup/install/upgrade.cpp; the install run's
    // refusal on Windows 95/98/ME of a name the code page cannot hold, setup/install/install.cpp).
    TextErrorCaption,
    TextDatabaseDamaged,
    TextOutOfMemory,
    TextNoSystemForm,
    TextNeeds64Bit,
    TextUnsupportedOs,
    TextNewerInstalled,
    TextRestartQuestion,
    TextRestartCaption,
    // The uninstaller's (uninstall/uninstall.cpp).
    TextUninstallCaption,
    TextUninstallQuestion,
    TextUninstallDone,
    TextUninstallDoneCaption,
    TextUninstallNotAll,
    TextUninstallErrorCaption,
    TextUninstallNoCopy,
    TextUninstallForeignLog,
    TextUninstallChangedLog,
    TextUninstallLogDamaged,
    ProgramTextCount,
};

constexpr uint16_t UninstallTextFirst = TextUninstallCaption;
constexpr uint16_t UninstallTextCount = ProgramTextCount - UninstallTextFirst;

constexpr uint16_t SetupTextCount = UninstallTextFirst;

// A text's English form (as the programs have always shown it) and its room: the longest it
// may be once formatted, in UTF-16 units without the terminator, which is what the buffer it is
// formatted into holds (see the placeholders above).
struct EnglishText {
    const char* text;
    uint16_t room;
};

// Setup's texts by id, the uninstaller's by id - UninstallTextFirst: two tables, so that each
// program carries only its own.
extern const EnglishText SetupEnglish[SetupTextCount];
extern const EnglishText UninstallEnglish[UninstallTextCount];

// Either table's entry for any id; {"", 0} beyond the list.
EnglishText EnglishProgramText(uint16_t id);

// The longest `text` (UTF-8) can be once formatted, in UTF-16 units: its own characters, each
// %.Ns's N, 10 for a number, nothing for a %s (its caller cuts it). SIZE_MAX when a '%' starts
// no placeholder of the list above, or the text is not UTF-8.
size_t FormattedUnitsMax(const char* text);

// What a format's `n`th placeholder (from 0), a %.Ns, shows of `from`: cut at a character's end
// to N bytes, into `to` (NameBufferSize bytes, format/sizes.h; the cut stays within them), for
// wsprintfA, whose %.Ns counts bytes and would cut a UTF-8 character in two. A translation's N
// is the English text's (SamePlaceholders). Returns `to`; an empty text when that placeholder is
// no %.Ns.
const char* PlaceholderText(char* to, const char* format, unsigned n, const char* from);

// Whether two texts hold the same placeholders in the same order.
bool SamePlaceholders(const char* a, const char* b);

// Whether `text` (UTF-8) may stand for the English one: UTF-8, the English text's
// placeholders, and once formatted within its room.
bool ProgramTextFits(const EnglishText& english, const char* text);
