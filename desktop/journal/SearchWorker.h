#pragma once

#include "desktop/journal/CallSearch.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace quorvel {

// Runs searches of the calls journal on its own thread, so the window answers while ten years
// of record files are read.
//
// Found calls wait in a queue that the window takes from in portions it can show without
// stalling (take()); a signal says when calls start waiting. Were every record file's calls
// posted to the window as an event of its own, a search that matches much would pile up
// events faster than the window shows them, and the window would do nothing else until the
// pile was gone. When the window falls far behind, the walk waits for it.
//
// Each search has an id. The window owns `active`: the walk goes on while it holds the id of
// that walk, so storing another value (0 to stop, or a newer search's id) ends it within the
// record being read.
class SearchWorker : public QObject {
    Q_OBJECT
public:
    // Calls that may wait before the walk pauses for the window.
    static constexpr qsizetype kMaxWaiting = 20000;

    SearchWorker(QString homeRoot, std::shared_ptr<std::atomic<quint64>> active,
                 QObject *parent = nullptr);

    // Walks Data/Log of the data home for `criteria` as search `id`. Runs on the worker's
    // thread.
    void run(quint64 id, const quorvel::CallSearch::Criteria &criteria);

    // Any thread: takes the waiting calls of search `id`, whole record files at a time, until
    // at least `calls` calls are taken or none wait. Calls of other searches are dropped.
    // `more` tells whether calls still wait; when it is false, the next call found signals
    // callsWaiting again.
    QList<CallSearch::FolderHits> take(quint64 id, qsizetype calls, bool *more);

signals:
    // Calls of search `id` wait to be taken (sent once until a take() leaves none).
    void callsWaiting(quint64 id);
    // The walk of `id` has ended: completed, or stopped.
    void finished(quint64 id);

private:
    struct Waiting {
        quint64 id;
        CallSearch::FolderHits hits;
    };
    void put(quint64 id, CallSearch::FolderHits &&hits, const std::function<bool()> &running);

    QString m_homeRoot;
    std::shared_ptr<std::atomic<quint64>> m_active;
    QMutex m_mutex;
    QWaitCondition m_room;
    QList<Waiting> m_waiting;
    qsizetype m_waitingCalls = 0;
    bool m_signalled = false;
};

} // namespace quorvel
