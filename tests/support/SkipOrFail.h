#pragma once
// A case that cannot run here because a tool or a right it needs is missing (mpv, ImageMagick, the
// right to mount a tmpfs) skips on a developer's machine. Under CI (CI=true) every such tool and
// right is installed by the project's own scripts, so the same lack is an install fault, and the
// case fails with the reason instead of passing silently.
//
//   if (!mpvInstalled())
//       SKIP_OR_FAIL_IN_CI("mpv is not installed");
//
// The reason may be a stream expression: SKIP_OR_FAIL_IN_CI("cannot mount (" << strerror(errno) << ")").

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

inline bool runningInCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace testsupport

#define SKIP_OR_FAIL_IN_CI(reason)                                                                           \
    do {                                                                                                     \
        if (::testsupport::runningInCi())                                                                    \
            FAIL() << reason << " (under CI=true a missing tool or right is an install fault)";              \
        else                                                                                                 \
            GTEST_SKIP() << reason;                                                                          \
    } while (false)
