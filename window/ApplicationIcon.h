// SPDX-License-Identifier: MIT
#pragma once
#include <QIcon>

// The application's icon, the same for the application and its window: a 32 x 32, 16-colour
// picture built into the program (":/orvanta.png"). Registers the picture's resource first, since
// the linker drops the unreferenced resource of a static library.
QIcon ApplicationIcon();
