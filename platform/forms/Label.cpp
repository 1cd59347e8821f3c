/*
 * Wraps a QLabel as a form control whose clicks are a left press followed by a left release inside
 * it, with the handler run through RunAction. The caption is held twice, as given in the Label and
 * converted for display in the widget, while the colours live only in the widget's palette.
 * Setting a caption updates both copies and then widens the widget if needed.
 */
#include "Label.h"

#include "Form.h"
#include "QtValues.h"
#include "Runtime.h"
#include "Trace.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

class LabelWidget : public QLabel {
public:
    std::function<void()> clickHandler;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Each press sets this anew, so pressing another button while the left one is held cancels
        // the click.
        m_pressedInside = event->button() == Qt::LeftButton;
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the pressed widget even when the pointer has left it, hence the
        // position test.
        const bool click =
            m_pressedInside && event->button() == Qt::LeftButton && rect().contains(event->pos());
        m_pressedInside = false;
        event->accept();
        if (click && clickHandler)
            RunAction(clickHandler);
    }

private:
    bool m_pressedInside = false;
};

namespace {

Qt::Alignment toQtAlignment(Alignment alignment)
{
    // The text of a label starts at its top, whatever its horizontal alignment.
    switch (alignment) {
    case Alignment::Right:
        return Qt::AlignRight | Qt::AlignTop;
    case Alignment::Centre:
        return Qt::AlignHCenter | Qt::AlignTop;
    case Alignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

} // namespace

Label::Label(Form& form, const LabelDesign& design)
    : Control(form, new LabelWidget, design.rect, design.tabIndex, design.visible),
      m_label(static_cast<LabelWidget*>(widget())), m_alignment(design.alignment), m_caption(design.caption)
{
    m_label->setFont(toQFont(design.font));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(toQtAlignment(design.alignment));
    m_label->setAutoFillBackground(true);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, toQColor(design.foreColour));
    palette.setColor(QPalette::Window, toQColor(design.backColour));
    m_label->setPalette(palette);
    m_label->setFocusPolicy(Qt::NoFocus);
    m_label->setText(displayText(design.caption));
}

std::string Label::caption() const
{
    return m_caption;
}

void Label::setCaption(const std::string& caption)
{
    if (caption != m_caption)
        FormsTrace("caption", form().caption(), caption);
    m_caption = caption;
    m_label->setText(displayText(caption));
    growToFit();
}

Colour Label::foreColour() const
{
    return fromQColor(m_label->palette().color(QPalette::WindowText));
}

void Label::setForeColour(Colour colour)
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    m_label->setPalette(palette);
}

Colour Label::backColour() const
{
    return fromQColor(m_label->palette().color(QPalette::Window));
}

void Label::onClick(std::function<void()> handler)
{
    m_label->clickHandler = std::move(handler);
}

// Measures the displayed text, so the widest line decides; the height stays as it is.
void Label::growToFit()
{
    const QFontMetrics metrics(m_label->font());
    int textWidth = 0;
    for (const QString& line : m_label->text().split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const QRect now = m_label->geometry();
    if (textWidth <= now.width())
        return;
    int left = now.x();
    // At x 100 and width 50, a text 80 wide starts at 85 when centred, and at 70 when
    // right-aligned, which keeps the right edge at 150.
    if (m_alignment == Alignment::Centre)
        left = (2 * now.x() + now.width() - textWidth) / 2;
    else if (m_alignment == Alignment::Right)
        left = now.x() + now.width() - textWidth;
    const int containerWidth = m_label->parentWidget()->width();
    // In a container 160 wide, 85 becomes 80. The outer max wins when the text is wider than the
    // container: the label then starts at 0 and runs past the right edge.
    left = std::max(0, std::min(left, containerWidth - textWidth));
    m_label->setGeometry(left, now.y(), textWidth, now.height());
}
