#include "FrameConverter.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace media {

namespace {

// The largest picture the toolbox converts; larger frames are refused rather than allocated.
constexpr int kMaxDimension = 16384;
// Rows start on 64-byte boundaries (what AVX-512 stores need), and the image ends with a spare
// 64 bytes for the last row's overrun.
constexpr int kRowAlignmentBytes = 64;
constexpr qsizetype kTailPaddingBytes = 64;

bool convertible(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

void freeConversionPixels(void* pixels) { av_free(pixels); }

} // namespace

QImage makeConversionImage(QSize size)
{
    if (!convertible(size.width(), size.height()))
        return QImage();
    const qsizetype rowBytes = (qsizetype{size.width()} * 4 + kRowAlignmentBytes - 1) / kRowAlignmentBytes *
                               kRowAlignmentBytes;
    auto* pixels = static_cast<uchar*>(av_malloc(static_cast<size_t>(rowBytes * size.height() + kTailPaddingBytes)));
    if (!pixels)
        return QImage();
    return QImage(pixels, size.width(), size.height(), rowBytes, QImage::Format_RGB32, freeConversionPixels, pixels);
}

bool FrameConverter::prepare(const AVFrame& frame, QSize size)
{
    const bool changed = frame.width != m_width || frame.height != m_height || frame.format != m_format ||
                         frame.colorspace != m_colorspace || frame.color_range != m_range || size != m_size;
    if (m_context && !changed)
        return true;
    m_context.reset(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), size.width(),
                                   size.height(), AV_PIX_FMT_BGRA, kExactConversionFlags, nullptr, nullptr, nullptr));
    if (!m_context)
        return false;
    const int matrix = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    const int sourceFullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int* inverse = nullptr;
    int* table = nullptr;
    int srcRange = 0;
    int dstRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // Only the matrix and the source range change; the rest stays as swscale chose it. A context
    // that refuses them would show the picture in the wrong colours, so it is not kept and the
    // frame is not converted.
    if (sws_getColorspaceDetails(m_context.get(), &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0 &&
        sws_setColorspaceDetails(m_context.get(), sws_getCoefficients(matrix), srcRange || sourceFullRange, table,
                                 dstRange, brightness, contrast, saturation) < 0) {
        m_context.reset();
        return false;
    }
    m_width = frame.width;
    m_height = frame.height;
    m_format = frame.format;
    m_colorspace = frame.colorspace;
    m_range = frame.color_range;
    m_size = size;
    return true;
}

void FrameConverter::convert(const AVFrame& frame, QSize size, QImage& target)
{
    if (!convertible(frame.width, frame.height) || !convertible(size.width(), size.height()) ||
        !prepare(frame, size)) {
        target = QImage();
        return;
    }
    // Only an image made here has the padding, and one still shared with a painter must not be
    // written (writing would detach it into a copy without the padding).
    if (target.size() != size || target.constBits() != m_ownPixels || !target.isDetached()) {
        target = makeConversionImage(size);
        m_ownPixels = target.constBits();
    }
    if (target.isNull())
        return;
    std::uint8_t* planes[4] = {target.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(m_context.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != size.height())
        target = QImage();
}

bool FrameConverter::convertInto(const AVFrame& frame, QSize size, QImage& target, QPoint at)
{
    constexpr int kWholeBlock = 16;
    const bool rgb = target.format() == QImage::Format_RGB32 || target.format() == QImage::Format_ARGB32_Premultiplied;
    // A shared image would be copied by writing to it.
    if (!rgb || size.width() % kWholeBlock != 0 || !target.rect().contains(QRect(at, size)) || !target.isDetached() ||
        !convertible(frame.width, frame.height) || !convertible(size.width(), size.height()) || !prepare(frame, size))
        return false;
    const qsizetype rowBytes = target.bytesPerLine();
    std::uint8_t* planes[4] = {target.bits() + at.y() * rowBytes + qsizetype{at.x()} * 4, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    return sws_scale(m_context.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) == size.height();
}

} // namespace media
