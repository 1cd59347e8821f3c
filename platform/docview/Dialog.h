#pragma once
// A modal dialog made from a dialog template of the application's resources.
//
// The template's size and control rectangles are dialog units of the template's font, converted
// with that font's metrics (DialogUnits.h); a font the system lacks is replaced by a metric
// equivalent ("MS Sans Serif" by Liberation Sans or DejaVu Sans). The window has a caption, a
// close box and a fixed size. An icon control shows its icon at the icon's own size, at the
// control's top-left corner. A text control shows its text as it is, with no mnemonic character.
// The default button answers Return; Escape and the close box cancel.

#include "window/WindowTypes.h"

#include <QDialog>

class CDialog : public QDialog {
public:
    explicit CDialog(UINT templateId, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the dialog, runs it and returns IDOK, IDCANCEL or the id of the button that ended
    // it; -1 when the resources hold no such template.
    virtual int DoModal();

protected:
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

    void reject() override;

private:
    bool build();

    UINT m_templateId;
};
