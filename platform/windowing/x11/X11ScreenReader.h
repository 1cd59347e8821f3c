#pragma once
// Reading the screen's pixels from an X server: what the root window shows, which is the screen
// with every window on it, as the server has composed it.
//
// With MIT-SHM the server writes the pixels into a shared segment that is kept for the next read
// while it is large enough; the image that describes it is kept while the area's size stays
// the same, as it does for a grabber that copies one viewport again and again. Without the
// extension, or when the server cannot attach the segment (a server on another machine), each
// read is a plain GetImage. Only true-colour screens are read.

#include "ScreenReader.h"
#include "x11/SharedSegment.h"
#include "x11/X11Connection.h"

#include <memory>

namespace x11 {

enum class SharedMemoryUse { WhenOffered, Never };

class X11ScreenReader : public ScreenReader {
public:
    explicit X11ScreenReader(Connection& connection, SharedMemoryUse use = SharedMemoryUse::WhenOffered);
    ~X11ScreenReader() override;

    std::optional<ScreenSize> screenSize() override;
    bool read(const PixelRect& area, const RgbPixels& target) override;

    // Whether reads go through a shared segment: the server offers MIT-SHM, it was not declined,
    // and no attach has failed.
    bool usesSharedMemory() const { return m_useSharedMemory; }

private:
    struct ImageDeleter {
        void operator()(XImage* image) const;
    };
    using ImagePointer = std::unique_ptr<XImage, ImageDeleter>;

    bool readShared(const PixelRect& area, const RgbPixels& target);
    bool readPlain(const PixelRect& area, const RgbPixels& target);
    bool prepareSharedImage(int widthPixels, int heightPixels);
    bool convert(const XImage& image, const RgbPixels& target) const;

    Connection& m_connection;
    Visual* m_visual;
    int m_depth;
    bool m_useSharedMemory;
    std::unique_ptr<SharedSegment> m_segment;
    ImagePointer m_sharedImage;
};

} // namespace x11
