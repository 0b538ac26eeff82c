// Shell folder, clipboard and window activation utilities over the platform layer.
#pragma once

#include <QString>

#include "bsc/export.h"
#include "platform/window_system.h"

namespace Bsc {

// The folder's path with forward slashes, or an empty string when the platform cannot give it.
TERVO_EXPORT QString specialFolderPath(int folderId);
TERVO_EXPORT bool setClipboardTextWorkaroundQtWin64(const QString& text);
// True when the window is the foreground window at the end.
TERVO_EXPORT bool ForceActiveWindow(HWND window);

} // namespace Bsc
