#pragma once

#include "desktop/journal/FileDialogs.h"

namespace quorvel {

// The real choosers: QFileDialog opened window-modal with open(), never exec().
class QtFileDialogs final : public FileDialogs {
public:
    void openFile(QWidget *parent, const QString &title, const QString &folder,
                  const QString &filter, std::function<void(const QString &path)> done) override;
    void saveFile(QWidget *parent, const QString &title, const QString &suggested,
                  const QString &filter, std::function<void(const QString &path)> done) override;
};

} // namespace quorvel
