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

// The text of a control in a dialog template (UTF-16 code units as 8-bit characters, for
// Windows-1252 text), or an error.
Expected<std::string> DialogControlText(const std::vector<uint8_t>& dialog, uint16_t id);
