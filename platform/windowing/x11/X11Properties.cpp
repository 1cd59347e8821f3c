#include "X11Properties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>

namespace x11 {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

struct Property {
    Atom type = None;
    int format = 0;
    unsigned long itemCount = 0;
    std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Titles and client lists are far below this; a larger property is read in part.
constexpr long kMaxPropertyLongs = 1 << 16;

std::optional<Property> readProperty(Connection& connection, Window window, const char* name)
{
    if (!connection.isAlive())
        return std::nullopt;
    Property property;
    unsigned long bytesAfter = 0;
    unsigned char* data = nullptr;
    // The length limit counts 32-bit units, so 65536 of them allow up to 262144 bytes.
    const int status = XGetWindowProperty(connection.display(), window, connection.atom(name), 0,
                                          kMaxPropertyLongs, False, AnyPropertyType, &property.type,
                                          &property.format, &property.itemCount, &bytesAfter, &data);
    // Ownership is taken before the status check, so the early return frees the data too.
    property.data.reset(data);
    // A missing property is no error to Xlib: the status is Success and the type None.
    if (status != Success || property.type == None)
        return std::nullopt;
    return property;
}

std::string bytesOf(const Property& property)
{
    const auto* bytes = reinterpret_cast<const char*>(property.data.get());
    // itemCount equals the byte count just for format 8, which title() checks before coming here.
    return bytes ? std::string(bytes, property.itemCount) : std::string();
}

std::string latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x80) {
            utf8 += c;
        } else {
            // Codes from 0x80 up take two bytes: 0xe9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 =
            // 0xa9.
            utf8 += static_cast<char>(0xc0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return utf8;
}

std::string compoundTextToUtf8(Connection& connection, const Property& property)
{
    XTextProperty text{property.data.get(), property.type, property.format, property.itemCount};
    char** list = nullptr;
    int count = 0;
    // A positive result counts characters that could not be converted and still comes with a list;
    // a negative one is a failure, and the raw bytes are returned instead.
    if (Xutf8TextPropertyToTextList(connection.display(), &text, &list, &count) < Success || count < 1)
        return bytesOf(property);
    std::string utf8 = list[0];
    XFreeStringList(list);
    return utf8;
}

} // namespace

std::optional<std::vector<unsigned long>> cardinals(Connection& connection, Window window, const char* name)
{
    const std::optional<Property> property = readProperty(connection, window, name);
    if (!property || property->format != 32)
        return std::nullopt;
    // Xlib hands 32-bit items over as longs, whatever the size of a long.
    const auto* items = reinterpret_cast<const long*>(property->data.get());
    std::vector<unsigned long> values;
    // Where long has 64 bits an item with its top bit set can arrive sign-extended; the mask
    // brings -1 back to 0xffffffff.
    for (unsigned long i = 0; items && i < property->itemCount; ++i)
        values.push_back(static_cast<unsigned long>(items[i]) & 0xffffffffUL);
    return values;
}

bool hasProperty(Connection& connection, Window window, const char* name)
{
    return readProperty(connection, window, name).has_value();
}

std::optional<std::string> title(Connection& connection, Window window)
{
    const std::optional<Property> netName = readProperty(connection, window, "_NET_WM_NAME");
    // An empty _NET_WM_NAME still counts as the title; one of another format falls through to
    // WM_NAME.
    if (netName && netName->format == 8)
        return bytesOf(*netName);
    const std::optional<Property> name = readProperty(connection, window, "WM_NAME");
    if (!name || name->format != 8)
        return std::nullopt;
    if (name->type == XA_STRING)
        return latin1ToUtf8(bytesOf(*name));
    if (name->type == connection.atom("COMPOUND_TEXT"))
        return compoundTextToUtf8(connection, *name);
    return bytesOf(*name);
}

} // namespace x11
