#pragma once
// Reading the screen's pixels from an X server: what the root window shows, which is the screen
// with every window on it, as the server has composed it.
//
// With MIT-SHM the server writes the pixels into a shared segment that is kept for the next read
// while it is large enough; the image that describes it is kept while the area's size stays
// the same, as it does for a grabber that copies one viewport again and again. Without the
// extension, or when the server cannot attach the segment (a server on another machine), each
// read is a plain GetImage. Only true-colour screens are read.
//
// Rootless Xwayland keeps no pixels for its root window: it refuses a plain read of it (BadMatch)
// and answers a shared-memory one with black. There a read takes the pixels of the top-level
// client window that holds the area's centre: the one this process last raised
// (BringWindowToTop) when it does, as a grabber raises the player before every capture, else the
// topmost in the stacking order that is not this process's own (a grabber's window lies over the
// player). It reads the area in that window's coordinates, as the window itself has drawn it,
// windows lying over it left out; parts of the area beyond the window read as black.

#include "SharedSegment.h"
#include "X11Connection.h"
#include "X11Windows.h"
#include "windowing/ScreenReader.h"

#include <memory>
#include <optional>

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

    // Where a read takes its pixels: at (x, y) in the drawable's own coordinates, target's size.
    struct Source {
        Drawable drawable = None;
        int x = 0;
        int y = 0;
        int depth = 0;
    };
    bool rootServesPixels();
    bool readFrom(const Source& source, const RgbPixels& target);
    bool readShared(const Source& source, const RgbPixels& target);
    bool readPlain(const Source& source, const RgbPixels& target);
    // The client window a read of the area takes its pixels from, and the area in root
    // coordinates over that window.
    struct ClientArea {
        ShownClient client;
        PixelRect area;
    };
    std::optional<ClientArea> clientUnder(const PixelRect& area);
    bool readFromClientUnder(const PixelRect& area, const RgbPixels& target);
    bool prepareSharedImage(int widthPixels, int heightPixels);
    bool convert(const XImage& image, const RgbPixels& target) const;

    Connection& m_connection;
    Visual* m_visual;
    int m_depth;
    bool m_useSharedMemory;
    std::unique_ptr<SharedSegment> m_segment;
    ImagePointer m_sharedImage;
    std::optional<bool> m_rootServesPixels; // asked on the first read
};

} // namespace x11
