/*
 * Lends out shared reader objects by handle, with one mutex guarding the map and the walk state.
 * addNewReader enters a finished object, getReader hands it out in a Ref, and the Ref's destructor
 * gives it back and wakes deleteReader, which waits until its own reference is the last.
 */
#include "quirnReaderHandler.h"

#include "quirnReader.h"

namespace {
QuirnReaderHandler g_readerHandler;
}  // namespace

QuirnReaderHandler* QuirnReaderHandler::instance() { return &g_readerHandler; }

QuirnReaderHandler::QuirnReaderHandler() : m_versionText(Quirn::versionText()) {}

QuirnReaderHandler::Ref::~Ref() {
    if (!m_reader) return;
    {
        // Dropping the reference under the mutex keeps it from falling between deleteReader's
        // count check and its sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_table->m_mutex);
        m_reader.reset();
    }
    m_table->m_released.notify_all();
}

int32_t QuirnReaderHandler::addNewReader(int32_t mode, const char* connector) {
    auto reader = std::make_shared<QuirnReader>(mode, connector);
    const int32_t handle = reader->readerHandle();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readers[handle] = std::move(reader);
    return handle;
}

QuirnReaderHandler::Ref QuirnReaderHandler::getReader(int32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_readers.find(handle);
    return Ref(this, it == m_readers.end() ? nullptr : it->second);
}

int32_t QuirnReaderHandler::terminateReader(int32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_readers.find(handle);
    if (it == m_readers.end()) return -5002;
    it->second->terminate();
    return 0;
}

int32_t QuirnReaderHandler::deleteReader(int32_t handle) {
    std::shared_ptr<QuirnReader> reader;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto it = m_readers.find(handle);
        if (it == m_readers.end()) return -5002;
        reader = std::move(it->second);
        m_readers.erase(it);
        // Calls still running in the object end their waits, then return.
        reader->terminate();
        // With the entry erased no new Ref can be made, and the wait gives up the mutex so that
        // running calls can release theirs.
        m_released.wait(lock, [&] { return reader.use_count() == 1; });
    }
    reader.reset();  // destroys it: stops the listener, disconnects, joins the threads
    return 0;
}

int32_t QuirnReaderHandler::nextHandle(int32_t start) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (start == 0) {
        if (m_readers.empty()) {
            m_walk = Walk::End;
            return 0;
        }
        m_walk = Walk::At;
        m_walkHandle = m_readers.begin()->first;
        return m_walkHandle;
    }
    // A nonzero start only means "go on": the walk follows m_walkHandle, so with 1, 2 and 5
    // stored, deleting 2 after its turn still leads to 5.
    if (m_walk != Walk::At) return 0;
    const auto it = m_readers.upper_bound(m_walkHandle);
    if (it == m_readers.end()) {
        m_walk = Walk::End;
        return 0;
    }
    m_walkHandle = it->first;
    return m_walkHandle;
}
