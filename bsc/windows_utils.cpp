// Windows utilities.
#include "bsc/windows_utils.h"

#include <cstring>
#include <string>

#include <QByteArray>
#include <QFile>

#include "platform/clipboard.h"
#include "platform/shell_folders.h"

namespace Bsc {

// Wraps platform calls for folder paths, the clipboard and window activation in three functions
// that share no state. What a function changes for the length of its work, such as the open
// clipboard, the foreground lock timeout or joined input queues, it puts back before it returns.
QString specialFolderPath(int folderId)
{
    std::string path;
    if (!Platform::getFolderPath(folderId, path))
        return QString();
    QString folder = QFile::decodeName(QByteArray::fromStdString(path));
    folder.replace('\\', '/');
    return folder;
}

bool setClipboardTextWorkaroundQtWin64(const QString& text)
{
    if (!Platform::openClipboard(nullptr))
        return false;
    Platform::emptyClipboard();
    bool result = true;
    const QByteArray bytes = text.toUtf8();
    // Empty text still counts as success: the clipboard has been emptied and nothing is put in its
    // place.
    if (!bytes.isEmpty()) {
        // Sized in UTF-8 bytes plus a terminator: "abc" takes 4 bytes, with the zero at index 3.
        Platform::MemoryHandle block = Platform::globalAlloc(static_cast<size_t>(bytes.size()) + 1);
        if (!block) {
            result = false;
        } else {
            char* target = static_cast<char*>(Platform::globalLock(block));
            std::memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
            target[bytes.size()] = '\0';
            Platform::globalUnlock(block);
            // Once the clipboard accepts the block it owns the memory, so the block is freed here
            // only on refusal.
            if (!Platform::setClipboardData(Platform::CF_TEXT, block))
                Platform::globalFree(block); // the clipboard did not take it
        }
    }
    Platform::closeClipboard();
    return result;
}

bool ForceActiveWindow(HWND window)
{
    if (!window)
        return false;
    Platform::setForegroundWindow(window);
    if (Platform::getForegroundWindow() == window)
        return true;

    const Platform::ThreadId foregroundThread =
        Platform::getWindowThreadProcessId(Platform::getForegroundWindow());
    const Platform::ThreadId windowThread = Platform::getWindowThreadProcessId(window);
    // Leaves before any system setting has been touched, so there is nothing to restore.
    if (foregroundThread == 0 || windowThread == 0)
        return false;

    uint32_t timeout = 0;
    Platform::getForegroundLockTimeout(timeout);
    const bool timeoutChanged = timeout != 0;
    if (timeoutChanged)
        Platform::setForegroundLockTimeout(0);

    if (Platform::isIconic(window))
        Platform::showWindowAsync(window, Platform::SW_RESTORE);
    Platform::showWindowAsync(window, Platform::SW_SHOWNORMAL);
    Platform::bringWindowToTop(window);

    const bool otherThread = foregroundThread != windowThread;
    // Joins the two threads' input state for the second request. The outcome is read before the
    // queues are separated and the timeout is restored.
    if (otherThread)
        Platform::attachThreadInput(windowThread, foregroundThread, true);
    Platform::setForegroundWindow(window);
    const bool result = Platform::getForegroundWindow() == window;
    if (otherThread)
        Platform::attachThreadInput(windowThread, foregroundThread, false);
    if (timeoutChanged)
        Platform::setForegroundLockTimeout(timeout);
    return result;
}

} // namespace Bsc
