// The process-wide table from reader handles to reader objects.
#ifndef QUIRN_READER_HANDLER_H
#define QUIRN_READER_HANDLER_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QuirnReader;

// Reader objects are held under shared ownership: a call that has looked one
// up keeps it alive, and a delete waits until such calls have returned
// before it destroys the object, so no call ever touches freed memory.
class QuirnReaderHandler {
public:
    // A looked-up reader object, held for the length of one call.
    class Ref {
    public:
        Ref(QuirnReaderHandler* table, std::shared_ptr<QuirnReader> reader)
            : m_table(table), m_reader(std::move(reader)) {}
        ~Ref();
        Ref(Ref&&) = default;
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        QuirnReader* operator->() const { return m_reader.get(); }
        explicit operator bool() const { return static_cast<bool>(m_reader); }

    private:
        QuirnReaderHandler* m_table;
        std::shared_ptr<QuirnReader> m_reader;
    };

    static QuirnReaderHandler* instance();

    int32_t addNewReader(int32_t mode, const char* connector);
    Ref getReader(int32_t handle);
    int32_t terminateReader(int32_t handle);
    int32_t deleteReader(int32_t handle);
    // The handle walk: 0 starts it at the smallest handle; other values go on.
    int32_t nextHandle(int32_t start);
    const std::string& versionText() const { return m_versionText; }

    QuirnReaderHandler();

private:
    std::map<int32_t, std::shared_ptr<QuirnReader>> m_readers;
    std::string m_versionText;
    std::mutex m_mutex;
    std::condition_variable m_released;
    enum class Walk { NotStarted, At, End } m_walk = Walk::NotStarted;
    int32_t m_walkHandle = 0;
};

#endif
