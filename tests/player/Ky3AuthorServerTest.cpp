// The document server on a real socket in a temporary runtime folder, the
// routing of script output and errors, and compressed document blocks.
#include "AuthorServerTestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <map>

#include "Ky3AuthorServer.h"
#include "Ky3AuthorServerSocket.h"
#include "Ky3PlayerErrorManager.h"
#include "Ky3PureCompileScriptContext.h"
#include "PexaBroadcaster.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "PexaStreamOperators.h"
#include "VexaloPlayerMain.h"
#include "WaitFor.h"

using namespace playertest;
using namespace servertest;
namespace fs = std::filesystem;

namespace {

// Runs work on a thread of its own while the main thread serves the host.
void whileServing(const std::function<void()>& work)
{
    // The flag is set after work returns, so a fatal assertion inside work, which only leaves that
    // function, still ends the serving loop. It is atomic because the client thread writes it
    // while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread client([&] {
        work();
        done = true;
    });
    // The requests are answered from this loop, so a blocking client call made on the main thread
    // itself would wait for a reply that nobody produces. If the 120 seconds run out the
    // expectation fails, and join still waits for work to return.
    EXPECT_TRUE(serveUntil([&] { return done.load(); }, std::chrono::seconds(120)));
    client.join();
}

std::string bytesOf(PexaMemStream& stream)
{
    const auto size = static_cast<std::size_t>(stream.getsize());
    // The stream is locked only when it holds bytes, and the unlock below has the same condition,
    // so the two calls stay paired.
    std::string bytes(size > 0 ? static_cast<const char*>(stream.lock()) : "", size);
    if (size > 0)
        stream.unlock();
    return bytes;
}

// A host with the document server, error manager and output routing
// installed, in a runtime folder of its own.
class ServerFixture : public PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        Ky3SysVersion::overrideCorevideo(1);
        Ky3PlayerClient::installDocumentServer();
    }
    // Both members are constructed before SetUp runs and destroyed after the test body, so the
    // folder and its socket path stay valid for every client a test creates.
    TemporaryRuntimeFolder runtime;
    TemporaryBundle bundle;
};

// A formatted error block read back: name, path and the errors' texts.
struct ErrorBlock {
    std::string name;
    std::string path;
    std::vector<std::string> messages;
};

// Reads name, path and a count, then that many pairs of type and message, in the order the block
// stores them. A read that throws gives false, and block may then be partly filled, so callers use
// it only after a true result.
bool readErrorBlock(const std::string& data, ErrorBlock& block)
{
    PexaMemStream stream;
    stream.write(data.data(), static_cast<unsigned long>(data.size()));
    // Writing moved the position to the end of the data, so it goes back to the start before
    // anything is read.
    stream.setposition(0, 0);
    try {
        stream >> block.name >> block.path;
        int32_t count = 0;
        stream >> count;
        block.messages.clear();
        for (int32_t i = 0; i < count; ++i) {
            // The type is read only to move past it to the message; no test looks at it.
            int32_t type = 0;
            PexaUniString message;
            stream >> type >> message;
            block.messages.push_back(Ky3PlayerTools::convertUniString(message));
        }
    } catch (...) {
        return false;
    }
    // The position must be exactly at the end: bytes left over after the last message mean that
    // the block has another layout than the one read here, and count as a failure.
    return stream.getposition() == static_cast<long>(data.size());
}

}  // namespace

// Compressed blocks and plain documents; a damaged block launches nothing.
TEST(Ky3AuthorServer, DocumentBlocks)
{
    const std::string document(1000, 'd');
    // The stream really holds 1004 bytes while 1000 are announced, so the decoder has to notice
    // output beyond the announced size.
    std::string longer = compressedBlock(document + "more", 1000);
    // Marker and size are well formed here, so the refusal can only come from inflating the bytes
    // that follow them.
    std::string garbage = "OBCP";
    protocol::putUInt32(garbage, 1000);
    garbage += "this is no zlib stream at all";
    struct Case {
        const char* what;
        std::string data;
        bool decoded;
        std::string bytes;
    };
    // A block is the four bytes OBCP, a size of four bytes and a zlib stream; anything that does
    // not start with all four marker bytes passes through unchanged. The two size cases test
    // separate rules: 256 MiB plus one byte is over the fixed cap, while 200 MiB is under it but
    // far beyond what the few bytes of compressed input can expand to, since deflate reaches only
    // about 1000 to 1.
    const Case cases[] = {
        {"a block", compressedBlock(document, 1000), true, document},
        {"a plain document", document, true, document},
        {"a marker in three bytes only", "OBCx" + document, true, "OBCx" + document},
        {"an empty block", compressedBlock("", 0), true, ""},
        {"no size", "OBCP\1\2\3", false, ""},
        {"more than 256 MiB", compressedBlock(document, (256u << 20) + 1), false, ""},
        {"more than the data can hold", compressedBlock(document, 200u << 20), false, ""},
        {"fewer bytes than announced", compressedBlock(document, 1001), false, ""},
        {"more bytes than announced", longer, false, ""},
        {"damaged data", garbage, false, ""},
        {"a cut stream", compressedBlock(document, 1000).substr(0, 20), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PexaMemStream stream;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Ky3AuthorServer::decodeDocument(c.data, stream), c.decoded);
        const std::string log = testing::internal::GetCapturedStderr();
        // A refusal is told in exactly one log line and a successful decode in none, so a second
        // message for the same fault fails here as well.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.decoded ? 0 : 1) << log;
        if (c.decoded) {
            EXPECT_EQ(bytesOf(stream), c.bytes);
            // The decoded stream is handed over rewound, so that whoever loads the document next
            // can read from its start.
            EXPECT_EQ(stream.getposition(), 0);
        }
    }
}

// The six methods over the socket, against running documents.
TEST_F(ServerFixture, ServesItsMethodsOnTheUserSocket)
{
    // Both launch phases are run here because documents are started; the tests that need only the
    // socket stop after applicationWillFinishLaunching, which already creates it.
    TestClient client;
    client.applicationWillFinishLaunching();
    client.applicationDidFinishLaunching();
    struct stat folder {};
    ASSERT_EQ(::stat(runtime.folder().c_str(), &folder), 0);
    // Folder and socket are open to their owner alone, 0700 and 0600. The listening code refuses a
    // folder with wider rights, which AFolderNotPrivateOrServedByAnotherPlayer checks.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat socket {};
    ASSERT_EQ(::stat(runtime.socket().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0600u);

    const std::string alpha = storedDocument("LOG.append('alpha')");
    const std::string beta = storedDocument("LOG.append('beta')");
    testing::internal::CaptureStderr();
    whileServing([&] {
        ServerClient peer(runtime.socket());
        ASSERT_TRUE(peer.connected());
        // The count is polled instead of read once, so the test does not depend on a launch or
        // stop having taken full effect by the time its reply arrives.
        auto waitFor = [&](int32_t count) { return testwait::until([&] { return peer.runningDocuments() == count; }); };
        EXPECT_EQ(peer.runningDocuments(), 0);
        EXPECT_TRUE(peer.flag(protocol::launchDocument, {alpha, "Alpha", "/docs/alpha.obx"}));
        EXPECT_TRUE(peer.flag(protocol::launchDocument,
                              {compressedBlock(beta, static_cast<uint32_t>(beta.size())), "B\xC3\xA9ta", "/b"}));
        // The announced size of 3 is wrong, so this one fails while decoding and gets a different
        // log line from the next two, which decode and are then rejected as documents.
        EXPECT_FALSE(peer.flag(protocol::launchDocument, {compressedBlock(beta, 3), "Gamma", "/g"}));
        // Bytes that decode but are no stored document, plain or compressed, are refused at once.
        const std::string notADocument = "not a stored document";
        EXPECT_FALSE(peer.flag(protocol::launchDocument, {notADocument, "Delta", "/d"}));
        // The announced size matches the halved data, so decoding succeeds and it is the truncated
        // document itself that is refused.
        EXPECT_FALSE(peer.flag(protocol::launchDocument,
                               {compressedBlock(alpha.substr(0, alpha.size() / 2),
                                                static_cast<uint32_t>(alpha.size() / 2)),
                                "Epsilon", "/e"}));
        EXPECT_TRUE(waitFor(2));
        EXPECT_TRUE(peer.flag(protocol::isDocumentRunning, {"Alpha"}));
        EXPECT_TRUE(peer.flag(protocol::isDocumentRunning, {"B\xC3\xA9ta"}));
        // Names are compared byte for byte: another case, a prefix, a trailing space and the
        // single byte E9 in place of the UTF-8 pair C3 A9 all miss. Gamma misses because its
        // launch was refused.
        for (const char* other : {"alpha", "Alph", "Alpha ", "Gamma", "B\xE9ta", ""})
            EXPECT_FALSE(peer.flag(protocol::isDocumentRunning, {other})) << other;
        // Stop and quit requests are answered with a frame without fields, so an empty list is the
        // successful reply.
        EXPECT_EQ(peer.call(protocol::stopDocument, {"Alpha"}), std::vector<std::string>{});
        EXPECT_TRUE(waitFor(1));
        EXPECT_FALSE(peer.flag(protocol::isDocumentRunning, {"Alpha"}));
        EXPECT_EQ(peer.call(protocol::stopAllDocuments), std::vector<std::string>{});
        EXPECT_TRUE(waitFor(0));
        EXPECT_EQ(peer.call(protocol::quit), std::vector<std::string>{});
    });
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the document Gamma is not launched"), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to open : Delta\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Unable to open : Epsilon\n"), std::string::npos) << log;
    EXPECT_TRUE(client.quitNow);
    // The script log is read only after the render thread has ended, so no document can still be
    // adding to it. Its two entries then show that both accepted documents ran, in launch order,
    // and that none of the refused ones did.
    EXPECT_TRUE(serveUntil([&] { return client.renderThreadTerminated.load(); }));
    EXPECT_EQ(takeScriptLog(), "['alpha', 'beta']");
    client.applicationWillTerminate();
    EXPECT_FALSE(fs::exists(runtime.socket())) << "the socket goes with the server";
}

// A frame or field beyond its cap, a frame of another length than its fields
// or an unknown method ends that connection with one log line; the server
// goes on serving the others.
TEST_F(ServerFixture, ConnectionsThatBreakTheProtocolAreClosed)
{
    TestClient client;
    client.applicationWillFinishLaunching();
    // The length counts the method byte and everything after it, but not its own four bytes. The
    // helper writes whatever length it is given, which lets the cases below announce frames that
    // do not fit their content.
    auto header = [](uint32_t length, uint8_t method) {
        std::string bytes;
        protocol::putUInt32(bytes, length);
        return bytes + static_cast<char>(method);
    };
    // The frame length is right: 1 for the method, 12 for three sizes and 5002 for the fields,
    // 5015 in all. Only the name of 5000 bytes breaks a rule, the cap of 4096 for one field.
    std::string tooLongName = header(1 + 3 * 4 + 5000 + 2, protocol::launchDocument);
    for (const std::string& field : {std::string("d"), std::string(5000, 'n'), std::string("p")}) {
        protocol::putUInt32(tooLongName, static_cast<uint32_t>(field.size()));
        tooLongName += field;
    }
    // The frame has 7 bytes: the method, a size and two bytes of content. The size claims 100, so
    // the field would reach past the end of its frame.
    std::string beyondFrame = header(1 + 4 + 2, protocol::stopDocument);
    protocol::putUInt32(beyondFrame, 100);
    beyondFrame += "ab";
    // A launch takes three fields, data, name and path. This frame of 11 bytes is consistent in
    // itself but ends after the second one.
    std::string twoFields = header(1 + 4 + 1 + 4 + 1, protocol::launchDocument);
    for (int i = 0; i < 2; ++i) {
        protocol::putUInt32(twoFields, 1);
        twoFields += "x";
    }
    // The frame has 9 bytes, of which the method, the size and the one byte x make 6, so yzw is
    // left over as the 3 bytes the log names.
    std::string trailing = header(1 + 4 + 1 + 3, protocol::isDocumentRunning);
    protocol::putUInt32(trailing, 1);
    trailing += "xyzw";
    // The largest frame is asked from the protocol for each method, so this case stays one byte
    // over the limit if the caps change.
    const uint64_t launchLimit = protocol::maxFrameLength(protocol::launchDocument);
    const std::string overLimit = "a frame of " + std::to_string(launchLimit + 1) + " bytes for method 6";
    // The first string of each pair names the case and is also the text the log must contain. The
    // frame of 5 bytes for method 2 holds a well formed empty field, and is refused because that
    // request takes none. The 5005 bytes for method 4 are more than one name at its cap needs, 1 +
    // 4 + 4096 = 4101.
    const std::pair<std::string, std::string> cases[] = {
        {"unknown method 10", header(1, 10)},
        {"a frame of 0 bytes", header(0, protocol::nRunningDocuments)},
        // Only the header is sent: the frame is refused before its body.
        {overLimit, header(static_cast<uint32_t>(launchLimit + 1), protocol::launchDocument)},
        {"a frame of 5 bytes for method 2", header(5, protocol::nRunningDocuments) + std::string(4, '\0')},
        {"a frame of 5005 bytes for method 4", header(5005, protocol::isDocumentRunning)},
        {"a field of 5000 bytes (at most 4096)", tooLongName},
        {"a field of 100 bytes", beyondFrame},
        {"a field is missing", twoFields},
        {"3 bytes after the last field", trailing},
    };
    for (const auto& [why, bytes] : cases) {
        SCOPED_TRACE(why);
        testing::internal::CaptureStderr();
        // Each case opens a connection of its own, so reaching the next case also shows that the
        // server survived the one before.
        whileServing([&] {
            ServerClient peer(runtime.socket());
            ASSERT_TRUE(peer.sendBytes(bytes));
            EXPECT_TRUE(peer.closedByServer());
        });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("connection was closed: " + why), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    // Requests that arrive a byte at a time, several in one write, and a
    // second client at once.
    whileServing([&] {
        // Both clients are connected before either sends, so the half-arrived request of the first
        // has to be kept apart from what the second sends.
        ServerClient first(runtime.socket());
        ServerClient second(runtime.socket());
        const std::string request = protocol::frame(protocol::nRunningDocuments, {});
        for (char byte : request)
            ASSERT_TRUE(first.sendBytes(std::string(1, byte)));
        uint8_t method = 0;
        std::vector<std::string> fields;
        ASSERT_TRUE(first.receive(method, fields));
        EXPECT_EQ(method, protocol::nRunningDocuments);
        // Two requests go out in one write. The server must find the frame boundary itself and
        // answer in the order of the requests, which the two receives below check.
        ASSERT_TRUE(second.sendBytes(request + protocol::frame(protocol::isDocumentRunning, {"x"})));
        ASSERT_TRUE(second.receive(method, fields));
        EXPECT_EQ(method, protocol::nRunningDocuments);
        ASSERT_TRUE(second.receive(method, fields));
        EXPECT_EQ(method, protocol::isDocumentRunning);
    });
    client.applicationWillTerminate();
}

// A process of another user that reaches the socket is refused (the tests
// run as root on the build machines; elsewhere this is skipped).
TEST_F(ServerFixture, PeersOfOtherUsersAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    TestClient client;
    client.applicationWillFinishLaunching();
    // Opened for this test only, so that the other user reaches the socket
    // and the server's own check is what refuses it.
    ASSERT_EQ(::chmod(runtime.root.c_str(), 0711), 0);
    // Another user needs search permission on each folder of the path and write permission on the
    // socket to connect. Without these changes the child would fail in connect and exit with 3,
    // and the server's check of the peer would not be tested.
    ASSERT_EQ(::chmod(runtime.folder().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(runtime.socket().c_str(), 0666), 0);
    // The request and the path are built before the fork, because the child must not allocate
    // memory: another thread could have held the allocator's lock at the moment of the fork.
    const std::string request = protocol::frame(protocol::nRunningDocuments, {});
    const std::string path = runtime.socket().string();
    testing::internal::CaptureStderr();
    const pid_t child = ::fork();
    // The exit code tells the parent how far the child came: 2 if it could not change its user, 3
    // if it could not connect, 1 if it got a reply or timed out, and 0 if the connection was
    // closed without a byte. The group is changed before the user, since a process that has given
    // up root may no longer change it.
    if (child == 0) {
        // Only system calls from here: the child of a threaded process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(3);
        // The time limit makes a server that neither answers nor closes end in exit code 1 instead
        // of a child that hangs.
        timeval wait{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char byte = 0;
        // A result of 0 is an orderly close. ECONNRESET counts as closed too, since the server may
        // close while the request still lies unread in the socket.
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    // If the child is never reaped the value stays -1, which WIFEXITED does not take for a normal
    // exit, so the assertion below fails instead of reading a meaningless code.
    int status = -1;
    // WNOHANG keeps the main thread serving between the checks. A blocking wait would stop the
    // server that the child is waiting for.
    EXPECT_TRUE(serveUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's connection is closed without a reply";
    EXPECT_NE(log.find("refused a connection of user 65534"), std::string::npos) << log;
    // The same request of this user is served.
    whileServing([&] {
        ServerClient peer(runtime.socket());
        EXPECT_EQ(peer.runningDocuments(), 0);
    });
    client.applicationWillTerminate();
}

// Folders that are not private to the user, and a socket another player
// owns: the server does not listen, and the player runs on.
TEST_F(ServerFixture, AFolderNotPrivateOrServedByAnotherPlayer)
{
    Ky3AuthorServer server;
    {
        // The inner scope ends the first player completely before the cases below replace the
        // folder.
        TestClient first;
        first.applicationWillFinishLaunching();
        ASSERT_TRUE(fs::exists(runtime.socket()));
        // This second socket uses the same runtime folder as the running player. Its listen has to
        // fail without removing the socket file, or the first player could no longer be reached.
        Ky3AuthorServerSocket second(server, first);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(second.listen());
        EXPECT_NE(testing::internal::GetCapturedStderr().find("another player serves it"), std::string::npos);
        EXPECT_TRUE(fs::exists(runtime.socket())) << "the other player's socket stays";
        first.applicationWillTerminate();
    }
    // Like the protocol cases, why is both the trace and the text expected in the log; prepare
    // builds the unsuitable folder just before a player is launched on it.
    struct Case {
        const char* why;
        std::function<void()> prepare;
    };
    const fs::path folder = runtime.folder();
    // The mode is set with chmod after the folder is made, so the umask has no part in it. The
    // second case puts a symbolic link to a real folder in place, so a check that followed links
    // would not report it.
    const Case cases[] = {
        {"open to other users (mode 755)", [&] { fs::create_directory(folder); ::chmod(folder.c_str(), 0755); }},
        {"not a folder", [&] { fs::create_directory(runtime.root / "elsewhere");
                               fs::create_directory_symlink(runtime.root / "elsewhere", folder); }},
        {"belongs to user 65534", [&] { fs::create_directory(folder); ::chmod(folder.c_str(), 0700);
                                        if (::chown(folder.c_str(), 65534, 65534) != 0) {} }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (std::string(c.why).find("65534") != std::string::npos && ::geteuid() != 0)
            continue;  // only root gives a folder away
        std::error_code ignored;
        // Clears what the first player or an earlier case left, since prepare has to create the
        // path afresh. For the symbolic link only the link is removed, not the folder it points
        // to.
        fs::remove_all(folder, ignored);
        c.prepare();
        TestClient client;
        // Both streams are captured because the reason goes to standard error while the message
        // that the server could not start goes to standard output.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        client.applicationWillFinishLaunching();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(errors.find(c.why), std::string::npos) << errors;
        EXPECT_NE(output.find("Cannot initialize OrbiselPlayer server...?!\n"), std::string::npos) << output;
        // For the symbolic link this path leads into the folder behind it, so it also shows that
        // no socket was created there.
        EXPECT_FALSE(fs::exists(folder / "OrbiselPlayer.sock"));
        client.applicationWillTerminate();
        fs::remove_all(folder, ignored);
    }
    // Without XDG_RUNTIME_DIR the folder falls back to a name under /tmp that contains the user's
    // number, so that two users do not share one.
    ScopedEnvironment unset("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(Ky3AuthorServerSocket::folderPath(), "/tmp/vexalo-" + std::to_string(::geteuid()));
}

namespace {

// Each call is stored with a prefix for its kind in one common list, so a single comparison checks
// kind, text and order.
class RecordingAuthor : public Ky3AuthorServerProtocole {
public:
    void receiveFormattedError(const std::string& data) override { received.push_back("error:" + data); }
    void receiveOutputStdErr(const std::string& text) override { received.push_back("stderr:" + text); }
    void receiveOutputStdOut(const std::string& text) override { received.push_back("stdout:" + text); }
    std::vector<std::string> received;
};

void printFromScript(const char* code)
{
    // The lock object holds Python's lock until the function returns, which running code from a
    // C++ thread requires.
    Ky3PurePythonLock python;
    PyRun_SimpleString(code);
}

}  // namespace

// Standard output goes to the extension, else to the authoring application,
// else to the process's standard output; standard error text goes nowhere;
// error blocks reach only an authoring application connected when they are
// forwarded.
TEST_F(ServerFixture, ScriptOutputRouting)
{
    TestClient client;
    client.applicationWillFinishLaunching();
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    // A tick only collects what the scripts have printed. Nothing is forwarded until
    // processPendingPythonOutput runs, which is why the output of two ticks below arrives together
    // as one text.
    auto tenthTick = [&] {
        services.processPythonOutput(false);
        services.processPythonOutput(true);
    };
    RecordingExtension extension;
    RecordingAuthor author;
    RecordingAuthor second;

    printFromScript("import sys\nprint('one')\nsys.stderr.write('hidden')\n");
    tenthTick();
    printFromScript("print('two', end='')");
    tenthTick();
    // No author is connected when this block is forwarded, so it is dropped and not kept for
    // later: the list the author has received further down holds only the second block.
    client.addNewPythonError("block before the author");
    testing::internal::CaptureStdout();
    services.processPendingPythonOutput();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo");
    EXPECT_FALSE(services.authorConnected());

    EXPECT_TRUE(client.orbiselLaunched(&author));
    EXPECT_FALSE(client.orbiselLaunched(&second)) << "one authoring application at a time";
    EXPECT_TRUE(services.authorConnected());
    printFromScript("print('three')");
    tenthTick();
    client.addNewPythonError("block");
    services.processPendingPythonOutput();
    // Standard output comes before the error block. Neither the text written to standard error nor
    // the block from before the connection appears.
    EXPECT_EQ(author.received, (std::vector<std::string>{"stdout:three\n", "error:block"}));

    client.pluginClass = &extension;
    calls().clear();
    printFromScript("print('four')");
    tenthTick();
    services.processPendingPythonOutput();
    EXPECT_EQ(calls().count("ext:receiveOutputStdOut:four\n"), 1);
    EXPECT_EQ(author.received.size(), 2u) << "the extension takes standard output first";
    // The extension is declared after the client and so is destroyed before it; the pointer must
    // be cleared before the scope ends. Here it also returns the routing to the author.
    client.pluginClass = nullptr;

    // Only the author that is connected can end the connection. The second one was refused above,
    // so its end must not remove the proxy of the first.
    client.orbiselTerminated(&second);
    EXPECT_TRUE(services.authorConnected()) << "another connection's end leaves the proxy";
    client.orbiselTerminated(&author);
    EXPECT_FALSE(services.authorConnected());
    EXPECT_TRUE(second.received.empty());
    client.applicationWillTerminate();
}

// Errors of running documents reach an authoring application connected over
// the socket as formatted blocks, and so does standard output; a document's
// errors stop once it has 50 reported, another's go on, and the count starts
// again when the document is launched again. A disconnected author leaves
// no proxy.
TEST_F(ServerFixture, ErrorsAndOutputReachTheAuthoringApplication)
{
    TestClient client;
    client.applicationWillFinishLaunching();
    client.applicationDidFinishLaunching();
    // The code in the third argument raises repeatedly while the document runs, which supplies the
    // stream of errors the counts need. The names A and B appear in the messages so that each
    // block can be matched to its document.
    const std::string failing = storedDocument("print('hello from A')", "", "raise ValueError('A broke')");
    const std::string quiet = storedDocument("", "", "raise ValueError('A broke')");
    const std::string other = storedDocument("", "", "raise ValueError('B broke')");
    std::atomic<bool> greeted{false};
    whileServing([&] {
        ServerClient author(runtime.socket());
        ASSERT_TRUE(author.flag(protocol::authorGreeting, {}));
        greeted = true;
        EXPECT_TRUE(author.flag(protocol::launchDocument, {failing, "A", "/a.obx"}));
        std::map<std::string, int> errors;
        std::map<std::string, int> blocks;
        bool printed = false;
        // Reports of B are counted only from the moment A has reached 50. Twenty of them leave
        // room for a late report of A to turn up, which aAfterCap would then record.
        int bAfterCap = 0;
        int aAfterCap = 0;
        bool launchedB = false;
        uint8_t method = 0;
        std::vector<std::string> fields;
        // The loop also ends when receiving fails, in which case bAfterCap stays below 20 and the
        // check after the loop reports it.
        while (bAfterCap < 20 && author.receive(method, fields)) {
            ASSERT_EQ(fields.size(), 1u);
            if (method == protocol::launchDocument)
                continue;  // the reply to the launch of B
            if (method == protocol::receiveOutputStdOut) {
                printed = printed || fields[0].find("hello from A\n") != std::string::npos;
                continue;
            }
            ASSERT_EQ(method, protocol::receiveFormattedError);
            ErrorBlock block;
            ASSERT_TRUE(readErrorBlock(fields[0], block));
            ASSERT_FALSE(block.messages.empty());
            EXPECT_NE(block.messages[0].find(block.name + " broke"), std::string::npos) << block.messages[0];
            EXPECT_EQ(block.path, block.name == "A" ? "/a.obx" : "/b.obx");
            // Taken before this block is added, so the block that crosses the limit is not counted
            // as one too many. With 49 errors so far, a block of 3 brings A to 52 and is still
            // allowed; the next block of A would find capped true.
            const bool capped = errors["A"] >= 50;
            errors[block.name] += static_cast<int>(block.messages.size());
            ++blocks[block.name];
            if (block.name == "A" && capped)
                ++aAfterCap;
            if (block.name == "B" && errors["A"] >= 50)
                ++bAfterCap;
            // B is started only once A has reached its limit, so the reports of B that follow show
            // that the limit is kept for each document separately.
            if (errors["A"] >= 50 && !launchedB) {
                // Sent from the same connection: its reply comes among the
                // pushed frames, which this loop reads.
                ASSERT_TRUE(author.sendBytes(
                    protocol::frame(protocol::launchDocument, {other, "B", "/b.obx"})));
                launchedB = true;
            }
        }
        EXPECT_TRUE(printed) << "standard output reaches the authoring application";
        EXPECT_EQ(bAfterCap, 20);
        EXPECT_EQ(aAfterCap, 0) << "no report for A once its count passed 49";
        EXPECT_GE(errors["A"], 50);
        // Launched again, A reports again.
        ASSERT_TRUE(author.sendBytes(protocol::frame(protocol::launchDocument, {quiet, "A", "/a.obx"})));
        bool reportedAgain = false;
        // Reports of B keep arriving in between, so up to 400 frames are read while looking for
        // one of A.
        for (int i = 0; i < 400 && !reportedAgain && author.receive(method, fields); ++i) {
            ErrorBlock block;
            // The method is checked first, so output frames and the launch reply are never parsed
            // as error blocks.
            reportedAgain = method == protocol::receiveFormattedError && readErrorBlock(fields[0], block) &&
                            block.name == "A";
        }
        EXPECT_TRUE(reportedAgain);
    });
    EXPECT_TRUE(greeted);
    // The client object has closed its end by now, but the server notices this only while the main
    // thread serves, so the proxy is polled and not checked once.
    EXPECT_TRUE(serveUntil([&] { return client.authorProxy.load() == nullptr; }))
        << "the proxy goes with its connection";
    client.applicationWillTerminate();
}

// Only message 10 of a context whose document runs is reported.
TEST_F(ServerFixture, ErrorsOfNoRunningDocumentAreNotReported)
{
    TestClient client;
    client.applicationWillFinishLaunching();
    Ky3PureDocument notRunning;
    Ky3PureCompileScriptContext context;
    context.broadcastErrors = false;
    context.addError(ky3_RuntimeScriptError, PexaUniString("lost"));
    PexaBroadcaster& errors = Ky3PureCompileScriptContext::compilerErrorBroadcaster;
    // The four messages are sent by hand, one for each reason to ignore them: no document, a
    // document that is not running, another message number, and no context.
    errors.broadcast_message(10, &context);  // no document
    context.document = &notRunning;
    errors.broadcast_message(10, &context);  // a document that does not run
    errors.broadcast_message(11, &context);
    errors.broadcast_message(10, nullptr);
    {
        Ky3Lock& lock = client.pythonOutputLock;
        // The lock guards the pending errors. The check between lock and unlock must be a
        // non-fatal one, since a fatal assertion would return with the lock still held.
        lock.lock();
        EXPECT_TRUE(client.pythonOutputFormattedErr.empty());
        lock.unlock();
    }
    // The error also stays marked as unsent, so being ignored is not mistaken for having been
    // reported.
    EXPECT_FALSE(context.errors[0].sent);
    client.applicationWillTerminate();
}

// A second start hands its files to the running player, one request each and
// in order, and the player opens each on its main thread as a file of its
// command line; without files it asks the player to the front.
TEST_F(ServerFixture, ASecondStartHandsItsFilesToTheRunningPlayer)
{
    TestClient client;
    RecordingExtension extension;
    const std::vector<std::string> files = {"/sets/A.VXL", "/movies/a movie \xC3\xA9.mov", "/setups/s.vxo"};
    extension.taken.insert(files.begin(), files.end());
    client.pluginClass = &extension;
    client.applicationWillFinishLaunching();
    using HandOver = Ky3AuthorServerSocket::HandOver;
    // The results start as noPlayer, so a hand-over that did not take place cannot pass. They are
    // atomic because the client thread stores them.
    std::atomic<HandOver> handed{HandOver::noPlayer};
    std::atomic<HandOver> toFront{HandOver::noPlayer};
    // Cleared after the launch, so that the calls recorded from here on, among them the single
    // activation counted at the end, come from the hand-overs.
    calls().clear();
    whileServing([&] { handed = Ky3AuthorServerSocket::handToRunningPlayer(files); });
    EXPECT_EQ(handed.load(), HandOver::handedOver);
    std::vector<std::string> opened;
    for (const Call& call : calls().all())
        if (call.name.rfind("ext:openFile:", 0) == 0) {
            // The prefix ext:openFile: has 13 characters, so the rest of the name is the path as
            // the extension received it.
            opened.push_back(call.name.substr(13));
            EXPECT_TRUE(call.onMain) << call.name;
        }
    EXPECT_EQ(opened, files);

    // Reset first, so that a true value afterwards can only come from the request without files.
    client.bringAllPanelsToFrontASAP = false;
    whileServing([&] { toFront = Ky3AuthorServerSocket::handToRunningPlayer({}); });
    EXPECT_EQ(toFront.load(), HandOver::handedOver);
    EXPECT_TRUE(client.bringAllPanelsToFrontASAP.exchange(false)) << "the panel windows are raised";
    EXPECT_EQ(calls().count("ext:applicationDidBecomeActive"), 1) << "the other windows are raised";
    client.pluginClass = nullptr;
    client.applicationWillTerminate();
}

// A request that is no absolute path or holds a NUL is refused with a log
// line and opens nothing; the connection goes on. A path over the request's
// cap is not sent: the second start says so, and hands the others over.
TEST_F(ServerFixture, RequestsToOpenWhatIsNoAbsolutePathAreRefused)
{
    TestClient client;
    RecordingExtension extension;
    client.pluginClass = &extension;
    client.applicationWillFinishLaunching();
    auto opened = [] {
        std::vector<std::string> paths;
        for (const Call& call : calls().all())
            if (call.name.rfind("ext:openFile:", 0) == 0)
                paths.push_back(call.name.substr(13));
        return paths;
    };
    // The length of 23 is given because the text holds a NUL: 11 characters, the NUL and 11 more.
    // Without it the string would end at the NUL and be a valid path. The log shows only the part
    // before the NUL. A leading tilde is not expanded and so counts as relative.
    const std::pair<std::string, std::string> refused[] = {
        {"sets/A.vxl", "refused to open \"sets/A.vxl\": it is no absolute path"},
        {"", "refused to open \"\": it is no absolute path"},
        {"~/A.vxl", "refused to open \"~/A.vxl\": it is no absolute path"},
        {std::string("/sets/A.vxl\0/etc/passwd", 23), "refused to open \"/sets/A.vxl\": the path holds a NUL byte"},
    };
    calls().clear();
    for (const auto& [path, line] : refused) {
        SCOPED_TRACE(line);
        testing::internal::CaptureStderr();
        whileServing([&] {
            ServerClient peer(runtime.socket());
            EXPECT_FALSE(peer.flag(protocol::openFile, {path}));
            // Asked on the same connection as the refused request, unlike the protocol errors,
            // which end theirs.
            EXPECT_EQ(peer.runningDocuments(), 0) << "the connection goes on";
        });
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    EXPECT_EQ(opened(), std::vector<std::string>{}) << "nothing was opened";

    // One slash and 4096 further characters make 4097 bytes, one more than a name may have.
    const std::string tooLong = "/" + std::string(protocol::maxNameSize, 'x');
    std::atomic<Ky3AuthorServerSocket::HandOver> handed{Ky3AuthorServerSocket::HandOver::noPlayer};
    testing::internal::CaptureStderr();
    whileServing([&] { handed = Ky3AuthorServerSocket::handToRunningPlayer({tooLong, "/sets/B.vxl"}); });
    const std::string log = testing::internal::GetCapturedStderr();
    // One file that could not be sent is enough for the whole result to be refused, even though
    // the other one was opened.
    EXPECT_EQ(handed.load(), Ky3AuthorServerSocket::HandOver::refused);
    EXPECT_NE(log.find("is too long to hand to the running player (4097 bytes, at most 4096)"), std::string::npos)
        << log;
    EXPECT_EQ(opened(), std::vector<std::string>{"/sets/B.vxl"});
    client.pluginClass = nullptr;
    client.applicationWillTerminate();
}

// Without a player on the socket the second start starts as usual: no
// socket, a socket a player left behind, a folder open to other users, and
// a socket whose listener never answers (told in one line).
TEST(SecondStart, WithoutAPlayerThatAnswersItStartsAsUsual)
{
    TemporaryRuntimeFolder runtime;
    using HandOver = Ky3AuthorServerSocket::HandOver;
    const std::vector<std::string> files = {"/sets/A.vxl"};
    // Makes a socket file without a player behind it. Without listen, connecting to it is refused;
    // with listen, the system completes the connection but nobody ever accepts or answers. The
    // caller closes the returned descriptor.
    auto bound = [&](bool listening) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, runtime.socket().c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        if (listening) {
            EXPECT_EQ(::listen(fd, 4), 0);
        }
        return fd;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ky3AuthorServerSocket::handToRunningPlayer(files), HandOver::noPlayer) << "no folder";
    ASSERT_TRUE(fs::create_directory(runtime.folder()));
    ::chmod(runtime.folder().c_str(), 0700);
    EXPECT_EQ(Ky3AuthorServerSocket::handToRunningPlayer(files), HandOver::noPlayer) << "no socket";
    ::close(bound(false));
    // Closing a bound socket leaves its file in the folder, just as a player that ended abruptly
    // would, so the path exists but a connection to it is refused.
    EXPECT_EQ(Ky3AuthorServerSocket::handToRunningPlayer({}), HandOver::noPlayer) << "a socket left behind";
    // These three situations are ordinary ones at a first start, so nothing is logged for them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The file has to go first, because bind fails on a path that already exists.
    fs::remove(runtime.socket());
    const int silent = bound(true);
    ::chmod(runtime.folder().c_str(), 0755);
    // A listener is there this time, so it is the mode of the folder that decides. The mode is set
    // back afterwards so that the next call gets as far as the connection.
    EXPECT_EQ(Ky3AuthorServerSocket::handToRunningPlayer(files), HandOver::noPlayer) << "a folder open to others";
    ::chmod(runtime.folder().c_str(), 0700);
    testing::internal::CaptureStderr();
    // The connection succeeds and only the reply is missing, so the time limit is what ends the
    // attempt. The short limit keeps the test fast and appears in the log as 0.3 s.
    EXPECT_EQ(Ky3AuthorServerSocket::handToRunningPlayer(files, std::chrono::milliseconds(300)), HandOver::noPlayer);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("did not answer within 0.3 s: this one starts on its own"), std::string::npos) << log;
    ::close(silent);
}

// The files of a command line as a second start hands them over: Qt's
// options and their values left out, the rest made absolute.
TEST(SecondStart, TheCommandLinesFiles)
{
    const std::string here = fs::current_path().string();
    // The options cover each form: a value in the next argument (-platform, -display,
    // --qwindowtitle), a value after an equals sign (--style), and no value at all (-reverse),
    // which must not swallow the argument after it. The paths cover relative names and dot
    // segments, so /sets/../b.obx becomes /b.obx.
    std::vector<std::string> arguments = {"vexalo", "a.vxl", "-platform", "offscreen", "--style=fusion", "/sets/../b.obx",
                                          "-reverse", "-display", ":1", "--qwindowtitle", "T", "sub/./c.vxo"};
    // The pointers refer to the buffers of the strings in arguments, which therefore must not be
    // changed or resized while argv is in use.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    EXPECT_EQ(vexaloCommandLineFiles(static_cast<int>(argv.size()), argv.data()),
              (std::vector<std::string>{here + "/a.vxl", "/b.obx", here + "/sub/c.vxo"}));
    // With a count of 1 only the program's name is left, which is not a file to open.
    EXPECT_EQ(vexaloCommandLineFiles(1, argv.data()), std::vector<std::string>{});
}
