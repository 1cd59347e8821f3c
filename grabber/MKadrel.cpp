/*
 * Holds the state record the forms share, with pure arithmetic for placing the two windows and a
 * free-space query. The query hands its figure over through GrabberState.DiskFreeBytes, so
 * FreeBytesOnDrive overwrites that field unless the directory is blank.
 */
#include "MKadrel.h"

#include "forms/Conversions.h"
#include "windowing/DiskFree.h"

GrabberStateRecord GrabberState;

std::string TrimSpaces(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    // A non-space exists here, so the second search cannot fail; tabs are kept.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

std::int32_t nearest(double value) { return ToInt32(value); }

} // namespace

Placement PlayerPlacement(double screenWidth, double screenHeight, std::int32_t clientWidth,
                          std::int32_t clientHeight)
{
    Placement place;
    place.left = nearest(screenWidth - clientWidth + 2);
    // Screen width 1024 and client width 320 give 706, then left 353 and right 679.
    place.left = nearest(place.left / 2.0);
    place.right = clientWidth + place.left + 6;
    place.top = nearest(screenHeight - clientHeight);
    place.top = nearest(place.top / 2.0);
    place.bottom = clientHeight + place.top + 44;
    return place;
}

Placement GrabberPlacement(const Placement& player)
{
    Placement place = player;
    // Bottom stays, so the height shrinks by 44, and the width by 5.
    place.top += 44;
    place.left += 20;
    place.right += 15;
    return place;
}


std::int64_t FreeBytesOnDrive(const std::string& directory)
{
    const std::string trimmed = TrimSpaces(directory);
    if (trimmed.empty())
        return 0;
    if (!QueryDiskFree(trimmed))
        return 0;
    return GrabberState.DiskFreeBytes;
}

bool QueryDiskFree(const std::string& root)
{
    const std::optional<std::int64_t> bytes = availableBytes(root);
    // Storing 0 on failure keeps an earlier disk's figure from lingering.
    GrabberState.DiskFreeBytes = bytes.value_or(0);
    return bytes.has_value();
}
