/*
 * Runs record file reads on a worker thread and hands each result back on the loader's thread.
 * request() moves a shared turn counter when the folder changes, then starts a read or keeps it as
 * the single pending one. start() posts the read with the turn it began under, and finish(),
 * queued back, starts the pending read before emitting loaded().
 */
#include "desktop/journal/CallsLoader.h"

namespace quorvel {

CallsLoader::CallsLoader(QObject *parent)
    : QObject(parent)
    , m_folderTurn(std::make_shared<std::atomic<quint64>>(0))
{
    // The reader has no parent so it can move to the worker thread; it is deleted there once the
    // thread finishes.
    m_reader = new QObject;
    m_reader->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("calls list"));
    m_thread.start();
}

CallsLoader::~CallsLoader()
{
    // A read in progress gives up at its next block instead of holding up the window's end.
    m_folderTurn->fetch_add(1);
    m_thread.quit();
    m_thread.wait();
}

void CallsLoader::request(const QString &key, const QString &path)
{
    if (key != m_newestKey) {
        m_newestKey = key;
        m_folderTurn->fetch_add(1);
    }
    if (m_running) {
        m_pending = Request { key, path };
        return;
    }
    start(Request { key, path });
}

void CallsLoader::start(const Request &request)
{
    m_running = true;
    ++m_started;
    // The read goes on while the counter still equals this snapshot; a newer request for another
    // folder ends it at its next check.
    const quint64 turn = m_folderTurn->load();
    QMetaObject::invokeMethod(
        m_reader,
        [this, request, turn, folderTurn = m_folderTurn] {
            auto day = std::make_shared<DayFile>(DayFileReader::read(
                request.path, request.key, [&] { return folderTurn->load() == turn; }));
            QMetaObject::invokeMethod(
                this, [this, day] { finish(day); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void CallsLoader::finish(const std::shared_ptr<DayFile> &day)
{
    m_running = false;
    // The pending read starts before loaded() is emitted, so a slot reacting to it sees busy()
    // true.
    if (m_pending) {
        const Request next = *m_pending;
        m_pending.reset();
        start(next);
    }
    if (!day->cancelled)
        emit loaded(day);
}

} // namespace quorvel
