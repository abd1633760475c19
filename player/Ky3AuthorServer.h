// The document server: the one door through which play documents reach the
// player. The player host hands it the documents of its bundle and the files
// it is given; a separate authoring application ("Ky3Studio") reaches it over
// the per-user local socket (Ky3AuthorServerSocket). Launch and stop commands
// are queued for the director and run on its next tick on the render thread,
// so no script ever runs on the thread that serves the server (the main
// thread). The server has no state of its own: it acts on the player host
// and its director.
#pragma once

#include <cstdint>
#include <string>

class PexaMemStream;

// What the player sends to the authoring application. The host keeps the
// authoring application's connection as this (Ky3PlayerClient::authorProxy);
// calls are made on the main thread and return at once.
class Ky3AuthorServerProtocole {
public:
    virtual ~Ky3AuthorServerProtocole() = default;
    // A formatted error block (Ky3PlayerErrorManager).
    virtual void receiveFormattedError(const std::string& data) = 0;
    virtual void receiveOutputStdErr(const std::string& text) = 0;
    virtual void receiveOutputStdOut(const std::string& text) = 0;
};

class Ky3AuthorServer {
public:
    // Compressed document blocks: "OBCP", the size after decompression
    // (32 bits, big-endian) and one zlib stream. Larger documents are refused.
    static constexpr uint32_t maxDocumentSize = 256u << 20;

    // Sets the host's quitNow: every worker thread ends and the documents
    // stop; the application keeps running.
    void quit();
    // The number of running documents (under the document-list lock).
    int32_t nRunningDocuments();
    // Queues a stop of every document.
    void stopAllDocuments();
    // Whether a running document has exactly this name, byte for byte
    // (under the document-list lock).
    bool isDocumentRunning(const std::string& name);
    // Queues a stop of the document of that name.
    void stopDocument(const std::string& name);
    // Decodes the document's bytes (a compressed block, or the stored
    // document itself) and queues its launch under name and path; a running
    // document of that name is replaced. false, with one log line and
    // nothing queued, for a damaged compressed block.
    bool launchDocument(const std::string& data, const std::string& name, const std::string& path);

    // The stored document of data into stream (at position 0): the inflated
    // block when data begins with "OBCP", else data itself. false (logged)
    // when a block is shorter than its header, announces more than
    // maxDocumentSize bytes or does not inflate to exactly its size.
    static bool decodeDocument(const std::string& data, PexaMemStream& stream);
};
