// What the text drawing resolves fonts to, for the settings dialog's font
// preview and for tests.
#pragma once

#include <QFont>
#include <QString>

#include "platform/win32.h"

namespace plat::text {

// The installed family a face name of the settings stands for (the gothic
// face names map to installed Japanese gothic families; an empty name gives
// the default Japanese family; any other name is used as it is).
QString ResolveFace(const char* face);

// The Qt font TextOutA uses for the font selected into hdc (a default font
// for a bad handle or without a QGuiApplication).
QFont FontOf(HDC hdc);

}  // namespace plat::text
