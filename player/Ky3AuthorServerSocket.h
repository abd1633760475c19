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
//
// handToRunningPlayer is the other end for a second start of the program:
// it runs before Qt starts, in the process that would otherwise become a
// second player.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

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

    // A second start: hands each of paths (absolute) to the player that
    // serves this user's socket, one request each, in order, or without
    // paths asks it to bring its windows to the front. Blocks up to
    // replyWait for each reply; runs without Qt.
    enum class HandOver {
        // No player answered (no socket, nobody listening on it, a folder
        // not private to this user, a peer of another user, or no reply to
        // the first request within replyWait, told in a log line): the
        // caller starts as usual.
        noPlayer,
        // The player took every path, or was asked to the front.
        handedOver,
        // The player refused a path, or stopped answering after it took the
        // first; a log line says which paths were not opened.
        refused,
    };
    static HandOver handToRunningPlayer(const std::vector<std::string>& paths,
                                        std::chrono::milliseconds replyWait = std::chrono::seconds(20));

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
