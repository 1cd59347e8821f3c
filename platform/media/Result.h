#pragma once
// A value or the reason there is none, for the toolbox's inner functions: the toolbox's 16-bit
// error code and, where it is known, what lies behind it (Failure.h).

#include "Failure.h"
#include "MovieToolbox.h"

#include <cassert>
#include <optional>
#include <utility>

namespace media {

template <typename T> class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(OSErr error) : m_failure{error, kindOf(error), {}, {}} { assert(error != noErr); }
    Result(Failure failure) : m_failure(std::move(failure)) { assert(m_failure.code != noErr); }

    bool ok() const { return m_value.has_value(); }
    OSErr error() const { return m_failure.code; }
    const Failure& failure() const { return m_failure; }
    T& value() { return *m_value; }
    T take() { return std::move(*m_value); }

private:
    std::optional<T> m_value;
    Failure m_failure;
};

} // namespace media
