// framecode: reads the frame number from a sample movie's picture, or finds the picture in a
// screenshot, for end-to-end tests written in other languages.
//
//   framecode read IMAGE [--crop X,Y,W,H]   prints the frame number
//   framecode locate IMAGE                  prints "X Y W H" of the bordered picture
//   framecode frames MOVIE                  prints the number of every frame FFmpeg decodes
//                                           from the movie, one a line ("-" where none shows)
//
// Exit status: 0 when found, 1 when not found, 2 on bad arguments or an unreadable image.

#include "pictures/FfmpegOutput.h"
#include "pictures/FrameCode.h"
#include "pictures/Image.h"
#include "pictures/MovieProbe.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace pictures;

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;

void printUsage()
{
    std::cerr << "usage: framecode read IMAGE [--crop X,Y,W,H]\n"
                 "       framecode locate IMAGE\n"
                 "       framecode frames MOVIE\n";
}

bool parseRect(const std::string& text, PictureRect& rect)
{
    int* fields[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (size_t i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(p, end, *fields[i]);
        if (error != std::errc())
            return false;
        p = next;
        if (i < 3) {
            if (p == end || *p != ',')
                return false;
            ++p;
        }
    }
    return p == end;
}

// A whole screenshot has no code where a picture's size would put it, so when the image itself
// carries none the bordered picture inside it is tried.
std::optional<int> readFromImage(const RgbImage& image)
{
    if (const auto number = readFrameNumber(image))
        return number;
    if (const auto rect = locatePicture(image))
        return readFrameNumber(crop(image, *rect));
    return std::nullopt;
}

int runRead(const std::vector<std::string>& args)
{
    if (args.size() != 1 && !(args.size() == 3 && args[1] == "--crop")) {
        printUsage();
        return kExitUsage;
    }
    RgbImage image = readImageFile(args[0]);
    if (args.size() == 3) {
        PictureRect rect;
        if (!parseRect(args[2], rect)) {
            std::cerr << "framecode: --crop wants X,Y,W,H, not " << args[2] << "\n";
            return kExitUsage;
        }
        image = crop(image, rect);
    }
    const auto number = args.size() == 3 ? readFrameNumber(image) : readFromImage(image);
    if (!number) {
        std::cerr << "framecode: no frame number in " << args[0] << "\n";
        return kExitNotFound;
    }
    std::cout << *number << "\n";
    return kExitFound;
}

int runLocate(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        printUsage();
        return kExitUsage;
    }
    const auto rect = locatePicture(readImageFile(args[0]));
    if (!rect) {
        std::cerr << "framecode: no bordered picture in " << args[0] << "\n";
        return kExitNotFound;
    }
    std::cout << rect->x << " " << rect->y << " " << rect->width << " " << rect->height << "\n";
    return kExitFound;
}

int runFrames(const std::vector<std::string>& args)
{
    if (args.size() != 1) {
        printUsage();
        return kExitUsage;
    }
    const int64_t count = decodeVideoFrames(args[0], [](const DecodedFrame& frame) {
        const auto number = readFrameNumber(frame.picture);
        std::cout << (number ? std::to_string(*number) : std::string("-")) << "\n";
    });
    return count > 0 ? kExitFound : kExitNotFound;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printUsage();
        return kExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (args[0] == "read")
            return runRead(rest);
        if (args[0] == "locate")
            return runLocate(rest);
        if (args[0] == "frames")
            return runFrames(rest);
    } catch (const ImageError& error) {
        std::cerr << "framecode: " << error.what() << "\n";
        return kExitUsage;
    } catch (const FfmpegError& error) {
        std::cerr << "framecode: " << error.what() << "\n";
        return kExitUsage;
    }
    printUsage();
    return kExitUsage;
}
