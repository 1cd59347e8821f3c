/*
 * Builds each Qt object afresh from the set's entry, folding a missing entry into an empty object.
 */
#include "ResourceLoading.h"

QPixmap iconPixmap(const ResourceSet& resources, UINT id)
{
    const IconResource* icon = resources.icon(id);
    return icon && icon->xpm ? QPixmap(icon->xpm) : QPixmap();
}

QString loadString(const ResourceSet& resources, UINT id)
{
    return QString::fromStdString(resources.string(id).value_or(std::string()));
}
