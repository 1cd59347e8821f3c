#pragma once
// Free space of the filesystem that holds a path.

#include <cstdint>
#include <optional>
#include <string>

// The bytes that an unprivileged user may still write on the filesystem holding path (the
// blocks reserved for root are not counted), or nullopt when the filesystem cannot be asked,
// for example because the path does not exist.
std::optional<std::int64_t> availableBytes(const std::string& path);
