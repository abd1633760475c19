#include "Ky3AuthorServer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Ky3AuthorProtocol.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "PexaCompression.h"
#include "PexaMemStream.h"

namespace {

class DocumentListLock : public Ky3PlayerTools::Hold {
public:
    DocumentListLock()
        : Hold(Ky3PlayerTools::lockDocAccessDirectorThread, Ky3PlayerTools::unlockDocAccessDirectorThread)
    {
    }
};

Ky3PurePlayDocDirector* director()
{
    return Ky3PurePlayDocDirector::sharedDirector;
}

// Whether stream holds a stored document that reads whole: the launch is then
// answered as failed at once instead of queued to fail on the render thread.
// Reading scripts only takes their text, so no interpreter is needed here.
bool readsAsADocument(PexaMemStream& stream)
{
    bool read = false;
    try {
        Ky3PureDocument document;
        document.read_class(stream);
        read = true;
    } catch (...) {
        // Any failure of the read: a bad tag, a count the bytes cannot hold, a
        // stream cut short.
    }
    stream.setposition(0, 0);
    return read;
}

}  // namespace

void Ky3AuthorServer::quit()
{
    if (Ky3PlayerClient* host = Ky3PlayerClient::getPlayerClient())
        host->requestQuit();
}

int32_t Ky3AuthorServer::nRunningDocuments()
{
    Ky3PurePlayDocDirector* running = director();
    if (running == nullptr)
        return 0;
    DocumentListLock hold;
    return static_cast<int32_t>(running->documents.size());
}

void Ky3AuthorServer::stopAllDocuments()
{
    if (Ky3PurePlayDocDirector* running = director())
        running->defer_stop_all();
}

bool Ky3AuthorServer::isDocumentRunning(const std::string& name)
{
    Ky3PurePlayDocDirector* running = director();
    if (running == nullptr)
        return false;
    DocumentListLock hold;
    for (const Ky3PurePlayDocument* document : running->documents)
        if (document->name == name)
            return true;
    return false;
}

void Ky3AuthorServer::stopDocument(const std::string& name)
{
    if (Ky3PurePlayDocDirector* running = director())
        running->defer_stop_document(name);
}

bool Ky3AuthorServer::launchDocument(const std::string& data, const std::string& name, const std::string& path)
{
    Ky3PurePlayDocDirector* running = director();
    if (running == nullptr)
        return false;
    auto stream = std::make_unique<PexaMemStream>();
    if (!decodeDocument(data, *stream)) {
        std::fprintf(stderr, "Vexalo: the document %s is not launched\n", name.c_str());
        return false;
    }
    if (!readsAsADocument(*stream)) {
        std::fprintf(stderr, "Unable to open : %s\n", name.c_str());
        return false;
    }
    running->defer_launch_document(name, path, stream.release());
    return true;
}

bool Ky3AuthorServer::decodeDocument(const std::string& data, PexaMemStream& stream)
{
    stream.setsize(0);
    stream.setposition(0, 0);
    if (data.compare(0, 4, "OBCP") != 0) {
        if (!data.empty())
            stream.write(data.data(), static_cast<unsigned long>(data.size()));
        stream.setposition(0, 0);
        return true;
    }
    if (data.size() < 8) {
        std::fprintf(stderr, "Vexalo: a compressed document of %zu bytes has no size\n", data.size());
        return false;
    }
    const uint32_t size = Ky3AuthorProtocol::getUInt32(data.data() + 4);
    if (size > maxDocumentSize) {
        std::fprintf(stderr, "Vexalo: a compressed document announces %u bytes (at most %u)\n", size,
                     maxDocumentSize);
        return false;
    }
    // Deflate shrinks by at most about 1032 to 1: a larger size is a damaged
    // header, not a reason to allocate it.
    if (size > uint64_t(data.size() - 8) * 1040 + 1024) {
        std::fprintf(stderr, "Vexalo: a compressed document of %zu bytes cannot hold the %u bytes it announces\n",
                     data.size(), size);
        return false;
    }
    // One byte of room more than announced, so that a stream that goes on
    // past its size shows.
    std::unique_ptr<char[]> bytes(new char[size + 1]);
    long produced = static_cast<long>(size) + 1;
    const int result = PexaCompression::uncompress(const_cast<char*>(data.data() + 8),
                                                   static_cast<long>(data.size() - 8), bytes.get(), produced);
    if (result != 0 || produced != static_cast<long>(size)) {
        std::fprintf(stderr, "Vexalo: a compressed document announcing %u bytes is damaged (%ld bytes inflated)\n",
                     size, produced);
        return false;
    }
    if (size > 0)
        stream.write(bytes.get(), size);
    stream.setposition(0, 0);
    return true;
}
