/*
 * Shows QMessageBoxes window-modal with open() and hands the answer to a callback when the box
 * finishes. Each box deletes itself on close, and its finished handler is connected with the box
 * as context. All texts are shown as plain text.
 */
#include "desktop/journal/QtMessageBoxes.h"

#include <QCheckBox>
#include <QMessageBox>

namespace quorvel {

void QtMessageBoxes::confirm(QWidget *parent, const QString &title, const QString &text,
                             std::function<void(bool yes)> done)
{
    auto *box = new QMessageBox(QMessageBox::Question, title, text,
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("confirmBox"));
    box->setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter declines.
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, done = std::move(done)](int) {
        // result() is the button that closed the box; any result other than Yes is reported as
        // false.
        done(box->result() == QMessageBox::Yes);
    });
    box->open();
}

void QtMessageBoxes::informationWithCheck(QWidget *parent, const QString &title,
                                          const QString &text, const QString &okText,
                                          const QString &checkText,
                                          std::function<void(bool checked)> done)
{
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("informationBox"));
    // Messages name contacts, greetings and files, texts the user or the line chose.
    box->setTextFormat(Qt::PlainText);
    // An empty okText keeps the standard Ok label.
    if (!okText.isEmpty())
        box->button(QMessageBox::Ok)->setText(okText);
    // The check box is owned by the box. The finished handler reads it before the box, and with it
    // the check box, is deleted on close.
    auto *check = new QCheckBox(checkText, box);
    check->setObjectName(QStringLiteral("chkDontShowAgain"));
    box->setCheckBox(check);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [check, done = std::move(done)](int) { done(check->isChecked()); });
    box->open();
}

void QtMessageBoxes::information(QWidget *parent, const QString &title, const QString &text)
{
    // Nothing waits for this box, so no handler is connected.
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("informationBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace quorvel
