#include "X11ScreenReader.h"

#include "X11WindowActions.h"
#include "X11Windows.h"
#include "windowing/PixelFormat.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstddef>

namespace x11 {

namespace {

bool isTrueColour(const Visual* visual)
{
    return visual != nullptr && (visual->c_class == TrueColor || visual->c_class == DirectColor);
}

// Paints black every pixel of the target outside the part (in the target's coordinates).
void blackenAround(const RgbPixels& target, const PixelRect& part)
{
    const std::uint32_t black = static_cast<std::uint32_t>(target.topByte) << 24;
    for (int y = 0; y < target.heightPixels; ++y) {
        std::uint32_t* const row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.stridePixels;
        const bool crossesPart = y >= part.y && y < part.y + part.heightPixels;
        std::fill(row, row + (crossesPart ? part.x : target.widthPixels), black);
        if (crossesPart)
            std::fill(row + part.x + part.widthPixels, row + target.widthPixels, black);
    }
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
    if (!rootServesPixels())
        return readFromClientUnder(area, target);
    return readFrom(Source{m_connection.root(), area.x, area.y, m_depth}, target);
}

bool X11ScreenReader::rootServesPixels()
{
    if (m_rootServesPixels)
        return *m_rootServesPixels;
    // Rootless Xwayland refuses a plain read of the root with BadMatch, but answers a shared-memory
    // read of it with black, so the server is asked once, the plain way, for one pixel.
    ErrorTrap trap(m_connection);
    const ImagePointer pixel(
        XGetImage(m_connection.display(), m_connection.root(), 0, 0, 1, 1, AllPlanes, ZPixmap));
    if (pixel && trap.succeededUpToReply())
        m_rootServesPixels = true;
    else if (trap.firstErrorCode() == BadMatch)
        m_rootServesPixels = false;
    // Any other failure (a connection that broke) decides nothing; the read that follows fails.
    return m_rootServesPixels.value_or(true);
}

bool X11ScreenReader::readFrom(const Source& source, const RgbPixels& target)
{
    if (source.depth == m_depth && m_useSharedMemory &&
        prepareSharedImage(target.widthPixels, target.heightPixels))
        return readShared(source, target);
    return readPlain(source, target);
}

std::optional<X11ScreenReader::ClientArea> X11ScreenReader::clientUnder(const PixelRect& area)
{
    const int x = area.x + area.widthPixels / 2;
    const int y = area.y + area.heightPixels / 2;
    // A raise that the window manager did not carry out in the server's stacking order still put
    // that window on top as far as the program that asked is concerned.
    if (const Window raised = lastRaisedWindow(); raised != None) {
        const std::optional<ShownClient> client = shownClient(m_connection, raised);
        if (client && holds(client->geometry, x, y))
            return ClientArea{*client, area};
        // A compositor that places windows its own way may have left the raised window apart
        // from the window of ours that the area lies in, which was to lie over it: the area is
        // then taken at the same place in the raised window as it lies in ours.
        const std::optional<ShownClient> ours =
            ownClientOver(m_connection, Geometry{area.x, area.y, area.widthPixels, area.heightPixels, 0});
        if (client && ours) {
            const PixelRect moved{area.x - ours->geometry.rootX + client->geometry.rootX,
                                  area.y - ours->geometry.rootY + client->geometry.rootY, area.widthPixels,
                                  area.heightPixels};
            return ClientArea{*client, moved};
        }
    }
    if (const std::optional<ShownClient> other = otherClientAt(m_connection, x, y))
        return ClientArea{*other, area};
    return std::nullopt;
}

bool X11ScreenReader::readFromClientUnder(const PixelRect& requested, const RgbPixels& target)
{
    ErrorTrap trap(m_connection);
    const std::optional<ClientArea> under = clientUnder(requested);
    if (!under)
        return false;
    const ShownClient& client = under->client;
    const PixelRect& area = under->area;
    const Geometry& window = client.geometry;
    const int left = std::max(area.x, window.rootX);
    const int top = std::max(area.y, window.rootY);
    const int right = std::min(area.x + area.widthPixels, window.rootX + window.widthPixels);
    const int bottom = std::min(area.y + area.heightPixels, window.rootY + window.heightPixels);
    if (right <= left || bottom <= top)
        return false;
    std::uint32_t* const first =
        target.pixels + static_cast<std::ptrdiff_t>(top - area.y) * target.stridePixels + (left - area.x);
    const RgbPixels part{first, right - left, bottom - top, target.stridePixels, target.topByte};
    if (!readFrom(Source{client.window, left - window.rootX, top - window.rootY, client.depth}, part))
        return false;
    blackenAround(target, PixelRect{left - area.x, top - area.y, right - left, bottom - top});
    return true;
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

bool X11ScreenReader::readShared(const Source& source, const RgbPixels& target)
{
    ErrorTrap trap(m_connection);
    const Bool got = XShmGetImage(m_connection.display(), source.drawable, m_sharedImage.get(), source.x,
                                  source.y, AllPlanes);
    if (!got || !trap.succeededUpToReply())
        return false;
    return convert(*m_sharedImage, target);
}

bool X11ScreenReader::readPlain(const Source& source, const RgbPixels& target)
{
    ErrorTrap trap(m_connection);
    const ImagePointer image(XGetImage(m_connection.display(), source.drawable, source.x, source.y,
                                       static_cast<unsigned>(target.widthPixels),
                                       static_cast<unsigned>(target.heightPixels), AllPlanes, ZPixmap));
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
