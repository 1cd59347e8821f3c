#include "PictureBox.h"

#include "BmpWriter.h"
#include "DrawingContext.h"
#include "Form.h"
#include "QtValues.h"
#include "pixels/BgrRows.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <string>
#include <utility>

// The pixels lie in one of two places: in the 32-bit image, which drawers and painting use, or,
// after a copy that replaced every pixel with a BMP file's rows, in the packed picture, which is
// saved as it is. The packed picture is turned back into the image only when something uses the
// pixels as 32-bit values.
class PictureWidget : public QWidget, public DrawingContext {
public:
    explicit PictureWidget(const QColor& backColour) : m_backColour(backColour)
    {
        // The screen-copy code reaches a picture box through an X window of its own.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }

    // The image, first brought to the widget's size and cleared if a clearing is pending.
    QImage& retainedImage()
    {
        QImage& image = sizedImage();
        if (std::exchange(m_clearPending, false))
            image.fill(m_backColour);
        return image;
    }

    // Clearing is carried out when the pixels are next used, so that a copy that replaces all of
    // them does not have to wait for a fill of the whole image first (8 MB at 1920x1080).
    void clear()
    {
        m_clearPending = true;
        m_packedHoldsThePixels = false;
        update();
    }

    void save(const std::string& path)
    {
        if (packedIsWhole())
            WriteBmpFile(path, m_packed);
        else
            WriteBmpFile(path, retainedImage());
    }

    int widthPixels() const override { return width(); }
    int heightPixels() const override { return height(); }
    std::uint32_t* scanLine(int y) override
    {
        return reinterpret_cast<std::uint32_t*>(retainedImage().scanLine(y));
    }
    void drawingDone() override { update(); }
    std::uint32_t* scanLineToReplace(int y) override
    {
        m_replacing = Replacing::Image;
        return reinterpret_cast<std::uint32_t*>(sizedImage().scanLine(y));
    }
    BmpRows bmpRowsToReplace() override
    {
        m_replacing = Replacing::Packed;
        if (m_packed.widthPixels() != width() || m_packed.heightPixels() != height()) {
            // A packed picture of another size that still holds the pixels goes to the image first.
            unpack();
            m_packed = BmpImage(width(), height());
        }
        return BmpRows{m_packed.topRow(), m_packed.rowBytes()};
    }
    void replacementDone(Replaced replaced) override
    {
        if (replaced == Replaced::EveryPixel) {
            m_clearPending = false;
            m_packedHoldsThePixels = m_replacing == Replacing::Packed;
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        if (!packedIsWhole() || m_packed.heightPixels() == 0) {
            painter.drawImage(event->rect(), retainedImage(), event->rect());
            return;
        }
        // The packed rows, bottom row first, read as an image are the picture upside down: it is
        // drawn turned back, without turning it into the 32-bit image.
        const int height = m_packed.heightPixels();
        const std::size_t rowBytes = m_packed.rowBytes();
        const QImage upsideDown(m_packed.topRow() - rowBytes * static_cast<std::size_t>(height - 1),
                                m_packed.widthPixels(), height, static_cast<qsizetype>(rowBytes),
                                QImage::Format_BGR888);
        const QRect shown = event->rect();
        const QRect source(shown.x(), height - shown.y() - shown.height(), shown.width(), shown.height());
        painter.translate(0, height);
        painter.scale(1, -1);
        painter.drawImage(source, upsideDown, source);
    }

private:
    enum class Replacing { Image, Packed };

    // Whether the packed picture holds every pixel of the widget as it is now.
    bool packedIsWhole() const
    {
        return m_packedHoldsThePixels && !m_clearPending && m_packed.widthPixels() == width() &&
               m_packed.heightPixels() == height();
    }

    // Turns the packed picture, when it holds the pixels, back into the image, at its own size.
    void unpack()
    {
        if (!std::exchange(m_packedHoldsThePixels, false))
            return;
        QImage image(m_packed.widthPixels(), m_packed.heightPixels(), QImage::Format_RGB32);
        const std::uint8_t* row = m_packed.topRow();
        for (int y = 0; y < image.height(); ++y, row -= m_packed.rowBytes())
            UnpackBgrRow(row, image.width(), reinterpret_cast<std::uint32_t*>(image.scanLine(y)));
        m_image = std::move(image);
    }

    // The image brought to the widget's size: what it held stays at the top left, and the rest is
    // the background colour.
    QImage& sizedImage()
    {
        unpack();
        if (m_image.size() != size()) {
            QImage resized(size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
            resized.fill(m_backColour);
            QPainter painter(&resized);
            painter.drawImage(0, 0, m_image);
            m_image = std::move(resized);
        }
        return m_image;
    }

    QColor m_backColour;
    QImage m_image;
    BmpImage m_packed;
    bool m_packedHoldsThePixels = false;
    Replacing m_replacing = Replacing::Image;
    bool m_clearPending = false;
};

namespace {

QColor backColourFor(const PictureBoxDesign& design)
{
    if (!design.backColour)
        return QApplication::palette().color(QPalette::Button);
    return toQColor(*design.backColour);
}

} // namespace

PictureBox::PictureBox(Form& form, const PictureBoxDesign& design)
    : Control(form, new PictureWidget(backColourFor(design)), design.rect, design.tabIndex, design.visible),
      m_picture(static_cast<PictureWidget*>(widget()))
{
    QPalette palette = m_picture->palette();
    palette.setColor(QPalette::WindowText, toQColor(design.foreColour));
    m_picture->setPalette(palette);
    form.addTabStop(m_picture, design.tabIndex);
}

double PictureBox::scaleWidth() const
{
    return fromPixels(m_picture->width(), m_scaleMode, Axis::Horizontal);
}

double PictureBox::scaleHeight() const
{
    return fromPixels(m_picture->height(), m_scaleMode, Axis::Vertical);
}

void PictureBox::cls()
{
    m_picture->clear();
}

HWND PictureBox::hWnd() const
{
    return windowHandleOfId(m_picture->winId());
}

DrawingContext& PictureBox::hDC()
{
    return *m_picture;
}

const QImage& PictureBox::image() const
{
    return m_picture->retainedImage();
}

void PictureBox::saveImage(const std::string& path) const
{
    m_picture->save(path);
}
