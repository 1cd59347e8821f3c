/*
 * Ties the About box to its dialog template, IDD_ABOUTBOX.
 */
#include "AboutBox.h"

#include "resource.h"

CAboutBox::CAboutBox(QWidget* parent) : CDialog(IDD_ABOUTBOX, parent) {}
