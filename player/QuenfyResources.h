#pragma once
// The player's resources: menu, accelerators, About box, string table, icons and version record.

#include "docview/Resources.h"

const ResourceSet& quenfyResources();
