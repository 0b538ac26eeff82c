// Maps shell folder ids onto the desktop's standard locations.
#include "platform/shell_folders.h"

#include <QFile>
#include <QStandardPaths>

namespace Platform {

bool getFolderPath(int folderId, std::string& path)
{
    if (folderId != CSIDL_LOCAL_APPDATA)
        return false;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        return false;
    path = QFile::encodeName(folder).toStdString();
    return true;
}

} // namespace Platform
