/*
 * Turns the bytes of a movie file into a tree of boxes and back, so a test can find a box, change
 * it and write the file again. Containers hold children, and other boxes keep their payload as raw
 * bytes.
 */
#include "QuickTimeBoxes.h"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace mediatest {

namespace {

const std::set<std::string> kContainers{"moov", "trak", "mdia", "minf", "stbl", "dinf", "edts", "moof", "traf", "mvex"};

// Parses the boxes in [from, to) and calls itself for the inside of a container, so a child can't
// reach past its parent. Fewer than 8 bytes left at the end are ignored.
std::vector<Box> parseRange(const std::string& bytes, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (from + 8 <= to) {
        std::uint64_t size = readBe32(bytes, from);
        std::size_t header = 8;
        // A size of 1 means that the real size follows as 64 bits, making the header 16 bytes; 0
        // means that the box runs to the end of the range.
        if (size == 1) {
            size = static_cast<std::uint64_t>(readBe32(bytes, from + 8)) << 32 | readBe32(bytes, from + 12);
            header = 16;
        } else if (size == 0) {
            size = to - from;
        }
        // A size below its own header would also keep the loop from moving on properly.
        if (size < header || from + size > to)
            throw std::runtime_error("damaged box at " + std::to_string(from));
        Box box;
        box.type = bytes.substr(from + 4, 4);
        box.container = kContainers.count(box.type) != 0;
        if (box.container)
            box.children = parseRange(bytes, from + header, from + size);
        else
            box.payload = bytes.substr(from + header, size - header);
        boxes.push_back(std::move(box));
        from += size;
    }
    return boxes;
}

} // namespace

std::string be32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string be64(std::uint64_t value) { return be32(static_cast<std::uint32_t>(value >> 32)) + be32(static_cast<std::uint32_t>(value)); }

std::uint32_t readBe32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::vector<Box> parseBoxes(const std::string& bytes) { return parseRange(bytes, 0, bytes.size()); }

// Sizes are computed anew from the contents, so edited payloads need no other update. Headers are
// written in the 8-byte form, even for a box read with a 16-byte one.
std::string writeBoxes(const std::vector<Box>& boxes)
{
    std::string out;
    for (const Box& box : boxes) {
        const std::string body = box.container ? writeBoxes(box.children) : box.payload;
        out += be32(static_cast<std::uint32_t>(body.size() + 8)) + box.type + body;
    }
    return out;
}

// Backtracks: if the first "trak" lacks the rest of the path, the next one is tried.
Box* findBox(std::vector<Box>& boxes, const std::string& path)
{
    const std::size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (Box& box : boxes) {
        if (box.type != head)
            continue;
        if (slash == std::string::npos)
            return &box;
        if (Box* found = findBox(box.children, path.substr(slash + 1)))
            return found;
    }
    return nullptr;
}

// Lists a box before those inside it. The pointers go into the given tree and hold only while its
// vectors are not resized.
std::vector<Box*> findAll(std::vector<Box>& boxes, const std::string& type)
{
    std::vector<Box*> found;
    for (Box& box : boxes) {
        if (box.type == type)
            found.push_back(&box);
        for (Box* inner : findAll(box.children, type))
            found.push_back(inner);
    }
    return found;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace mediatest
