#include "FrameConverter.h"

namespace media {

namespace {

// The largest picture the toolbox converts; larger frames are refused rather than allocated.
constexpr int kMaxDimension = 16384;

} // namespace

void FrameConverter::convert(const AVFrame& frame, QImage& target)
{
    if (frame.width <= 0 || frame.height <= 0 || frame.width > kMaxDimension || frame.height > kMaxDimension) {
        target = QImage();
        return;
    }
    const bool changed = frame.width != m_width || frame.height != m_height || frame.format != m_format ||
                         frame.colorspace != m_colorspace || frame.color_range != m_range;
    if (!m_context || changed) {
        m_context.reset(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                       frame.width, frame.height, AV_PIX_FMT_BGRA, kExactConversionFlags, nullptr,
                                       nullptr, nullptr));
        if (!m_context) {
            target = QImage();
            return;
        }
        const int matrix = frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
        const int sourceFullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        int* inverse = nullptr;
        int* table = nullptr;
        int srcRange = 0;
        int dstRange = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        // Only the matrix and the source range change; the rest stays as swscale chose it.
        if (sws_getColorspaceDetails(m_context.get(), &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0) {
            sws_setColorspaceDetails(m_context.get(), sws_getCoefficients(matrix),
                                     srcRange || sourceFullRange, table, dstRange, brightness, contrast, saturation);
        }
        m_width = frame.width;
        m_height = frame.height;
        m_format = frame.format;
        m_colorspace = frame.colorspace;
        m_range = frame.color_range;
    }
    if (target.width() != frame.width || target.height() != frame.height || target.format() != QImage::Format_RGB32)
        target = QImage(frame.width, frame.height, QImage::Format_RGB32);
    if (target.isNull())
        return;
    // bits() detaches a shared image, so a picture someone still paints from is never overwritten.
    std::uint8_t* planes[4] = {target.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(m_context.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    if (rows != frame.height)
        target = QImage();
}

} // namespace media
