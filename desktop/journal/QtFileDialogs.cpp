/*
 * Opens a QFileDialog window-modal for choosing a file to open or a name to save under, and
 * reports the chosen path through a callback, or an empty string when the dialog closes without a
 * choice. Both public methods go through openChooser and differ only in accept mode.
 */
#include "desktop/journal/QtFileDialogs.h"

#include <QFileDialog>

namespace quorvel {

namespace {

void openChooser(QWidget *parent, QFileDialog::AcceptMode mode, const QString &title,
                 const QString &start, const QString &filter,
                 std::function<void(const QString &path)> done)
{
    auto *dialog = new QFileDialog(parent, title, start, filter);
    // The dialog deletes itself once closed; the lambdas use it as their context, so they go with
    // it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    // Open mode takes only an existing file, while save mode lets the user type a new name.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    // Closing without a choice answers too, so the caller never waits for nothing.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done, answered](const QString &path) {
                         *answered = true;
                         done(path);
                     });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done, answered](int) {
        if (!*answered) {
            *answered = true;
            done(QString());
        }
    });
    dialog->open();
}

} // namespace

void QtFileDialogs::openFile(QWidget *parent, const QString &title, const QString &folder,
                             const QString &filter, std::function<void(const QString &path)> done)
{
    openChooser(parent, QFileDialog::AcceptOpen, title, folder, filter, std::move(done));
}

void QtFileDialogs::saveFile(QWidget *parent, const QString &title, const QString &suggested,
                             const QString &filter, std::function<void(const QString &path)> done)
{
    openChooser(parent, QFileDialog::AcceptSave, title, suggested, filter, std::move(done));
}

} // namespace quorvel
