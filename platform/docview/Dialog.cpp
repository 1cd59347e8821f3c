/*
 * Turns a dialog template into Qt widgets and runs the result modally. DoModal builds the
 * controls, registers the window, gives OnInitDialog the chance to refuse and then enters the
 * event loop. The default button, Escape and the close box lead through OnOK, OnCancel or directly
 * to EndDialog, whose result comes back as the return value of exec.
 */
#include "Dialog.h"

#include "DialogUnits.h"
#include "FrameWnd.h"
#include "ResourceLoading.h"
#include "StandardCommands.h"
#include "WinApp.h"
#include "WindowRegistry.h"

#include <QLabel>
#include <QPushButton>

namespace {

void substituteClassicFonts()
{
    const QStringList equivalents{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    for (const char* classic : {"MS Sans Serif", "MS Shell Dlg", "Microsoft Sans Serif"})
        QFont::insertSubstitutions(QString::fromLatin1(classic), equivalents);
}

QFont dialogFont(const DialogResource& resource)
{
    // The substitutions have to be in place before the font is resolved, otherwise Qt picks its
    // own fallback and the dialog is measured with other metrics.
    substituteClassicFonts();
    QFont font(QString::fromStdString(resource.fontFace));
    font.setPointSize(resource.fontPointSize);
    return font;
}

QRect controlRect(const DialogControlResource& control)
{
    return QRect(control.x, control.y, control.cx, control.cy);
}

} // namespace

// Without a parent the dialog belongs to the application's main window.
CDialog::CDialog(UINT templateId, QWidget* parent)
    : QDialog(parent ? parent : AfxGetMainWnd()), m_templateId(templateId)
{
}

CDialog::~CDialog()
{
    // Needed when OnInitDialog refuses: DoModal then returns with the window still registered.
    WindowRegistry::remove(this);
}

int CDialog::DoModal()
{
    if (!build())
        return -1;
    WindowRegistry::add(this, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, WS_EX_DLGMODALFRAME);
    if (!OnInitDialog())
        return IDCANCEL;
    const int result = exec();
    WindowRegistry::remove(this);
    return result;
}

bool CDialog::build()
{
    const CWinApp* app = AfxGetApp();
    const DialogResource* resource = app ? app->resources().dialog(m_templateId) : nullptr;
    if (!resource)
        return false;
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(resource->caption));
    setFont(dialogFont(*resource));
    // Measured from the widget's own font after setFont, so the units match the font the child
    // controls inherit.
    const DialogBaseUnits base = dialogBaseUnits(font());
    setFixedSize(dialogUnitsToPixels(QRect(0, 0, resource->cx, resource->cy), base).size());
    for (const DialogControlResource& control : resource->controls) {
        const QRect pixels = dialogUnitsToPixels(controlRect(control), base);
        const QString text = QString::fromStdString(control.text);
        switch (control.kind) {
        case DialogControlResource::Kind::Icon: {
            auto* icon = new QLabel(this);
            icon->setPixmap(iconPixmap(app->resources(), control.iconId));
            // Only the corner comes from the template; the control's cx and cy are ignored here.
            icon->setGeometry(QRect(pixels.topLeft(), icon->pixmap().size()));
            break;
        }
        case DialogControlResource::Kind::Text: {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setGeometry(pixels);
            break;
        }
        case DialogControlResource::Kind::DefaultButton: {
            auto* button = new QPushButton(text, this);
            button->setGeometry(pixels);
            button->setDefault(true);
            // The id is copied because the lambda outlives this loop. IDOK and IDCANCEL go through
            // the virtual methods so that a subclass can step in; another id ends the dialog
            // directly.
            const int id = control.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (id == IDOK)
                    OnOK();
                else if (id == IDCANCEL)
                    OnCancel();
                else
                    EndDialog(id);
            });
            break;
        }
        }
    }
    return true;
}

bool CDialog::OnInitDialog()
{
    return true;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result)
{
    // done hides the dialog and ends the loop that exec is running in DoModal.
    done(result);
}

void CDialog::reject()
{
    // QDialog calls this for Escape and the close box. The base version is not used because it
    // would end with QDialog::Rejected instead of IDCANCEL.
    OnCancel();
}
