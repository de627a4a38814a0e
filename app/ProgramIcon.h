#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelvaro {

// The program's icon, drawn from the SVG in the resources.
QIcon ProgramIcon();
QPixmap ProgramPixmap(int size);

}  // namespace kelvaro
