// A dialog template's controls, read and changed: the wizard dialog's brand label.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/tarvex/common/error.h"

// A dialog template (DLGTEMPLATE, not the extended form) with the text of control id set to
// text (UTF-8), the control made width dialog units wide; BadSetupProgram when the
// template is damaged or has no such control.
Expected<std::vector<uint8_t>> SetDialogControlText(const std::vector<uint8_t>& dialog, uint16_t id,
                                                    const std::string& text, int width);

// The template with control id made height dialog units tall; BadSetupProgram when the
// template is damaged or has no such control.
Expected<std::vector<uint8_t>> SetDialogControlHeight(const std::vector<uint8_t>& dialog, uint16_t id, int height);

// A control's height in dialog units, or an error.
Expected<int> DialogControlHeight(const std::vector<uint8_t>& dialog, uint16_t id);

// The template with its font's face name (DS_SETFONT) set to `face`, the point size kept;
// BadSetupProgram when the template is damaged or names no font.
Expected<std::vector<uint8_t>> SetDialogFontFace(const std::vector<uint8_t>& dialog, const std::u16string& face);

// The face name of a dialog template's font (UTF-16 code units as 8-bit characters), or an
// error.
Expected<std::string> DialogFontFace(const std::vector<uint8_t>& dialog);

// The text of a control in a dialog template (UTF-16 code units as 8-bit characters, for
// Windows-1252 text), or an error.
Expected<std::string> DialogControlText(const std::vector<uint8_t>& dialog, uint16_t id);
