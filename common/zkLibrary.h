// Run-time loading of shared libraries, and the shared mechanism of the
// device-library loaders (ZkcomLib, ZkusbLib, ZkbleLib, ZkudpManagerLib,
// ZkgadgetLib).
#ifndef ZK_LIBRARY_H
#define ZK_LIBRARY_H

#include <cstddef>
#include <string>
#include <type_traits>

#include "zkLibVersion.h"

// Thin wrapper over the platform's dynamic loader.
class ZkLibrary {
public:
    // Opens the file with immediate binding of all symbols and makes its symbols
    // global (RTLD_NOW | RTLD_GLOBAL). The name is passed on unchanged, so a name
    // without a slash is looked up in the library search path. Null on failure,
    // also for a null name (which the dynamic loader would take as the program).
    static void* load(const char* fileName);
    // Address of the named symbol in the opened library; null when it is absent
    // or when handle or name is null (a null handle is never taken as the
    // global scope).
    static void* function(void* handle, const char* name);
    // Closes the library; nothing for a null handle.
    static void close(void* handle);
    // The dynamic loader's last error text, or an empty text when there is none.
    // Reading it clears it.
    static std::string error();
};

// Function tables of the device libraries.
//
// ZK_DEVICE_FUNCTION_TABLE(Type, VersionEntry, ENTRIES) defines the struct Type
// with one typed function pointer per entry point, named like the entry point
// and typed from its C prototype (so the table cannot drift from the device
// library's header). VersionEntry comes first, then ENTRIES(X), a list of
// X(name) in table order. The struct also holds
//   kNames   the entry-point names in table order,
//   kCount   their number,
//   forEach  calls visit(slot, name) for every entry in table order,
//   versionText  calls the version entry point.
#define ZK_TABLE_FIELD_(name) decltype(&::name) name = nullptr;
#define ZK_TABLE_NAME_(name) #name,
#define ZK_TABLE_VISIT_(name) visit(name, #name);

#define ZK_DEVICE_FUNCTION_TABLE(Type, VersionEntry, ENTRIES)                          \
    struct Type {                                                                      \
        ZK_TABLE_FIELD_(VersionEntry)                                                  \
        ENTRIES(ZK_TABLE_FIELD_)                                                       \
        static constexpr const char* kNames[] = {#VersionEntry, ENTRIES(ZK_TABLE_NAME_)}; \
        static constexpr std::size_t kCount = sizeof(kNames) / sizeof(kNames[0]);     \
        const char* versionText() const { return VersionEntry(); }                    \
        template <typename Visit>                                                      \
        void forEach(Visit&& visit) {                                                  \
            ZK_TABLE_VISIT_(VersionEntry) ENTRIES(ZK_TABLE_VISIT_)                     \
        }                                                                              \
        template <typename Visit>                                                      \
        void forEach(Visit&& visit) const {                                            \
            ZK_TABLE_VISIT_(VersionEntry) ENTRIES(ZK_TABLE_VISIT_)                     \
        }                                                                              \
    }

// Texts and file of one device library.
struct ZkDeviceLibraryTexts {
    const char* fileName;        // e.g. "libzkcom.so"
    const char* notLoaded;       // e.g. "ZKCOM library not loaded"
    const char* versionPrefix;   // e.g. "ZKCOM version: "
    const char* mismatchPrefix;  // e.g. "ZKCOM version mismatch: required "
    // Failing step when the file did not open. Null: the dynamic loader's
    // message of the failed open. Required when FailingStep is const char*.
    const char* loadFailureMarker;
};

// What the five loaders share. Functions is a table made by
// ZK_DEVICE_FUNCTION_TABLE; FailingStep is std::string (holds the dynamic
// loader's message) or const char* (always points to a constant text).
//
// States: unloaded (handle null) after construction and after unload; loaded
// after a load whose file opened, whether or not all entry points were found;
// valid when isValid holds. Not thread-safe: each owner uses its loader from
// its own threads.
template <typename Functions, typename FailingStep = std::string>
class ZkDeviceLibrary {
    static_assert(std::is_same<FailingStep, std::string>::value ||
                      std::is_same<FailingStep, const char*>::value,
                  "the failing step is a text or a pointer to a constant text");

public:
    static constexpr std::size_t kEntryCount = Functions::kCount;
    // Entry-point names, one per table entry, in table order.
    static constexpr const auto& kEntryNames = Functions::kNames;
    // Used to reset the failing step.
    static constexpr const char* kEmptyText = "";

    void* m_handle;
    Functions m_functions;
    // Empty when nothing failed; else the dynamic loader's message (or the
    // loader's marker) when the file did not open, or the name of the first
    // missing entry point.
    FailingStep m_failingStep;
    ZkLibVersion m_requiredVersion;
    // Empty (invalid) until the library's version has been read by isValid.
    ZkLibVersion m_loadedVersion;

    ZkDeviceLibrary(const ZkDeviceLibrary&) = delete;
    ZkDeviceLibrary& operator=(const ZkDeviceLibrary&) = delete;
    ~ZkDeviceLibrary() { unload(); }

    // Handle null, every entry null, failing step empty, loaded version empty.
    void init() {
        m_handle = nullptr;
        m_functions.forEach([](auto& slot, const char*) { slot = nullptr; });
        m_failingStep = kEmptyText;
        m_loadedVersion.clear();
        m_openError.clear();
    }

    // Opens the library file and looks up every entry point in table order (an
    // absent one stays null); returns isValid. A library that is already open
    // is closed first, so repeated loads keep the dynamic loader's reference
    // count balanced.
    bool load() {
        unload();
        m_handle = ZkLibrary::load(m_texts.fileName);
        if (m_handle == nullptr) {
            // Taken now: the dynamic loader's text is cleared by reading it and
            // replaced by the next failure of this thread.
            m_openError = ZkLibrary::error();
        } else {
            m_functions.forEach([this](auto& slot, const char* name) {
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(
                    ZkLibrary::function(m_handle, name));
            });
        }
        return isValid();
    }

    // True when the library is open and every entry point was found; records the
    // failing step, and on success reads the loaded version afresh from the
    // library's version entry point.
    bool isValid() {
        if (m_handle == nullptr) {
            if (m_texts.loadFailureMarker != nullptr) {
                m_failingStep = m_texts.loadFailureMarker;
            } else if constexpr (std::is_same<FailingStep, std::string>::value) {
                m_failingStep = m_openError;
            }
            return false;
        }
        const char* missing = nullptr;
        m_functions.forEach([&missing](const auto& slot, const char* name) {
            if (missing == nullptr && slot == nullptr) missing = name;
        });
        if (missing != nullptr) {
            m_failingStep = missing;
            return false;
        }
        m_failingStep = kEmptyText;
        m_loadedVersion.fromString(m_functions.versionText());
        return true;
    }

    // True when the loaded version is valid and at least the required one.
    bool isVersionMatching() const {
        return m_loadedVersion.isValid() && m_loadedVersion >= m_requiredVersion;
    }

    // "<LIB> library not loaded", "<LIB> version: 04.01.03" or
    // "<LIB> version mismatch: required 04.00.00 - available 03.09.09".
    std::string versionInfo() {
        if (!isValid()) return m_texts.notLoaded;
        if (isVersionMatching()) return m_texts.versionPrefix + m_loadedVersion.toString(2);
        return m_texts.mismatchPrefix + m_requiredVersion.toString(2) + " - available " +
               m_loadedVersion.toString(2);
    }

    // Closes an open library and resets the loader; nothing when none is open.
    void unload() {
        if (m_handle == nullptr) return;
        ZkLibrary::close(m_handle);
        init();
    }

protected:
    ZkDeviceLibrary(const ZkDeviceLibraryTexts& texts, const ZkLibVersion& requiredVersion)
        : m_handle(nullptr), m_failingStep(kEmptyText), m_requiredVersion(requiredVersion),
          m_texts(texts) {
        init();
    }

private:
    ZkDeviceLibraryTexts m_texts;
    std::string m_openError;  // the dynamic loader's message of the last failed open
};

#endif
