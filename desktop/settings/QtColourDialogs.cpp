/*
 * Opens a window-modal colour chooser that returns at once and reports later through the callback:
 * the chosen colour when accepted, an invalid colour otherwise.
 */
#include "desktop/settings/QtColourDialogs.h"

#include <QColorDialog>

namespace quorvel {

void QtColourDialogs::chooseColour(QWidget *parent, const QString &title, const QColor &initial,
                                   std::function<void(const QColor &colour)> done)
{
    auto *dialog = new QColorDialog(initial, parent);
    dialog->setObjectName(QStringLiteral("colourDialog"));
    dialog->setWindowTitle(title);
    // The dialog deletes itself once closed, so nothing else has to own it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // finished() comes once for OK, Cancel and the close box alike.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
        done(result == QDialog::Accepted ? dialog->selectedColor() : QColor());
    });
    dialog->open();
}

} // namespace quorvel
