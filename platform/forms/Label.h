#pragma once
// A label: a line of static text on a coloured ground that reacts to a click. Forms programs
// use labels as their buttons as well.
//
// A caption set at run time that is wider than the label makes the label grow to hold it on one
// line, about the label's centre when the text is centred and to the right otherwise, and then
// shifted, where it can be, to stay inside the client area; a label never shrinks again. The
// designed captions are laid out as designed.

#include "Control.h"
#include "Design.h"

#include <functional>
#include <string>

class LabelWidget;

struct LabelDesign {
    RectTwips rect;
    std::string caption;
    FontDesign font;
    Colour foreColour = kBlack;
    Colour backColour = kWhite;
    Alignment alignment = Alignment::Left;
    int tabIndex = 0;
    bool visible = true;
};

class Label : public Control {
public:
    Label(Form& form, const LabelDesign& design);

    std::string caption() const;
    void setCaption(const std::string& caption);

    Colour foreColour() const;
    void setForeColour(Colour colour);
    Colour backColour() const;

    // The click handler: a press and a release of the left button inside the label. It runs as
    // an action (see RunAction).
    void onClick(std::function<void()> handler);

private:
    void growToFit();

    LabelWidget* m_label;
    Alignment m_alignment;
    // As set: the widget shows CR LF line ends as plain line breaks.
    std::string m_caption;
};
