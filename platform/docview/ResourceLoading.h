#pragma once
// Resources made into Qt objects.

#include "Resources.h"

#include <QPixmap>
#include <QString>

// The icon's picture, or a null pixmap when the set has no such icon.
QPixmap iconPixmap(const ResourceSet& resources, UINT id);
// The string, or an empty text when the set has none under that id.
QString loadString(const ResourceSet& resources, UINT id);
