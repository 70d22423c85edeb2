// What the commands share (see report.h).
#include "tools/tarvex/commands/report.h"

#include "tools/tarvex/common/text1252.h"

Json JsonText(const char* text1252) { return Cp1252ToUtf8(text1252); }
// With the replace handler, bytes that are not valid UTF-8 come out as replacement characters. The
// default handler would throw an exception that Guarded does not catch.
void PrintJson(const Json& json, std::ostream& out) {
    out << json.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

const char* RootKeyText(uint32_t root) {
    // The check must come first, as it keeps the index inside RootKeyNames.
    return IsRootKeyValue(root) ? RootKeyNames[root - RootKeyFirst].longName : "?";
}

const char* ValueFormName(ValueForm form) {
    return form == ValueKeyOnly ? "none" : form == ValueDefault ? "default" : "named";
}

int ExitCode(const Status& status, std::ostream& err) {
    if (status) return 0;
    err << "tarvex: " << EscapeControls(status.Error().text, false) << "\n";
    return 1;
}
