#pragma once
// The boxes of a QuickTime file as a tree, for tests that craft or damage movies: find a box,
// change its payload, and write the file again with every size recomputed.

#include <cstdint>
#include <string>
#include <vector>

namespace mediatest {

struct Box {
    std::string type;
    std::string payload;     // a leaf's bytes after its header
    std::vector<Box> children; // a container's boxes
    bool container = false;
};

std::vector<Box> parseBoxes(const std::string& bytes);
std::string writeBoxes(const std::vector<Box>& boxes);

// The first box along a path of types such as "moov/trak/mdia/minf/stbl/stsz", or nullptr.
Box* findBox(std::vector<Box>& boxes, const std::string& path);
// Every box of this type anywhere in the tree, in file order.
std::vector<Box*> findAll(std::vector<Box>& boxes, const std::string& type);

// Big-endian numbers, as QuickTime stores them.
std::string be32(std::uint32_t value);
std::string be64(std::uint64_t value);
std::uint32_t readBe32(const std::string& bytes, std::size_t at);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

} // namespace mediatest
