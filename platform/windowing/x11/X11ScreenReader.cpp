#include "x11/X11ScreenReader.h"

#include "PixelFormat.h"
#include "x11/X11Windows.h"

#include <X11/Xutil.h>

namespace x11 {

namespace {

bool isTrueColour(const Visual* visual)
{
    return visual != nullptr && (visual->c_class == TrueColor || visual->c_class == DirectColor);
}

} // namespace

void X11ScreenReader::ImageDeleter::operator()(XImage* image) const
{
    // A shared image's pixels belong to the segment, not to the image.
    if (image->obdata != nullptr)
        image->data = nullptr;
    XDestroyImage(image);
}

X11ScreenReader::X11ScreenReader(Connection& connection, SharedMemoryUse use)
    : m_connection(connection),
      m_visual(DefaultVisual(connection.display(), DefaultScreen(connection.display()))),
      m_depth(DefaultDepth(connection.display(), DefaultScreen(connection.display()))),
      m_useSharedMemory(use == SharedMemoryUse::WhenOffered && XShmQueryExtension(connection.display()))
{
}

X11ScreenReader::~X11ScreenReader()
{
    m_sharedImage.reset();
    m_segment.reset();
}

std::optional<ScreenSize> X11ScreenReader::screenSize()
{
    ErrorTrap trap(m_connection);
    const std::optional<Geometry> root = geometry(m_connection, m_connection.root());
    if (!root)
        return std::nullopt;
    return ScreenSize{root->widthPixels, root->heightPixels};
}

bool X11ScreenReader::read(const PixelRect& area, const RgbPixels& target)
{
    if (!m_connection.isAlive() || !isTrueColour(m_visual) || area.widthPixels <= 0 || area.heightPixels <= 0)
        return false;
    if (m_useSharedMemory && prepareSharedImage(area.widthPixels, area.heightPixels))
        return readShared(area, target);
    return readPlain(area, target);
}

bool X11ScreenReader::prepareSharedImage(int widthPixels, int heightPixels)
{
    if (m_sharedImage && m_sharedImage->width == widthPixels && m_sharedImage->height == heightPixels)
        return true;
    m_sharedImage.reset();
    XShmSegmentInfo description{};
    ImagePointer image(XShmCreateImage(m_connection.display(), m_visual, static_cast<unsigned>(m_depth),
                                       ZPixmap, nullptr, &description, static_cast<unsigned>(widthPixels),
                                       static_cast<unsigned>(heightPixels)));
    if (!image)
        return false;
    const auto neededBytes =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(heightPixels);
    if (!m_segment || m_segment->sizeBytes() < neededBytes) {
        m_segment.reset();
        m_segment = SharedSegment::create(m_connection, neededBytes);
        if (!m_segment) {
            // The server cannot share memory with us; every read from now on is a plain one.
            m_useSharedMemory = false;
            return false;
        }
    }
    image->data = m_segment->info().shmaddr;
    image->obdata = reinterpret_cast<char*>(&m_segment->info());
    m_sharedImage = std::move(image);
    return true;
}

bool X11ScreenReader::readShared(const PixelRect& area, const RgbPixels& target)
{
    ErrorTrap trap(m_connection);
    const Bool got = XShmGetImage(m_connection.display(), m_connection.root(), m_sharedImage.get(), area.x,
                                  area.y, AllPlanes);
    if (!got || !trap.succeededUpToReply())
        return false;
    return convert(*m_sharedImage, target);
}

bool X11ScreenReader::readPlain(const PixelRect& area, const RgbPixels& target)
{
    ErrorTrap trap(m_connection);
    const ImagePointer image(XGetImage(m_connection.display(), m_connection.root(), area.x, area.y,
                                       static_cast<unsigned>(area.widthPixels),
                                       static_cast<unsigned>(area.heightPixels), AllPlanes, ZPixmap));
    if (!image || !trap.succeededUpToReply())
        return false;
    return convert(*image, target);
}

bool X11ScreenReader::convert(const XImage& image, const RgbPixels& target) const
{
    const ServerPixelFormat format{
        image.bits_per_pixel,
        image.byte_order == LSBFirst ? ByteOrder::LeastSignificantFirst : ByteOrder::MostSignificantFirst,
        static_cast<std::uint32_t>(m_visual->red_mask), static_cast<std::uint32_t>(m_visual->green_mask),
        static_cast<std::uint32_t>(m_visual->blue_mask)};
    if (!isConvertible(format) || image.width != target.widthPixels || image.height != target.heightPixels)
        return false;
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.data) +
                          static_cast<std::size_t>(y) * image.bytes_per_line;
        convertToRgb(row, format, target.pixels + static_cast<std::size_t>(y) * target.stridePixels,
                     image.width, target.topByte);
    }
    return true;
}

} // namespace x11
