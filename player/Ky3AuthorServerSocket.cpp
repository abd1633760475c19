/*
 * Carries document server requests over a Unix socket, from both ends. The serving half lives in
 * Qt's event loop: listen() takes the lock and puts the socket in place, acceptPeers makes a
 * Connection of a peer, and received bytes go from readable through serveFrames, which cuts them
 * into frames, to serve, which calls the server or the host and answers through send and flush. A
 * closing connection only marks itself closed, and purgeClosed deletes it later, because it may
 * still be inside its own handler. The client half, handToRunningPlayer, uses plain blocking calls
 * and runs one exchange per request.
 */
#include "Ky3AuthorServerSocket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "Ky3AuthorProtocol.h"
#include "Ky3AuthorServer.h"
#include "Ky3PlayerClient.h"

namespace {

namespace protocol = Ky3AuthorProtocol;

// Frames waiting for a peer that does not read are dropped beyond this.
constexpr std::size_t maxUnsentBytes = 2 * std::size_t(protocol::maxPushedSize);

// The length 1 is spelled out because a string_view made from "\0" alone would stop at the NUL and
// be empty, and a false answer would lose its byte.
std::string byteReply(protocol::Method method, bool value)
{
    return protocol::frame(method, {std::string_view(value ? "\1" : "\0", 1)});
}

// Whether folder is a folder of this user's that no other user may enter,
// or why not.
bool isPrivateFolder(const std::string& folder, std::string& why)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path fails the folder test below
    // even when it points to a private folder.
    if (::lstat(folder.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = "it is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        why = "the folder belongs to user " + std::to_string(info.st_uid);
        return false;
    }
    // The mask keeps the bits of group and others: mode 0750 leaves 050 and is refused with "750"
    // in the message, while 0700 leaves 0 and passes.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%03o", static_cast<unsigned>(info.st_mode & 0777));
        why = std::string("the folder is open to other users (mode ") + mode + ")";
        return false;
    }
    return true;
}

// Makes folder private to this user, or says why it cannot be used.
bool preparePrivateFolder(const std::string& folder, std::string& why)
{
    // An existing folder is no error here, whoever made it; the check that follows judges its
    // owner and mode. Only the last folder of the path is made, so a missing parent ends in the
    // error text.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("cannot make the folder: ") + std::strerror(errno);
        return false;
    }
    return isPrivateFolder(folder, why);
}

// A file a second start asks the player to open: an absolute path without
// NUL bytes, else refused with a log line.
bool isOpenablePath(const std::string& path)
{
    const char* why = nullptr;
    // A std::string can hold a NUL, but C file calls would stop at it and see a shorter path. A
    // relative path would be resolved against this process's working folder, not the sender's.
    if (path.find('\0') != std::string::npos)
        why = "the path holds a NUL byte";
    else if (path.empty() || path[0] != '/')
        why = "it is no absolute path";
    if (why == nullptr)
        return true;
    std::string shown = path.substr(0, path.find('\0'));
    std::fprintf(stderr, "Vexalo: the document server refused to open \"%s\": %s\n", shown.c_str(), why);
    return false;
}

}  // namespace

// One peer: reads request frames, serves them and writes the replies; the
// authoring application's connection also pushes output to its peer.
class Ky3AuthorServerSocket::Connection : public Ky3AuthorServerProtocole {
public:
    Connection(Ky3AuthorServerSocket& owner, int fd) : owner(owner), fd(fd)
    {
        reader = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(reader, &QSocketNotifier::activated, reader, [this] { readable(); });
        writer = new QSocketNotifier(fd, QSocketNotifier::Write);
        // A write notifier fires for as long as the socket has room, so it stays off until flush
        // leaves bytes behind.
        writer->setEnabled(false);
        QObject::connect(writer, &QSocketNotifier::activated, writer, [this] { flush(); });
    }
    ~Connection() override
    {
        close(nullptr);
        delete reader;
        delete writer;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isClosed() const { return fd < 0; }

    // Ends the connection; why (a log line) when it broke the protocol.
    void close(const char* why)
    {
        // Only the first call does the work, so the destructor can call close again on a
        // connection that already ended without telling the host twice.
        if (fd < 0)
            return;
        if (why != nullptr)
            std::fprintf(stderr, "Vexalo: a document server connection was closed: %s\n", why);
        // The host is told of every closing connection, not just one that sent a greeting, and
        // while the object still exists, so that it can let go of a pointer to it.
        owner.host.orbiselTerminated(this);
        // The notifiers are switched off before the descriptor is closed, because the system may
        // give the same number to the next file opened and they would then watch that one.
        reader->setEnabled(false);
        writer->setEnabled(false);
        ::close(fd);
        fd = -1;
        in.clear();
        out.clear();
        owner.schedulePurge();
    }

    void receiveFormattedError(const std::string& data) override
    {
        push(protocol::receiveFormattedError, data);
    }
    void receiveOutputStdErr(const std::string& text) override { push(protocol::receiveOutputStdErr, text); }
    void receiveOutputStdOut(const std::string& text) override { push(protocol::receiveOutputStdOut, text); }

private:
    void push(protocol::Method method, const std::string& bytes)
    {
        if (fd < 0)
            return;
        // A message that is too large costs only itself: it is dropped and the connection stays
        // open, unlike an overfull queue in send, which ends the connection.
        if (bytes.size() > protocol::maxPushedSize) {
            std::fprintf(stderr, "Vexalo: %zu bytes for the authoring application are too many; dropped\n",
                         bytes.size());
            return;
        }
        send(protocol::frame(method, {bytes}));
    }

    void send(const std::string& frame)
    {
        // The new frame is counted before it is appended, so the queue never grows past the limit.
        // Closing also empties the queue, and a caller of send must expect the connection to be
        // closed on return.
        if (out.size() + frame.size() > maxUnsentBytes) {
            close("the peer does not read what it is sent");
            return;
        }
        out += frame;
        flush();
    }

    void flush()
    {
        // send may take only part of the queue. What it took is cut off the front and the rest is
        // tried again: of 100 queued bytes, 60 taken leave 40 at the front, still in order.
        while (fd >= 0 && !out.empty()) {
            const ssize_t sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                out.erase(0, static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                close(nullptr);  // the peer went away
                return;
            }
        }
        // Bytes are left here only when the socket is full, so the write notifier is switched on
        // to call flush again once there is room, and off when the queue is empty.
        if (fd >= 0)
            writer->setEnabled(!out.empty());
    }

    void readable()
    {
        char chunk[65536];
        // Reads until the socket has nothing more to give. fd is tested on each pass because a
        // frame served in the pass before may have closed the connection.
        for (;;) {
            if (fd < 0)
                return;
            const ssize_t got = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (got > 0) {
                in.append(chunk, static_cast<std::size_t>(got));
                serveFrames();
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                close(nullptr);  // the peer closed, or the connection failed
                return;
            }
        }
    }

    // Serves every whole frame received; the length and the method of a
    // frame are checked as soon as they arrive, before its body is kept.
    void serveFrames()
    {
        std::size_t at = 0;
        // Four length bytes and the method byte are needed before a frame can be judged. fd is
        // tested first: after a close in is empty while at is not reset, and the subtraction would
        // wrap around to a huge number.
        while (fd >= 0 && in.size() - at >= 5) {
            const uint32_t length = protocol::getUInt32(in.data() + at);
            const auto method = static_cast<uint8_t>(in[at + 4]);
            const uint64_t limit = protocol::maxFrameLength(method);
            if (limit == 0) {
                close(("unknown method " + std::to_string(method)).c_str());
                return;
            }
            if (length < 1 || length > limit) {
                close(("a frame of " + std::to_string(length) + " bytes for method " + std::to_string(method) +
                       " (at most " + std::to_string(limit) + ")")
                          .c_str());
                return;
            }
            // The length counts the method byte but not its own four bytes: length 1 is a complete
            // frame of 5 bytes without fields, length 6 one of 10 bytes. An incomplete frame stays
            // in the buffer until more arrives.
            if (in.size() - at < 4 + std::size_t(length))
                break;
            std::vector<std::string> fields;
            std::string why;
            if (!protocol::splitFields(method, std::string_view(in).substr(at + 5, length - 1), fields, why)) {
                close(why.c_str());
                return;
            }
            at += 4 + std::size_t(length);
            serve(method, fields);
        }
        // One erase after the loop removes all the served frames, so a run of small frames does
        // not shift the rest of the buffer each time.
        if (fd >= 0)
            in.erase(0, at);
    }

    // Answers one request before the next frame is looked at, so replies are queued in the order
    // of the requests. The fields are indexed without a size test, so each case has to match what
    // splitFields yields for its method.
    void serve(uint8_t method, const std::vector<std::string>& fields)
    {
        Ky3AuthorServer& server = owner.server;
        switch (method) {
        case protocol::quit:
            server.quit();
            send(protocol::frame(protocol::quit, {}));
            break;
        case protocol::nRunningDocuments: {
            std::string count;
            protocol::putUInt32(count, static_cast<uint32_t>(server.nRunningDocuments()));
            send(protocol::frame(protocol::nRunningDocuments, {count}));
            break;
        }
        case protocol::stopAllDocuments:
            // The reply says that the stop is queued, not that the documents have ended; the same
            // holds for stopDocument, and a true reply to launchDocument means a queued launch.
            server.stopAllDocuments();
            send(protocol::frame(protocol::stopAllDocuments, {}));
            break;
        case protocol::isDocumentRunning:
            send(byteReply(protocol::isDocumentRunning, server.isDocumentRunning(fields[0])));
            break;
        case protocol::stopDocument:
            server.stopDocument(fields[0]);
            send(protocol::frame(protocol::stopDocument, {}));
            break;
        case protocol::launchDocument:
            send(byteReply(protocol::launchDocument, server.launchDocument(fields[0], fields[1], fields[2])));
            break;
        case protocol::authorGreeting:
            // The host receives this connection itself as the proxy. Pushed output then shares the
            // queue with replies, and the peer tells them apart by the method byte.
            send(byteReply(protocol::authorGreeting, owner.host.orbiselLaunched(this)));
            break;
        case protocol::openFile: {
            // Served here, on the main thread, as a file from the command line is;
            // a file the player refuses (a play document it cannot read) is
            // answered so.
            const bool opened = isOpenablePath(fields[0]) && owner.host.openFile(fields[0]);
            send(byteReply(protocol::openFile, opened));
            break;
        }
        case protocol::bringToFront:
            owner.host.bringAllPanelsToFront();
            owner.host.applicationDidBecomeActive();
            send(protocol::frame(protocol::bringToFront, {}));
            break;
        default:
            break;
        }
    }

    Ky3AuthorServerSocket& owner;
    int fd;
    QSocketNotifier* reader;
    QSocketNotifier* writer;
    std::string in;
    std::string out;
};

Ky3AuthorServerSocket::Ky3AuthorServerSocket(Ky3AuthorServer& server, Ky3PlayerClient& host)
    : server(server), host(host)
{
}

Ky3AuthorServerSocket::~Ky3AuthorServerSocket()
{
    purgeScheduled = true;  // nothing is left to purge later
    // The connections go first, since closing them still calls the host and schedulePurge on this
    // object.
    connections.clear();
    delete listenerNotifier;
    if (listener >= 0)
        ::close(listener);
    // The socket file is removed while the lock is still held. The other way round, a new player
    // could take the lock and put its own socket here, and this unlink would delete it.
    if (bound)
        ::unlink(path.c_str());
    if (lockFile >= 0)
        ::close(lockFile);
}

// Both ends build the path from here, so a second start finds the player only if both see the same
// XDG_RUNTIME_DIR. An empty or relative value also falls back to /tmp: user 1000 gets
// /tmp/vexalo-1000.
std::string Ky3AuthorServerSocket::folderPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/vexalo";
    return "/tmp/vexalo-" + std::to_string(::geteuid());
}

std::string Ky3AuthorServerSocket::socketPath()
{
    return folderPath() + "/" + socketName;
}

bool Ky3AuthorServerSocket::listen()
{
    if (listener >= 0)
        return true;
    const std::string folder = folderPath();
    path = folder + "/" + socketName;
    std::string why;
    sockaddr_un address{};
    static constexpr const char pendingSuffix[] = ".new";
    // sizeof counts the closing NUL of the suffix, so 5 is added. With the 108 bytes Linux gives
    // sun_path, a path of 103 characters still fits and one of 104 is refused.
    if (path.size() + sizeof(pendingSuffix) > sizeof(address.sun_path)) {
        why = "the path is too long";
    } else if (preparePrivateFolder(folder, why)) {
        const std::string lock = folder + "/" + lockName;
        // The lock lasts until the last descriptor of this open file is closed, so O_CLOEXEC keeps
        // a program started from here from holding it on. O_NOFOLLOW refuses a symbolic link in
        // place of the lock file.
        lockFile = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFile < 0) {
            why = std::string("cannot open ") + lock + ": " + std::strerror(errno);
        } else if (::flock(lockFile, LOCK_EX | LOCK_NB) != 0) {
            // EWOULDBLOCK means that somebody else holds the lock; other values are real failures.
            // The text is taken before close, which may change errno.
            why = errno == EWOULDBLOCK ? "another player serves it" : std::strerror(errno);
            ::close(lockFile);
            lockFile = -1;
        } else {
            // The lock is ours: a socket left by a player that ended is stale.
            // The socket is bound and listening under a name of its own and
            // only then renamed into place, so a client that sees the path
            // can connect at once.
            ::unlink(path.c_str());
            const std::string pending = path + pendingSuffix;
            ::unlink(pending.c_str());
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, pending.c_str(), pending.size() + 1);
            if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                why = std::strerror(errno);
            } else if (::chmod(pending.c_str(), 0600) != 0 || ::listen(listener, 16) != 0 ||
                       ::rename(pending.c_str(), path.c_str()) != 0) {
                why = std::strerror(errno);
                ::unlink(pending.c_str());
            } else {
                bound = true;
            }
        }
    }
    // The failures above all meet here, with why as their sign. listener and lockFile go back to
    // -1, so a later call can try again and the destructor closes nothing twice.
    if (!why.empty()) {
        std::fprintf(stderr, "Vexalo: the document server cannot listen at %s: %s\n", path.c_str(), why.c_str());
        if (listener >= 0)
            ::close(listener);
        listener = -1;
        if (bound)
            ::unlink(path.c_str());
        bound = false;
        if (lockFile >= 0)
            ::close(lockFile);
        lockFile = -1;
        return false;
    }
    listenerNotifier = new QSocketNotifier(listener, QSocketNotifier::Read);
    QObject::connect(listenerNotifier, &QSocketNotifier::activated, listenerNotifier, [this] { acceptPeers(); });
    return true;
}

void Ky3AuthorServerSocket::acceptPeers()
{
    // This runs from the listener's notifier and not from a connection's own, so closed
    // connections can be deleted at once. A purge timer still pending then just finds nothing to
    // do.
    purgeClosed();
    // One wake-up can stand for several waiting peers, so accepting goes on until the nonblocking
    // listener has none left. ECONNABORTED concerns a single peer that gave up, and the next one
    // is tried.
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                std::fprintf(stderr, "Vexalo: the document server cannot accept a connection: %s\n",
                             std::strerror(errno));
            return;
        }
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            std::fprintf(stderr, "Vexalo: the document server refused a connection of user %u (process %d)\n",
                         static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
            ::close(fd);
            continue;
        }
        connections.push_back(std::make_unique<Connection>(*this, fd));
    }
}

void Ky3AuthorServerSocket::schedulePurge()
{
    // One pending timer serves any number of closes. The notifier is the timer's context, so
    // deleting it in the destructor also cancels a purge that would otherwise run on a dead
    // object.
    if (purgeScheduled || listenerNotifier == nullptr)
        return;
    purgeScheduled = true;
    QTimer::singleShot(0, listenerNotifier, [this] { purgeClosed(); });
}

void Ky3AuthorServerSocket::purgeClosed()
{
    // The flag is cleared so that the next close can schedule a purge again. The connections
    // removed here have already closed, so their destructors do not call schedulePurge.
    purgeScheduled = false;
    connections.remove_if([](const std::unique_ptr<Connection>& connection) { return connection->isClosed(); });
}

int Ky3AuthorServerSocket::connectionCount() const
{
    // Closed connections stay in the list until the purge and must be left out of the count.
    int open = 0;
    for (const std::unique_ptr<Connection>& connection : connections)
        open += connection->isClosed() ? 0 : 1;
    return open;
}

namespace {

using Clock = std::chrono::steady_clock;

// Reads exactly size bytes before deadline; false at the end of the
// connection, on an error or when the deadline passed (late set).
bool receiveExactly(int fd, char* into, std::size_t size, Clock::time_point deadline, bool& late)
{
    late = false;
    std::size_t got = 0;
    while (got < size) {
        // Rounding up keeps a last fraction of a millisecond usable: 0.4 ms left becomes a wait of
        // 1 ms, where cutting it off would give 0 and report the deadline as passed too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            late = true;
            return false;
        }
        pollfd wanted{fd, POLLIN, 0};
        // The cap keeps the value within poll's int argument. If a longer wait is cut short by it,
        // poll returns 0 and the loop starts another round with the time that remains.
        const int ready = ::poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;  // the deadline is looked at again
        const ssize_t n = ::recv(fd, into + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends a request and reads its reply, which must be a frame of the same
// method holding one byte (reply) when byteReply is set, else nothing. false
// when the reply is missing, late (late set) or of another form.
bool exchange(int fd, const std::string& request, protocol::Method method, bool byteReply, std::string& reply,
              std::chrono::milliseconds wait, bool& late)
{
    late = false;
    // One deadline covers header and body together, so a reply that trickles in does not get a
    // fresh wait for each part. The sending loop is limited by the SO_SNDTIMEO that the caller set
    // on fd.
    const Clock::time_point deadline = Clock::now() + wait;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // With SO_SNDTIMEO set, a blocking send that runs out of time fails with EAGAIN, which
            // therefore counts as late and not as a broken connection.
            late = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    char header[5];
    if (!receiveExactly(fd, header, sizeof(header), deadline, late))
        return false;
    const uint32_t length = protocol::getUInt32(header);
    // The expected length is 1 for an empty reply, just the method byte, and 1 + 4 + 1 = 6 for a
    // byte reply. Testing it first means that a wrong length never sets the size of body.
    if (static_cast<uint8_t>(header[4]) != method || length != (byteReply ? 1u + 4u + 1u : 1u))
        return false;
    std::string body(length - 1, '\0');
    if (!body.empty() && !receiveExactly(fd, body.data(), body.size(), deadline, late))
        return false;
    // A byte comes as a field of its own: its length (1), then the byte.
    if (byteReply && (body.size() != 5 || protocol::getUInt32(body.data()) != 1))
        return false;
    reply = body.empty() ? std::string() : body.substr(4);
    return true;
}

}  // namespace

Ky3AuthorServerSocket::HandOver Ky3AuthorServerSocket::handToRunningPlayer(const std::vector<std::string>& paths,
                                                                         std::chrono::milliseconds replyWait)
{
    const std::string folder = folderPath();
    const std::string path = socketPath();
    std::string why;
    sockaddr_un address{};
    // The folder is only checked here, never made: without it no player can be listening.
    if (path.size() + 1 > sizeof(address.sun_path) || !isPrivateFolder(folder, why))
        return HandOver::noPlayer;  // no player can listen there (it says why when it tries)
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return HandOver::noPlayer;
    // A connection waits at most replyWait for room in a full queue.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(replyWait);
    // The wait is split because the microseconds must stay below one million: 1500 ms becomes 1 s
    // and 500000 us.
    timeval wait{static_cast<time_t>(seconds.count()),
                 static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(replyWait - seconds).count())};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        // Nobody listens (no socket, or one a player left behind).
        ::close(fd);
        return HandOver::noPlayer;
    }
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        std::fprintf(stderr, "vexalo: %s is served by user %u, not by this user: this player starts on its own\n",
                     path.c_str(), static_cast<unsigned>(peer.uid));
        ::close(fd);
        return HandOver::noPlayer;
    }

    HandOver result = HandOver::handedOver;
    // Separates two kinds of failure. Before the first answer the caller can still start as usual;
    // after it the running player has already dealt with a file, so a later silence gives refused
    // and not noPlayer.
    bool answered = false;  // the player answered a request
    bool late = false;
    std::string reply;
    if (paths.empty()) {
        answered = exchange(fd, protocol::frame(protocol::bringToFront, {}), protocol::bringToFront, false, reply,
                            replyWait, late);
        if (!answered)
            result = HandOver::noPlayer;
    }
    for (const std::string& file : paths) {
        // A path that is too long is skipped and the others are still tried. If the next request
        // then gets no answer at all, noPlayer replaces this refused.
        if (file.size() > protocol::maxNameSize) {
            std::fprintf(stderr, "vexalo: the path of %s is too long to hand to the running player (%zu bytes, at most %u)\n",
                         file.c_str(), file.size(), static_cast<unsigned>(protocol::maxNameSize));
            result = HandOver::refused;
            continue;
        }
        if (!exchange(fd, protocol::frame(protocol::openFile, {file}), protocol::openFile, true, reply, replyWait,
                      late)) {
            if (answered) {
                std::fprintf(stderr, "vexalo: the running player stopped answering: %s and the files after it were not opened\n",
                             file.c_str());
                result = HandOver::refused;
            } else {
                result = HandOver::noPlayer;
            }
            break;
        }
        answered = true;
        // A refusal does not end the loop and is not undone by a later success: if the second of
        // three paths is refused and the third opens, the result is still refused.
        if (reply != "\1") {
            std::fprintf(stderr, "vexalo: the running player refused to open %s\n", file.c_str());
            result = HandOver::refused;
        }
    }
    if (result == HandOver::noPlayer) {
        if (late)
            std::fprintf(stderr, "vexalo: the player serving %s did not answer within %g s: this one starts on its own\n",
                         path.c_str(), std::chrono::duration<double>(replyWait).count());
        else
            std::fprintf(stderr, "vexalo: the player serving %s did not take the request: this one starts on its own\n",
                         path.c_str());
    }
    ::close(fd);
    return result;
}
