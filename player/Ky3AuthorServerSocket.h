// The document server on a local socket: Ky3AuthorServer's methods for the
// processes of the same user, in frames of Ky3AuthorProtocol.
//
// The socket is $XDG_RUNTIME_DIR/vexalo/OrbiselPlayer.sock, or
// /tmp/vexalo-<uid>/OrbiselPlayer.sock when XDG_RUNTIME_DIR is unset. The
// folder is made with mode 0700 and refused when another user owns it or it
// is open to others; a lock file beside the socket makes one player its
// owner. Every accepted peer is checked with SO_PEERCRED: a process of
// another user is closed with a log line. Requests are served on the thread
// that made the socket (the main thread) by Qt socket notifiers; a
// connection that breaks the protocol is closed with a log line.
#pragma once

#include <list>
#include <memory>
#include <string>

class Ky3AuthorServer;
class Ky3PlayerClient;
class QSocketNotifier;

class Ky3AuthorServerSocket {
public:
    Ky3AuthorServerSocket(Ky3AuthorServer& server, Ky3PlayerClient& host);
    // Closes every connection (the authoring application's proxy goes) and
    // removes the socket.
    ~Ky3AuthorServerSocket();
    Ky3AuthorServerSocket(const Ky3AuthorServerSocket&) = delete;
    Ky3AuthorServerSocket& operator=(const Ky3AuthorServerSocket&) = delete;

    // Makes the socket and listens; false, with a log line saying why, when
    // the folder is not private, another player owns the socket or the
    // socket cannot be made.
    bool listen();

    // The folder and the socket of this user.
    static std::string folderPath();
    static std::string socketPath();
    static constexpr const char* socketName = "OrbiselPlayer.sock";
    static constexpr const char* lockName = "OrbiselPlayer.lock";

    // Open connections (tests).
    int connectionCount() const;

private:
    class Connection;
    friend class Connection;

    void acceptPeers();
    // Deletes the connections that closed (never from their own notifiers).
    void purgeClosed();
    void schedulePurge();

    Ky3AuthorServer& server;
    Ky3PlayerClient& host;
    std::string path;
    int listener = -1;
    int lockFile = -1;
    bool bound = false;
    QSocketNotifier* listenerNotifier = nullptr;
    std::list<std::unique_ptr<Connection>> connections;
    bool purgeScheduled = false;
};
