/*
 * Prints runtime events to standard error for tracing, or nothing when tracing is off.
 */
#include "Trace.h"

#include <cstdio>
#include <cstdlib>

void FormsTrace(const char* kind, const std::string& subject, const std::string& text)
{
    // Read once, at the first call; changing FORMS_TRACE later has no effect, and even an empty
    // value enables tracing.
    static const bool tracing = std::getenv("FORMS_TRACE") != nullptr;
    if (!tracing)
        return;
    std::string escaped;
    for (const char c : text)
        escaped += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    std::fprintf(stderr, "%s [%s] [%s]\n", kind, subject.c_str(), escaped.c_str());
    std::fflush(stderr);
}
