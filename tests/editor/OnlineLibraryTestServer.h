// A small HTTP server of the tests on 127.0.0.1 (a port of the system's
// choice): one thread accepts, one thread serves each connection. Replies are
// canned per path (the script with its query, or the script alone); every
// request is recorded with its method, path, headers and body. A reply may
// be sent whole, split in pieces, one byte at a time (trickle), not at all
// (hang: the connection stays open until the server stops), or the
// connection closed at once.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class OnlineLibraryTestServer {
public:
    enum class Mode { whole, split, trickle, hang, close };

    struct Reply {
        Reply(int status = 200, std::string body = std::string(), Mode mode = Mode::whole,
              std::string headers = std::string())
            : status(status), body(std::move(body)), mode(mode), headers(std::move(headers))
        {
        }
        int status;
        std::string body;
        Mode mode;
        // Extra header lines, each ending with "\r\n".
        std::string headers;
    };

    struct Request {
        std::string method, path, body;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    OnlineLibraryTestServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        portNumber = ntohs(address.sin_port);
        if (::pipe2(stopPipe, O_CLOEXEC) != 0)
            return;
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~OnlineLibraryTestServer()
    {
        if (stopPipe[1] >= 0) {
            char byte = 0;
            (void)!::write(stopPipe[1], &byte, 1);
        }
        if (acceptor.joinable())
            acceptor.join();
        std::vector<std::thread> serving;
        {
            std::lock_guard<std::mutex> guard(mutex);
            serving.swap(servers);
        }
        for (std::thread& thread : serving)
            thread.join();
        for (int fd : {listener, stopPipe[0], stopPipe[1]})
            if (fd >= 0)
                ::close(fd);
    }

    int port() const { return portNumber; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(portNumber) + "/"; }

    // path: "script.php" answers every query of it; "script.php?query" only that one.
    void set(const std::string& path, Reply reply)
    {
        std::lock_guard<std::mutex> guard(mutex);
        replies[path] = std::move(reply);
    }
    void set(const std::string& path, const std::string& body) { set(path, Reply{200, body}); }

    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return recorded;
    }
    // The paths asked for, in order.
    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const Request& request : requests())
            out.push_back(request.path);
        return out;
    }
    std::size_t count(const std::string& script)
    {
        std::size_t n = 0;
        for (const Request& request : requests())
            if (request.path.substr(0, request.path.find('?')) == script)
                ++n;
        return n;
    }

private:
    bool stopped() const
    {
        pollfd fd{stopPipe[0], POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0;
    }

    // Waits until fd is readable or the server stops; false on stop.
    bool waitReadable(int fd, int timeoutMs = -1) const
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 && (fds[1].revents & POLLIN) == 0;
        }
    }

    void acceptLoop()
    {
        while (waitReadable(listener)) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> guard(mutex);
            servers.emplace_back([this, client] {
                serve(client);
                ::close(client);
            });
        }
    }

    static std::string lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    // Appends what one read gives; false when the connection ended or the server stops.
    bool readMore(int client, std::string& data)
    {
        char buffer[65536];
        if (!waitReadable(client))
            return false;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Reads one request; false when the connection ended first.
    bool readRequest(int client, Request& request)
    {
        std::string data;
        std::size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
            if (!readMore(client, data))
                return false;
        const std::string head = data.substr(0, headEnd);
        std::string body = data.substr(headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const std::size_t space1 = first.find(' ');
        const std::size_t space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        request.path = first.substr(space1 + 1, space2 - space1 - 1);
        if (!request.path.empty() && request.path[0] == '/')
            request.path.erase(0, 1);
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const std::size_t next = head.find("\r\n", lineEnd + 2);
            const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos
                                                                                     : next - lineEnd - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::size_t value = colon + 1;
                while (value < line.size() && line[value] == ' ')
                    ++value;
                request.headers[lower(line.substr(0, colon))] = line.substr(value);
            }
            lineEnd = next;
        }
        const auto length = request.headers.find("content-length");
        const std::size_t wanted = length == request.headers.end() ? 0 : std::stoul(length->second);
        while (body.size() < wanted)
            if (!readMore(client, body))
                return false;
        request.body = body;
        return true;
    }

    static bool sendAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void serve(int client)
    {
        Request request;
        if (!readRequest(client, request))
            return;
        Reply reply{404, "not here"};
        {
            std::lock_guard<std::mutex> guard(mutex);
            recorded.push_back(request);
            auto found = replies.find(request.path);
            if (found == replies.end())
                found = replies.find(request.path.substr(0, request.path.find('?')));
            if (found != replies.end())
                reply = found->second;
        }
        if (reply.mode == Mode::close)
            return;
        if (reply.mode == Mode::hang) {
            // Until the client gives up (end of stream) or the server stops.
            char buffer[256];
            while (waitReadable(client) && ::read(client, buffer, sizeof buffer) > 0) {
            }
            return;
        }
        const std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\nContent-Length: " +
                                 std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" + reply.headers +
                                 "\r\n" + reply.body;
        if (reply.mode == Mode::whole) {
            sendAll(client, text.data(), text.size());
        } else if (reply.mode == Mode::split) {
            // The status line, the headers and the body each in pieces of their own.
            const std::size_t cuts[] = {7, text.find("\r\n\r\n") + 2, text.size() - reply.body.size() / 2};
            std::size_t from = 0;
            for (std::size_t cut : cuts) {
                if (!sendAll(client, text.data() + from, cut - from))
                    return;
                from = cut;
                // Let each piece leave before the next one: the next read returns it alone.
                waitReadable(client, 20);
            }
            sendAll(client, text.data() + from, text.size() - from);
        } else {
            // Trickle: a byte every 50 ms until the client gives up.
            for (char byte : text) {
                if (!sendAll(client, &byte, 1) || stopped())
                    return;
                pollfd fds[2] = {{client, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
                if (::poll(fds, 2, 50) > 0)
                    return;
            }
        }
        // Wait for the client to close, so that the reply is not cut by a reset.
        char buffer[256];
        while (waitReadable(client, 2000) && ::read(client, buffer, sizeof buffer) > 0) {
        }
    }

    int listener = -1;
    int portNumber = 0;
    int stopPipe[2] = {-1, -1};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> servers;
    std::map<std::string, Reply> replies;
    std::vector<Request> recorded;
};
