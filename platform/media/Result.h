#pragma once
// A value or the toolbox's 16-bit error code, for the toolbox's inner functions.

#include "MovieToolbox.h"

#include <cassert>
#include <optional>
#include <utility>

namespace media {

template <typename T> class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(OSErr error) : m_error(error) { assert(error != noErr); }

    bool ok() const { return m_value.has_value(); }
    OSErr error() const { return m_error; }
    T& value() { return *m_value; }
    T take() { return std::move(*m_value); }

private:
    std::optional<T> m_value;
    OSErr m_error = noErr;
};

} // namespace media
