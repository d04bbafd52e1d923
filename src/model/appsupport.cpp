/*
 * Finds the program's data folder and creates it when missing; permissions are set only after
 * creating it, so an existing folder keeps its own.
 */
#include "model/appsupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velmora {

QString appSupportDirectory() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Corvane");
    if (!QFileInfo::exists(path) && QDir().mkpath(path))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace velmora
