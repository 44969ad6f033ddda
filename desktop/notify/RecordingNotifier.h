/*
 * Records what the program asks of the notification area so tests can read it back. Each
 * showBalloon call is appended to a list and announced through balloonRecorded, and each tool tip
 * is kept in order. closeBalloon counts withdrawals and marks the latest recorded balloon as
 * withdrawn. clear() empties both lists and the count, so one instance can serve several steps of
 * a test.
 */
#pragma once

#include "desktop/notify/Notifier.h"

#include <QList>

namespace quorvel {

// A notifier that keeps every balloon it is asked to show, for tests.
class RecordingNotifier final : public Notifier {
    Q_OBJECT
public:
    struct Balloon {
        QString title;
        QString text;
        Icon icon = Icon::None;
        int timeoutMs = 0;
        // Closed by the program before its time was up (a balloon nobody may have read).
        bool withdrawn = false;
    };

    // Passing false lets a test act as a desktop without a tray, where hasIcon() answers false.
    explicit RecordingNotifier(bool hasIcon = true, QObject *parent = nullptr)
        : Notifier(parent)
        , m_hasIcon(hasIcon)
    {
    }

    bool hasIcon() const override { return m_hasIcon; }
    void showBalloon(const QString &title, const QString &text, Icon icon, int timeoutMs) override
    {
        m_balloons.append({ title, text, icon, timeoutMs });
        emit balloonRecorded();
    }
    void closeBalloon() override
    {
        // The count rises even when nothing was recorded, and only the last balloon is marked, so
        // two closes in a row still mark one balloon.
        ++m_closed;
        if (!m_balloons.isEmpty())
            m_balloons.last().withdrawn = true;
    }
    void setToolTip(const QString &tip) override
    {
        m_tip = tip;
        m_tips.append(tip);
    }
    QString toolTip() const override { return m_tip; }

    const QList<Balloon> &balloons() const { return m_balloons; }
    QStringList balloonTexts() const
    {
        QStringList out;
        for (const Balloon &b : m_balloons)
            out.append(b.text);
        return out;
    }
    const QStringList &toolTips() const { return m_tips; }
    int closedCount() const { return m_closed; }
    // m_tip is kept, so toolTip() still returns the last tip after a clear while toolTips() starts
    // empty.
    void clear()
    {
        m_balloons.clear();
        m_tips.clear();
        m_closed = 0;
    }

signals:
    void balloonRecorded();

private:
    bool m_hasIcon;
    QList<Balloon> m_balloons;
    QString m_tip;
    QStringList m_tips;
    int m_closed = 0;
};

} // namespace quorvel
