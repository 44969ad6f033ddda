#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvel {

// Every file chooser the desktop shows goes through this, so tests can preset the user's choice.
// Choosers are window-modal and answer through a callback with the chosen path, or an empty
// string when the user cancelled; the main loop keeps running while one is open.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // `filter` as QFileDialog takes it, e.g. "Images (*.png *.jpg)".
    virtual void openFile(QWidget *parent, const QString &title, const QString &folder,
                          const QString &filter, std::function<void(const QString &path)> done)
        = 0;
    // `suggested` is a full path or a bare name inside the last used folder.
    virtual void saveFile(QWidget *parent, const QString &title, const QString &suggested,
                          const QString &filter, std::function<void(const QString &path)> done)
        = 0;
};

} // namespace quorvel
