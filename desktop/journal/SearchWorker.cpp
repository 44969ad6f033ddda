/*
 * Runs one journal walk on the worker thread and keeps its hits in a mutex-guarded queue that the
 * window drains with take(). put() holds the walk back while too many calls wait, and take() wakes
 * it. The shared atomic id decides whether a walk goes on.
 */
#include "desktop/journal/SearchWorker.h"

#include <QMutexLocker>

namespace quorvel {

namespace {

// How long the walk waits for room before it looks at Stop again.
constexpr int kRoomWaitMs = 20;

} // namespace

SearchWorker::SearchWorker(QString homeRoot, std::shared_ptr<std::atomic<quint64>> active,
                           QObject *parent)
    : QObject(parent)
    , m_homeRoot(std::move(homeRoot))
    , m_active(std::move(active))
{
}

void SearchWorker::run(quint64 id, const CallSearch::Criteria &criteria)
{
    // The walk goes on only while the shared value equals this id; storing 0 or another id ends
    // it.
    const auto running = [this, id] { return m_active->load(std::memory_order_relaxed) == id; };
    {
        // Calls an earlier, stopped search left behind are never shown.
        QMutexLocker lock(&m_mutex);
        m_waiting.clear();
        m_waitingCalls = 0;
        m_signalled = false;
    }
    CallSearch::walk(m_homeRoot, QStringLiteral("/Data/Log/"), criteria, running,
                     [&](CallSearch::FolderHits &&hits) { put(id, std::move(hits), running); });
    emit finished(id);
}

void SearchWorker::put(quint64 id, CallSearch::FolderHits &&hits,
                       const std::function<bool()> &running)
{
    bool signal = false;
    {
        QMutexLocker lock(&m_mutex);
        // Waits in short steps so that a stop is seen even if the window never takes. The limit is
        // checked before adding, so the queue can exceed kMaxWaiting by one file's calls.
        while (m_waitingCalls >= kMaxWaiting && running())
            m_room.wait(&m_mutex, kRoomWaitMs);
        if (!running())
            return;
        m_waitingCalls += hits.calls.size();
        m_waiting.append({ id, std::move(hits) });
        // Only the first put after a take() empties the queue signals, so a fast walk posts one
        // event per drain, not one per file.
        signal = !m_signalled;
        m_signalled = true;
    }
    if (signal)
        emit callsWaiting(id);
}

QList<CallSearch::FolderHits> SearchWorker::take(quint64 id, qsizetype calls, bool *more)
{
    QList<CallSearch::FolderHits> out;
    qsizetype taken = 0;
    QMutexLocker lock(&m_mutex);
    while (!m_waiting.isEmpty() && taken < calls) {
        Waiting w = m_waiting.takeFirst();
        m_waitingCalls -= w.hits.calls.size();
        // Entries of another id still free room in the count, but they do not count toward
        // `calls`.
        if (w.id != id)
            continue;
        taken += w.hits.calls.size();
        out.append(std::move(w.hits));
    }
    m_signalled = !m_waiting.isEmpty();
    if (more)
        *more = m_signalled;
    m_room.wakeAll();
    return out;
}

} // namespace quorvel
