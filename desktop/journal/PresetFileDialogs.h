#pragma once

#include "desktop/journal/FileDialogs.h"

#include <QList>

namespace quorvel {

// Test double: answers every chooser at once with the preset path (empty = cancelled) and
// records what was asked.
class PresetFileDialogs final : public FileDialogs {
public:
    struct Shown {
        QString kind; // "open", "save"
        QString title;
        QString folderOrSuggested;
        QString filter;
    };

    QString answer;
    QList<Shown> shown;

    void openFile(QWidget *, const QString &title, const QString &folder, const QString &filter,
                  std::function<void(const QString &path)> done) override
    {
        shown.append({ QStringLiteral("open"), title, folder, filter });
        done(answer);
    }
    void saveFile(QWidget *, const QString &title, const QString &suggested, const QString &filter,
                  std::function<void(const QString &path)> done) override
    {
        shown.append({ QStringLiteral("save"), title, suggested, filter });
        done(answer);
    }
};

} // namespace quorvel
