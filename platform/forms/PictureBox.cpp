#include "PictureBox.h"

#include "BmpWriter.h"
#include "DrawingContext.h"
#include "Form.h"
#include "QtValues.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <utility>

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
        update();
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
        return reinterpret_cast<std::uint32_t*>(sizedImage().scanLine(y));
    }
    void replacementDone(Replaced replaced) override
    {
        if (replaced == Replaced::EveryPixel)
            m_clearPending = false;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.drawImage(event->rect(), retainedImage(), event->rect());
    }

private:
    // The image brought to the widget's size: what it held stays at the top left, and the rest is
    // the background colour.
    QImage& sizedImage()
    {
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
    WriteBmpFile(path, m_picture->retainedImage());
}
