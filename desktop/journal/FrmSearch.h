#pragma once

#include "desktop/journal/CallSearch.h"
#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"

#include <QMainWindow>
#include <QThread>

#include <atomic>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quorvel {

class CallsListModel;
class SearchWorker;
class TranslationTable;

// Finds calls in every day folder of the calls journal whose caller name, caller number or
// notes contain the texts typed (case-sensitive), optionally only flagged ones, and lists
// them with the columns of the calls list.
//
// The record files are read on a worker thread; found calls arrive in batches while the
// window keeps answering. Stop ends the walk within the record file being read and keeps the
// calls found so far. A double click on a result asks for its details (callDetailsRequested
// with the results list, which the details window then steps through).
//
// Widgets: "txtCallerName", "txtCallerNumber", "txtNotes", "lblCallerName",
// "lblCallerNumber", "lblCallNotes", "chkWithFlag", "cmdSearch", "cmdStop", "cmdNew",
// "vbalGrid1" (results), "vbalStatusBar1" with "statusPanel1", "picFolder" holding
// "imgSearch".
class FrmSearch : public QMainWindow {
    Q_OBJECT
public:
    // The magnifier's steps inside its picture, every kAnimationMs while a search runs.
    static constexpr int kAnimationMs = 600;
    // Found calls are added to the results for at most this long at a time, a few record
    // files at a time.
    static constexpr int kPortionMs = 8;
    static constexpr int kPortionCalls = 32;

    FrmSearch(DataHome home, const TranslationTable &translation, Clock &clock,
              QWidget *parent = nullptr);
    ~FrmSearch() override;

    CallsListModel *results() const { return m_results; }
    QTableView *resultsView() const { return m_grid; }
    bool isSearching() const { return m_searching; }
    QPoint magnifierPosition() const;

public slots:
    void search();
    void stop();
    void clearSearch();

signals:
    void callDetailsRequested(QTableView *results);
    // The walk has ended (completed or stopped) and the window is idle again.
    void searchFinished(qint64 found);
    // The worker has stopped reading for the last search begun (it may go on reading to the
    // end of a file after Stop).
    void walkEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void applyRightToLeft();
    void setHeaders();
    void showWaitingCalls();
    void onWalkEnded(quint64 id);
    void endSearch();
    void setSearchingState(bool searching);
    void setFoundCount(qint64 count);
    void startAnimation();
    void stopAnimation();
    void animate();
    void fitRowHeights(int first, int last);
    QString text(int entry) const;

    DataHome m_home;
    const TranslationTable &m_translation;
    Clock &m_clock;
    CallsListModel *m_results = nullptr;
    QTableView *m_grid = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_number = nullptr;
    QLineEdit *m_notes = nullptr;
    QCheckBox *m_withFlag = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_new = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_picture = nullptr;
    QLabel *m_magnifier = nullptr;
    Clock::TimerId m_animation = 0;

    QThread m_thread;
    SearchWorker *m_worker = nullptr;
    // Id of the walk that may go on; 0 stops every walk.
    std::shared_ptr<std::atomic<quint64>> m_active;
    quint64 m_lastId = 0;
    bool m_searching = false;
    bool m_walkDone = false; // the worker has ended the walk of m_lastId
    bool m_showQueued = false;
};

} // namespace quorvel
