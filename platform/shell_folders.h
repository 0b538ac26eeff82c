// Shell folders of the stand-in platform: the local application-data folder is the XDG data home.
#pragma once

#include <string>

namespace Platform {

constexpr int CSIDL_LOCAL_APPDATA = 28;

// The folder's 8-bit path; false for an id the platform does not map or a folder it cannot name.
bool getFolderPath(int folderId, std::string& path);

} // namespace Platform
