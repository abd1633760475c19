// Helpers of the document server tests: a runtime folder of the test's own,
// a client of the server's socket, stored documents and compressed blocks.
#pragma once

#include "PlayerTestSupport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "Ky3AuthorProtocol.h"
#include "TestFiles.h"

namespace servertest {

namespace fs = std::filesystem;
using playertest::storedDocument;
namespace protocol = Ky3AuthorProtocol;

// XDG_RUNTIME_DIR set to a folder of its own (mode 0700) for its lifetime.
class TemporaryRuntimeFolder {
public:
    TemporaryRuntimeFolder() : temporary("vexalo-runtime"), root(temporary.path), variable("XDG_RUNTIME_DIR", root.string())
    {
    }
    fs::path folder() const { return root / "vexalo"; }
    fs::path socket() const { return folder() / "OrbiselPlayer.sock"; }

private:
    TempFolder temporary;

public:
    const fs::path root;

private:
    ScopedEnvironment variable;
};

inline int connectTo(const fs::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client of the document server, used on a thread of its own while the
// test's main thread serves the host.
class ServerClient {
public:
    explicit ServerClient(const fs::path& path) : fd(connectTo(path))
    {
        timeval wait{20, 0};
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }
    ~ServerClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    bool connected() const { return fd >= 0; }
    bool sendBytes(const std::string& bytes)
    {
        return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next frame: its method and fields; false at the end or after 20 s.
    bool receive(uint8_t& method, std::vector<std::string>& fields)
    {
        std::string header;
        if (!readExactly(4, header))
            return false;
        std::string body;
        if (!readExactly(protocol::getUInt32(header.data()), body) || body.empty())
            return false;
        method = static_cast<uint8_t>(body[0]);
        fields.clear();
        for (std::size_t at = 1; at + 4 <= body.size();) {
            const uint32_t size = protocol::getUInt32(body.data() + at);
            fields.push_back(body.substr(at + 4, size));
            at += 4 + size;
        }
        return true;
    }
    // A request and its reply's fields; frames pushed meanwhile are kept.
    std::vector<std::string> call(protocol::Method method, const std::vector<std::string_view>& fields = {})
    {
        std::vector<std::string> reply;
        if (!sendBytes(protocol::frame(method, fields)))
            return {"<not sent>"};
        uint8_t code = 0;
        while (receive(code, reply)) {
            if (code == method)
                return reply;
            pushed.emplace_back(code, reply.empty() ? std::string() : reply[0]);
        }
        return {"<no reply>"};
    }
    int32_t runningDocuments()
    {
        const std::vector<std::string> reply = call(protocol::nRunningDocuments);
        return reply.size() == 1 && reply[0].size() == 4 ? static_cast<int32_t>(protocol::getUInt32(reply[0].data()))
                                                        : -1;
    }
    bool flag(protocol::Method method, const std::vector<std::string_view>& fields)
    {
        const std::vector<std::string> reply = call(method, fields);
        return reply.size() == 1 && reply[0] == std::string(1, '\1');
    }
    // Whether the server closed the connection (within 20 s): the end, or a
    // reset when it left bytes unread.
    bool closedByServer()
    {
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, 0);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

    std::vector<std::pair<uint8_t, std::string>> pushed;

private:
    bool readExactly(std::size_t count, std::string& bytes)
    {
        bytes.assign(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(fd, bytes.data() + got, count - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    int fd;
};

inline std::string compressedBlock(const std::string& document, uint32_t announced)
{
    uLongf size = compressBound(static_cast<uLong>(document.size()));
    std::string zlibData(size, '\0');
    compress2(reinterpret_cast<Bytef*>(zlibData.data()), &size, reinterpret_cast<const Bytef*>(document.data()),
              static_cast<uLong>(document.size()), 6);
    zlibData.resize(size);
    std::string block = "OBCP";
    protocol::putUInt32(block, announced);
    return block + zlibData;
}

}  // namespace servertest
