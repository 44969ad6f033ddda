#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace quorvel {

class RegistryRoutines;

// The diary's calendar: a month calendar in a small window that tells which day the user
// picked. Keeps its position in the settings section "Dater" ("Left", "Top"); centred over its
// parent when none is stored.
class CalendarPicker : public QDialog {
    Q_OBJECT
public:
    CalendarPicker(RegistryRoutines &settings, const QDate &selected, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }

signals:
    void dayPicked(const QDate &date);

protected:
    void done(int result) override;

private:
    RegistryRoutines &m_settings;
    QCalendarWidget *m_calendar;
};

} // namespace quorvel
