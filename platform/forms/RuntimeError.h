#pragma once
// The one exception type that carries the forms toolkit's run-time errors.
//
// A forms program stops a routine with a numbered run-time error when a conversion fails, a
// number overflows or a write fails; here every such error is one RuntimeError with a category,
// so that a caller can tell a cancelled dialog from a bad number without parsing the message.
// The message names the cause ("\"abc\" is not a number"); the caller that knows what the value
// was for adds that with withContext ("... of seconds").

#include <stdexcept>
#include <string>
#include <string_view>

class RuntimeError : public std::runtime_error {
public:
    enum class Category {
        TypeMismatch,
        Overflow,
        DivisionByZero,
        Cancelled,
        WriteFailed,
        InvalidArgument,
        WindowGone,
        CopyFailed,
    };

    RuntimeError(Category category, const std::string& message)
        : std::runtime_error(message), m_category(category)
    {
    }

    Category category() const noexcept { return m_category; }

    // The same error with the caller's words after the cause, separated by a space.
    RuntimeError withContext(std::string_view context) const
    {
        return RuntimeError(m_category, std::string(what()) + " " + std::string(context));
    }

private:
    Category m_category;
};
