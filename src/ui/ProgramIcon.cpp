/*
 * Builds a fresh QIcon from a fixed Qt resource path on each call.
 */
#include "ui/ProgramIcon.h"

#include <QString>

namespace velmora {

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/velmora/velmora.svg")); }

}  // namespace velmora
