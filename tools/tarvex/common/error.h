// The tool's one error type. Every module (manifest, setup_file, compress, commands) returns its
// failures as a ToolError inside an Expected instead of throwing; the kind says what went wrong,
// so that no caller has to read the text to decide, and the text is what the user is shown.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

enum class ErrorKind {
    Unreadable,       // a file cannot be read
    Unwritable,       // a file or folder cannot be written
    NotSetupFile,     // too short to carry a payload
    BadPayload,       // the payload's size field is missing, zero or too large for memory
    DamagedStream,    // the packed stream does not decode
    DamagedDatabase,  // the decoded database runs past its end or has no files
    NotShellLink,     // a .lnk file that is no shell link, or a damaged one
    NoLog,            // an uninstaller without a log behind it
    DamagedLog,       // the uninstall log is cut or holds an item no writer makes
    BadSetupProgram,  // the setup program is not exactly PayloadOffset bytes long, or not a program
                      // whose resources the tool can rewrite
    BadBrand,         // a brand picture or icon that cannot be read or used
    BadManifest,      // the manifest has errors (its diagnostics say which)
    BadContent,       // content that the setup database cannot hold
    BadPackInput,     // nothing to pack, or 4 GiB or more
    UnsafePath,       // an installed path that would leave the extract folder
    OutOfMemory,      // memory ran out
    TooLarge,         // a product larger than every supported system's setup program can load
    Internal,         // the tool's own check of its output failed
};

struct ToolError {
    ErrorKind kind;
    std::string text;
};

// A value or the ToolError that kept it from being made.
template <class T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(ToolError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return v_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const ToolError& Error() const { return std::get<1>(v_); }

private:
    std::variant<T, ToolError> v_;
};

// Success or a ToolError, for work that gives no value.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(ToolError error) : error_(std::move(error)) {}

    bool Ok() const { return !error_; }
    explicit operator bool() const { return Ok(); }
    const ToolError& Error() const { return *error_; }

private:
    std::optional<ToolError> error_;
};
using Status = Expected<void>;
