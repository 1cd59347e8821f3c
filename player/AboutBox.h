#pragma once
// The About box, dialog template 100.

#include "docview/Dialog.h"

class CAboutBox : public CDialog {
public:
    explicit CAboutBox(QWidget* parent = nullptr);
};
