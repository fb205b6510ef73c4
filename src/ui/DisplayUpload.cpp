/*
 * Sets an environment variable for Qt's X11 plugin; one already set, even empty, stays.
 */
#include "ui/DisplayUpload.h"

#include <QByteArray>
#include <QtGlobal>

namespace velmora {

void SendRepaintsOverTheConnection() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}

}  // namespace velmora
