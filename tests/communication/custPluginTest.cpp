// The customer transport plug-in driven directly on a stack, with the test
// customer library (custlib/) carrying frames over a unix-domain socket to a
// peer that the test serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "joiningThread.h"
#include "quirnCore.h"
#include "quirnLogger.h"
#include "quirnPluginCust.h"
#include "testCustLib.h"
#include "testFrames.h"

using testframes::Bytes;

namespace {

// The connectors built below and the isLoaded checks both use these paths, so a check asks the
// loader about the same file that a connector named.
const std::string kLib = TESTCUST_LIB;
const std::string kMissingLib = TESTCUST_MISSING_LIB;

// The reader's end: a unix-domain stream socket server in a directory of its own.
class SocketPeer {
public:
    // The bound socket is already listening when the constructor ends, so a client's connect
    // succeeds from the queue before accept is called. That lets a test connect the plug-in and
    // then accept on the same thread. Failures are reported with ADD_FAILURE because gtest's fatal
    // assertions return from the function, which a constructor does not allow.
    SocketPeer() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/custpeer-XXXXXX";
        if (::mkdtemp(dir) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_dir = dir;
        m_path = m_dir + "/reader.sock";
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing the whole address keeps sun_path terminated, since strncpy below copies at most
        // one byte less than its size.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listen, 4) != 0)
            ADD_FAILURE() << "cannot serve " << m_path;
    }
    // The socket file has to go before rmdir, which removes only empty directories. A test that
    // puts another file in dir() must delete it before the peer is destroyed.
    ~SocketPeer() {
        closeConnection();
        if (m_listen >= 0) ::close(m_listen);
        ::unlink(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    const std::string& path() const { return m_path; }
    const std::string& dir() const { return m_dir; }

    // Waits at most timeoutMs for a client and returns false on timeout or error. The new
    // descriptor replaces m_conn, so call closeConnection before accepting a second client.
    bool accept(int timeoutMs = 2000) {
        pollfd ready{m_listen, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return false;
        m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_conn >= 0;
    }
    // A stream socket may take only part of the data, so the loop goes on from the bytes already
    // sent. MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a
    // SIGPIPE that would end the test process. The assertion returns from this function only, and
    // the calling test continues.
    void send(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    // Up to n bytes, fewer when the host sends no more within the time.
    Bytes read(size_t n, int timeoutMs = 2000) {
        Bytes got;
        while (got.size() < n) {
            pollfd ready{m_conn, POLLIN, 0};
            // The time limit applies to each wait, not to the whole read, so it starts again after
            // every chunk.
            if (::poll(&ready, 1, timeoutMs) <= 0) break;
            uint8_t chunk[4096];
            // The limit keeps bytes beyond n in the socket for a later read. With n = 10 and 6
            // bytes already read, at most 4 more are taken.
            const ssize_t r = ::recv(m_conn, chunk, std::min(sizeof(chunk), n - got.size()), 0);
            if (r <= 0) break;
            got.insert(got.end(), chunk, chunk + r);
        }
        return got;
    }
    // True when the host has closed its end.
    bool hostClosed(int timeoutMs = 2000) {
        // An orderly close makes the socket readable and recv then returns 0. A byte still waiting
        // would be consumed and give false, so read the expected data before asking.
        pollfd ready{m_conn, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return false;
        uint8_t byte;
        return ::recv(m_conn, &byte, 1, 0) == 0;
    }
    void closeConnection() {
        // Resetting to -1 makes a second call do nothing, which the destructor relies on after a
        // test has closed the connection itself.
        if (m_conn >= 0) ::close(m_conn);
        m_conn = -1;
    }

private:
    std::string m_dir;
    std::string m_path;
    int m_listen = -1;
    int m_conn = -1;
};

// A library file that is open in this process, reached without opening it
// again; null handle when the file is not loaded.
class OpenedLibrary {
public:
    // RTLD_NOLOAD yields a handle only for a file that is already loaded, but that handle still
    // counts as a reference. The library therefore cannot be unloaded while this object lives, and
    // the destructor's dlclose gives the reference back.
    explicit OpenedLibrary(const std::string& path) : m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~OpenedLibrary() {
        if (m_handle != nullptr) ::dlclose(m_handle);
    }
    OpenedLibrary(const OpenedLibrary&) = delete;
    OpenedLibrary& operator=(const OpenedLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    // Check loaded() first: with a null handle dlsym does not search this library.
    std::string lastConnector() const {
        auto hook = reinterpret_cast<testcust_lastConnector_Fn>(::dlsym(m_handle, "testcust_lastConnector"));
        return hook != nullptr ? hook() : "<no hook>";
    }
    int parameterCalls() const {
        auto hook = reinterpret_cast<testcust_parameterCalls_Fn>(::dlsym(m_handle, "testcust_parameterCalls"));
        // No call count can be -1, so a library without the hook fails a comparison with 0 instead
        // of passing it.
        return hook != nullptr ? hook() : -1;
    }

private:
    void* m_handle;
};

// The temporary drops its reference before the function returns, so asking does not keep the
// library open.
bool isLoaded(const std::string& path) { return OpenedLibrary(path).loaded(); }

// Keeps the plug-in's log lines instead of writing them anywhere.
class CapturingLogger : public QuirnLogger {
public:
    // The conditions are the logger's kLog flags and decide which lines reach writeLogLine.
    CapturingLogger(int32_t readerHandle, uint32_t conditions) : QuirnLogger(readerHandle) {
        m_logConditions.store(conditions);
    }
    void writeLogLine(const std::string& line) override {
        // The same lock guards lines(), so a line may be written on one thread while another
        // copies the list.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    // The lines without their time stamps.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& line : m_lines) {
            // Only the text up to the first separator is cut, and 4 is the length of " :: ". The
            // second separator, between header and message, stays in the line for the tests to
            // check. A line without any separator is kept whole.
            const size_t at = line.find(" :: ");
            out.push_back(at == std::string::npos ? line : line.substr(at + 4));
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A stack that owns a fresh customer plug-in, as a reader object sets it up.
struct CustRig {
    // The stack must be declared first: tx and rx take its address when they are initialised, and
    // they are destroyed before it.
    QuirnStack stack;
    QuirnTransmit tx{&stack};
    QuirnReceive rx{&stack};
    QuirnPluginCust* plugin;  // owned by the stack; gone after removePlugin

    CustRig() {
        stack.m_transmitter = &tx;
        stack.m_receiver = &rx;
        auto owned = std::make_unique<QuirnPluginCust>(&stack);
        // The raw pointer has to be taken before the move, which leaves owned empty.
        plugin = owned.get();
        stack.m_plugin = std::move(owned);
    }
    int32_t connect(const std::string& connector) {
        const int32_t port = plugin->pliConnect(connector.c_str());
        // Handle 0 is a valid port, so a failed connect is stored as -1. A result of -5003, for
        // example, sets the port to -1 while the caller still gets -5003.
        stack.m_portHandle = port >= 0 ? port : -1;
        return port;
    }
    int32_t port() const { return stack.m_portHandle.load(); }
    int32_t lastError() { return plugin->pliLastError(port()); }
    // Asks until something other than "no data" comes, for at most two seconds.
    int32_t receive(unsigned char* buffer) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int32_t r;
        // The plug-in is asked at least once and the deadline is checked only between calls. If it
        // passes, the caller gets QUIRN_NO_DATA; an error code ends the loop at once. The buffer
        // must hold kMaxFrameSize bytes.
        do r = plugin->pliReceive(port(), buffer, ZkProt::kMaxFrameSize);
        while (r == QUIRN_NO_DATA && std::chrono::steady_clock::now() < deadline);
        return r;
    }
};

// The extra text is appended as it is, so it must bring its own leading colon, as in
// ":disconnect=5".
std::string connectorFor(const SocketPeer& peer, const std::string& extra = "") {
    return "cust:libname=" + kLib + ":path=" + peer.path() + extra;
}

// Zero and negative results become an empty value, so a failed receive shows up as a mismatch with
// the expected frame and never forms a reversed range.
Bytes received(const unsigned char* buffer, int32_t count) {
    return count > 0 ? Bytes(buffer, buffer + count) : Bytes();
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A plug-in whose library is not loaded refuses all work with -5021 and has
// no texts; its parameter answer leaves the caller's buffer alone.
void expectNothingLoaded(QuirnPluginCust& plugin) {
    unsigned char frame[ZkProt::kMaxFrameSize];
    char text[8] = "keep";
    const Bytes bytes = testframes::advanced({0x52});
    // Handle 0 is what the test library gives its first connection, so these refusals come from
    // the absent library and not from an odd handle.
    const std::pair<const char*, std::function<int32_t()>> operations[] = {
        {"disconnect", [&] { return plugin.pliDisconnect(0); }},
        {"transmit", [&] { return plugin.pliTransmit(0, bytes.data(), static_cast<uint32_t>(bytes.size())); }},
        {"receive", [&] { return plugin.pliReceive(0, frame, sizeof(frame)); }},
        {"put parameter", [&] { return plugin.pliPutParam(0, "name", "value"); }},
        {"get parameter", [&] { return plugin.pliGetParam(0, "name", text, sizeof(text)); }},
    };
    for (const auto& operation : operations) {
        // A value that no refusal produces is planted before each operation, so the -5021 read
        // afterwards must have been set by that operation and not by the one before.
        plugin.m_lastError = 1;
        EXPECT_EQ(QUIRN_ERR_CANNOT_LOAD_PLUGIN, operation.second()) << operation.first;
        EXPECT_EQ(QUIRN_ERR_CANNOT_LOAD_PLUGIN, plugin.pliLastError(0)) << operation.first;
    }
    EXPECT_STREQ("keep", text);
    EXPECT_STREQ("", plugin.pliErrorText(TESTCUST_ERR_CANNOT_REACH));
    EXPECT_STREQ("", plugin.pliLibraryVersion());
}

}  // namespace

// ---------------------------------------------------------------- connect

TEST(CustConnect, LoadsTheNamedLibraryAndHandsItTheWholeConnector) {
    SocketPeer peer;
    // The colon in the name would end the tag's value if the path were not quoted. Because the
    // name is a link to kLib, the loader recognises both as one file and the checks on kLib hold
    // for this case too.
    const std::string oddName = peer.dir() + "/cust lib:v1.so";
    ASSERT_EQ(0, ::symlink(kLib.c_str(), oddName.c_str()));
    const struct {
        const char* what;
        std::string connector;
    } cases[] = {
        {"tags in any case, reaching the library as written",
         "cust:LIBNAME=" + kLib + ":Path=" + peer.path() + ":Device=Reader 1"},
        {"quoted path with a colon and a blank", "cust:libname=\"" + oddName + "\":path=" + peer.path()},
        {"the first of two libname tags", "cust:libname=" + kLib + ":LibName=/nonexistent/lib.so:path=" + peer.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CustRig rig;
        EXPECT_EQ(0, rig.connect(c.connector));  // the library's first port handle
        EXPECT_TRUE(peer.accept());
        EXPECT_TRUE(rig.plugin->m_libraryLoaded);
        EXPECT_EQ(0, rig.lastError());
        EXPECT_STREQ(TESTCUST_VERSION, rig.plugin->pliLibraryVersion());
        {
            // The inner scope releases this extra reference before removePlugin. Otherwise the
            // library would still be loaded at the check that follows.
            OpenedLibrary lib(kLib);
            ASSERT_TRUE(lib.loaded());
            EXPECT_EQ(c.connector, lib.lastConnector());
        }
        rig.plugin->pliDisconnect(rig.port());
        rig.stack.removePlugin();
        EXPECT_FALSE(isLoaded(kLib)) << "the removed plug-in closes its library";
        // Closes the accepted descriptor before the next round's accept stores a new one.
        peer.closeConnection();
    }
    ::unlink(oddName.c_str());
}

TEST(CustConnect, AFreshPluginHasNothingLoaded) {
    CustRig rig;
    expectNothingLoaded(*rig.plugin);
}

TEST(CustConnect, LibrariesThatDoNotLoad) {
    // The codes separate two failures: without a libname tag there is nothing to load and the
    // result is -5003, while a libname that leads to no usable library gives -5021.
    const struct {
        const char* what;
        const char* connector;  // null: the text is built below
        std::string built;
        int32_t code;
    } cases[] = {
        {"no libname tag", "cust:path=/tmp/none.sock", "", QUIRN_ERR_CONNECTION_PARAMETER},
        {"no connector at all", nullptr, "", QUIRN_ERR_CONNECTION_PARAMETER},
        {"a file that does not exist", "cust:libname=/nonexistent/libtestcust.so", "", QUIRN_ERR_CANNOT_LOAD_PLUGIN},
        {"an empty libname, which goes to the loader", "cust:libname=:path=/tmp/none.sock", "",
         QUIRN_ERR_CANNOT_LOAD_PLUGIN},
        {"a library that lacks only QUIRN_PLI_GetPortParameter", nullptr, "cust:libname=" + kMissingLib,
         QUIRN_ERR_CANNOT_LOAD_PLUGIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CustRig rig;
        // An entry with neither text passes a real null pointer, which is the case of no connector
        // at all. This is also why the loop calls pliConnect directly, since rig.connect takes a
        // std::string.
        const char* connector = c.connector != nullptr ? c.connector : (c.built.empty() ? nullptr : c.built.c_str());
        EXPECT_EQ(c.code, rig.plugin->pliConnect(connector));
        EXPECT_EQ(c.code, rig.lastError());
        EXPECT_EQ(Quirn::errorText(c.code), rig.stack.errorText(c.code));
        EXPECT_FALSE(rig.plugin->m_libraryLoaded);
        // Only kLib is checked, because the library that lacks a function is still open at this
        // point.
        EXPECT_FALSE(isLoaded(kLib));
        // This helper overwrites the last error value, so it has to follow the checks on c.code.
        expectNothingLoaded(*rig.plugin);
    }
}

// A failed connect with m_libraryLoaded false does not mean that the file is closed: the plug-in
// keeps the handle and releases it when it is removed.
TEST(CustConnect, ALibraryLackingAFunctionStaysOpenUntilThePluginGoes) {
    CustRig rig;
    ASSERT_EQ(QUIRN_ERR_CANNOT_LOAD_PLUGIN, rig.connect("cust:libname=" + kMissingLib));
    EXPECT_TRUE(isLoaded(kMissingLib));
    rig.stack.removePlugin();
    EXPECT_FALSE(isLoaded(kMissingLib));
}

// ---------------------------------------------------------------- transfer

TEST(CustTransfer, OneWholeFramePerReceive) {
    SocketPeer peer;
    CustRig rig;
    ASSERT_EQ(0, rig.connect(connectorFor(peer)));
    ASSERT_TRUE(peer.accept());
    unsigned char buffer[ZkProt::kMaxFrameSize];

    // A transmit's count becomes the last error value; "no data" leaves it.
    const Bytes request = testframes::enhanced({0x65, 0x01, 0x02}, ZkProt::kDirRequest);
    EXPECT_EQ(static_cast<int32_t>(request.size()),
              rig.plugin->pliTransmit(rig.port(), request.data(), static_cast<uint32_t>(request.size())));
    // The peer must get the frame byte for byte as it was passed to pliTransmit.
    EXPECT_EQ(request, peer.read(request.size()));
    EXPECT_EQ(QUIRN_NO_DATA, rig.plugin->pliReceive(rig.port(), buffer, sizeof(buffer)));
    EXPECT_EQ(static_cast<int32_t>(request.size()), rig.lastError());

    // Two whole frames and half of a third in one write.
    const Bytes first = testframes::advanced({0x65, 0x00, 0x01});
    const Bytes second = testframes::enhanced({0x66, 0x00}, ZkProt::kDirResponse);
    const Bytes third = testframes::advanced(Bytes(300, 0xA5));
    const size_t half = third.size() / 2;
    peer.send(concat({first, second, Bytes(third.begin(), third.begin() + static_cast<long>(half))}));
    // The first frame may still be on its way, so this receive retries. The second came in the
    // same write, so one plain call must deliver it.
    int32_t n = rig.receive(buffer);
    EXPECT_EQ(first, received(buffer, n));
    n = rig.plugin->pliReceive(rig.port(), buffer, sizeof(buffer));
    EXPECT_EQ(second, received(buffer, n));
    // Half a frame counts as no data. Its bytes must be kept, because the later receive returns
    // the third frame complete.
    EXPECT_EQ(QUIRN_NO_DATA, rig.plugin->pliReceive(rig.port(), buffer, sizeof(buffer)));
    peer.send(Bytes(third.begin() + static_cast<long>(half), third.end()));
    n = rig.receive(buffer);
    EXPECT_EQ(third, received(buffer, n));
    // Receives that deliver a frame leave the last error value alone too, so it is still the count
    // from the transmit.
    EXPECT_EQ(static_cast<int32_t>(request.size()), rig.lastError());
}

TEST(CustTransfer, FramesPassTheReceivePathsChecks) {
    SocketPeer peer;
    CustRig rig;
    ASSERT_EQ(0, rig.connect(connectorFor(peer)));
    ASSERT_TRUE(peer.accept());
    // The limit must leave room for the 80 ms pause before the second piece below, and it also
    // sets how long the case without any data takes.
    rig.rx.m_receiveTimeout = 300;
    ZkProt frame;

    // A frame that arrives in two pieces, the second one later.
    const Bytes good = testframes::enhanced({0x65, 0x00, 0x10, 0x20}, ZkProt::kDirResponse);
    peer.send(Bytes(good.begin(), good.begin() + 4));
    testsupport::JoiningThread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        peer.send(Bytes(good.begin() + 4, good.end()));
    });
    EXPECT_EQ(QUIRN_OK, rig.rx.receiveProtocol(&frame));
    // Joining here ends the thread's use of the socket before this thread sends again, so the
    // bytes of two frames cannot mix.
    rest.join();
    EXPECT_EQ(good, Bytes(frame.m_protocol, frame.m_protocol + frame.m_length));

    Bytes corrupt = testframes::advanced({0x65, 0x00});
    // Inverting all bits of the last byte is certain to change it while the length stays the same,
    // so the frame arrives complete and is refused for its content.
    corrupt.back() ^= 0xFF;
    peer.send(corrupt);
    EXPECT_EQ(QUIRN_ERR_INVALID_FRAME, rig.rx.receiveProtocol(&frame));

    // Nothing was sent since the corrupt frame, so a timeout also shows that no rest of it is
    // taken for a new frame.
    EXPECT_EQ(QUIRN_ERR_RECEIVE_TIMEOUT, rig.rx.receiveProtocol(&frame));

    // The library reports the closed peer with the code that ends a channel.
    peer.closeConnection();
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, rig.rx.receiveProtocol(&frame));
    EXPECT_EQ(QUIRN_ERR_DISCONNECTED_BY_PEER, rig.lastError());
    EXPECT_EQ("QUIRN error -5012: Disconnected by peer", rig.stack.errorText(QUIRN_ERR_DISCONNECTED_BY_PEER));
}

TEST(CustTransfer, ParameterRequestsAreAnsweredWithoutTheLibrary) {
    SocketPeer peer;
    CustRig rig;
    ASSERT_EQ(0, rig.connect(connectorFor(peer)));
    char text[8] = "keep";
    // The refusal is only the return value: the last error stays at 0 from the connect, unlike the
    // refusals of a plug-in without a library, which set it.
    EXPECT_EQ(QUIRN_ERR_NOT_IMPLEMENTED, rig.plugin->pliPutParam(rig.port(), "baud", "9600"));
    EXPECT_EQ(QUIRN_ERR_NOT_IMPLEMENTED, rig.plugin->pliGetParam(rig.port(), "baud", text, sizeof(text)));
    EXPECT_STREQ("keep", text);
    EXPECT_EQ(0, rig.lastError());
    // The count is kept by the library itself, so 0 shows that the plug-in answered both requests
    // without passing them on.
    EXPECT_EQ(0, OpenedLibrary(kLib).parameterCalls());
}

TEST(CustTransfer, DisconnectResults) {
    SocketPeer peer;
    CustRig rig;
    // The extra tag goes to the library with the rest of the connector. With it set, the plug-in's
    // disconnect must still return QUIRN_OK and leave 0 as the last error.
    ASSERT_EQ(0, rig.connect(connectorFor(peer, ":disconnect=5")));
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(QUIRN_OK, rig.plugin->pliDisconnect(rig.port()));
    EXPECT_TRUE(peer.hostClosed());
    EXPECT_EQ(0, rig.lastError());

    // The port is gone now; the library stays loaded and still explains its codes.
    EXPECT_EQ(TESTCUST_ERR_UNKNOWN_PORT, rig.plugin->pliDisconnect(rig.port()));
    EXPECT_EQ(TESTCUST_ERR_UNKNOWN_PORT, rig.lastError());
    EXPECT_EQ("Unknown port handle", rig.stack.errorText(TESTCUST_ERR_UNKNOWN_PORT));
    EXPECT_TRUE(isLoaded(kLib));
}

// ---------------------------------------------------------------- error texts

TEST(CustErrors, LibraryCodesGetTheLibrarysTextsAlsoAfterRemoval) {
    SocketPeer peer;
    CustRig rig;
    // Nobody serves this socket, so the library cannot connect.
    EXPECT_EQ(TESTCUST_ERR_CANNOT_REACH, rig.connect("cust:libname=" + kLib + ":path=" + peer.dir() + "/nobody.sock"));
    EXPECT_EQ(TESTCUST_ERR_CANNOT_REACH, rig.lastError());
    EXPECT_TRUE(rig.plugin->m_libraryLoaded);
    EXPECT_STREQ("Cannot reach the peer socket", rig.plugin->pliErrorText(TESTCUST_ERR_CANNOT_REACH));
    EXPECT_EQ("Cannot reach the peer socket", rig.stack.errorText(TESTCUST_ERR_CANNOT_REACH));

    rig.stack.removePlugin();
    EXPECT_FALSE(isLoaded(kLib));
    // The plug-in pointer is invalid after the removal, so only the stack is asked. Its answer
    // must not depend on memory of the library, which is no longer loaded.
    EXPECT_EQ("Cannot reach the peer socket", rig.stack.errorText(TESTCUST_ERR_CANNOT_REACH));
}

TEST(CustErrors, CodesOfTheCommunicationRangeAndMissingTexts) {
    CustRig rig;
    // The library refuses a connector without its path tag with -5003.
    EXPECT_EQ(QUIRN_ERR_CONNECTION_PARAMETER, rig.connect("cust:libname=" + kLib));
    EXPECT_STREQ("Connector has no path tag", rig.plugin->pliErrorText(QUIRN_ERR_CONNECTION_PARAMETER));
    EXPECT_EQ("QUIRN error -5003: Connection parameter error", rig.stack.errorText(QUIRN_ERR_CONNECTION_PARAMETER));
    // A code the library has no text for (it answers null).
    EXPECT_STREQ("", rig.plugin->pliErrorText(-99));
    EXPECT_EQ("", rig.stack.errorText(-99));
}

// ---------------------------------------------------------------- log lines

TEST(CustLog, LinesOfAConnection) {
    SocketPeer peer;
    CustRig rig;
    CapturingLogger logger(3, QuirnLogger::kLogCust);
    // The logger has to be set before the connect, because the first expected line is written
    // there.
    rig.stack.m_logger = &logger;
    const std::string connector = connectorFor(peer);
    unsigned char buffer[ZkProt::kMaxFrameSize];
    const Bytes request = testframes::advanced({0x52});

    ASSERT_EQ(0, rig.connect(connector));
    ASSERT_TRUE(peer.accept());
    rig.plugin->pliTransmit(rig.port(), request.data(), static_cast<uint32_t>(request.size()));
    EXPECT_EQ(QUIRN_NO_DATA, rig.plugin->pliReceive(rig.port(), buffer, sizeof(buffer)));
    rig.plugin->pliPutParam(rig.port(), "name", "value");
    rig.plugin->pliDisconnect(rig.port());
    // Handle 26 was never given out, so the library rejects it. It appears in the header as
    // PH=0x1a, which shows that the line carries the handle of the call in hexadecimal.
    rig.plugin->pliDisconnect(26);

    // "QUIRN RH=<handle><extra> <Class::function>:<line>[ ERROR] :: <message>"
    const struct {
        const char* head;
        const char* tail;
    } expected[] = {
        {"QUIRN RH=3 PH=0x0 QuirnPluginCust::pliConnect:", nullptr},
        {"QUIRN RH=3 PH=0x0 QuirnPluginCust::pliReceive:", " :: Start receive"},
        {"QUIRN RH=3 PH=0x0 QuirnPluginCust::pliDisconnect:", " :: Plugin disconnected"},
        {"QUIRN RH=3 PH=0x1a QuirnPluginCust::pliDisconnect:", " ERROR :: Unknown port handle"},
    };
    const std::vector<std::string> lines = logger.lines();
    // Six calls leave four lines: the transmit and the put parameter write none under this
    // condition. The count must match before the loop, which uses the index of a line to read
    // expected.
    ASSERT_EQ(std::size(expected), lines.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string tail = expected[i].tail != nullptr ? expected[i].tail : " :: Plugin connected: " + connector;
        // Searching backwards from position 0 can match only at the start of the line. The source
        // line number between head and tail is not compared, so edits to the plug-in do not break
        // the test.
        EXPECT_EQ(0u, lines[i].rfind(expected[i].head, 0)) << lines[i];
        ASSERT_GE(lines[i].size(), tail.size());
        EXPECT_EQ(tail, lines[i].substr(lines[i].size() - tail.size())) << lines[i];
    }
}

TEST(CustLog, ErrorLinesWithLogErrorAlone) {
    // Declared ahead of both rigs so that it outlives the stacks that hold its address.
    CapturingLogger logger(4, QuirnLogger::kLogError);
    {
        CustRig rig;
        rig.stack.m_logger = &logger;
        rig.plugin->pliConnect("cust:path=/tmp/none.sock");
        // The failed connect loaded nothing, so this call is refused with -5021. It passes handle
        // 0, yet its line must have no PH field.
        rig.plugin->pliReceive(0, nullptr, 0);
    }
    SocketPeer peer;
    CustRig connected;
    connected.stack.m_logger = &logger;
    ASSERT_EQ(0, connected.connect(connectorFor(peer)));  // no information line

    const std::vector<std::string> lines = logger.lines();
    // The successful connect above must add nothing, so only the two refusals are counted.
    ASSERT_EQ(2u, lines.size()) << ::testing::PrintToString(lines);
    const struct {
        const char* function;
        const char* tail;
    } expected[] = {
        {" QuirnPluginCust::pliConnect:", " ERROR :: QUIRN error -5003: Connection parameter error"},
        {" QuirnPluginCust::pliReceive:", " ERROR :: QUIRN error -5021: Cannot load plugin"},
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line without port handle has no further header field: no thread id either.
        EXPECT_EQ(0u, lines[i].rfind(std::string("QUIRN RH=4") + expected[i].function, 0)) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find("TID=")) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find("PH=")) << lines[i];
        const std::string tail = expected[i].tail;
        // The minimum keeps the start position from wrapping below zero. A line of 30 characters
        // checked against a tail of 50 is compared from 0 and fails normally, where substr would
        // otherwise throw.
        EXPECT_EQ(tail, lines[i].substr(lines[i].size() - std::min(lines[i].size(), tail.size()))) << lines[i];
    }
}
