// The library's requests against the test tree's own HTTP server: whole,
// split, trickled and withheld replies, error statuses, closed and refused
// connections, and what a POST carries.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <optional>
#include <string>

#include "OnlineLibraryTestServer.h"
#include "VXLOnlineLibraryClient.h"
#include "WaitFor.h"

namespace {

// What the callback of a GET or POST reported. The body is copied out of the callback's reference
// argument, because the tests read it after the callback has returned.
struct Outcome {
    bool ok = false;
    QByteArray body;
};

// Runs the event loop until the GET ends.
std::optional<Outcome> get(VXLOnlineLibraryClient& client, const QString& path)
{
    Outcome outcome;
    bool ended = false;
    client.get(path, [&](bool ok, const QByteArray& body) {
        outcome = {ok, body};
        ended = true;
    });
    // An empty optional means that no callback came within patienceMs. A request that did end, but
    // failed, comes back as an Outcome with ok false, so callers can tell a lost callback from a
    // reported failure.
    if (!QTest::qWaitFor([&] { return ended; }, testwait::patienceMs))
        return std::nullopt;
    EXPECT_EQ(client.running(), 0);
    return outcome;
}

// The client is declared after the server and so is destroyed before it: no request of the client
// outlives the server it talks to.
class OnlineLibraryClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(server.port(), 0);
        client.setBaseAddress(QString::fromStdString(server.base()));
        ASSERT_TRUE(client.hasServer());
        // Replies that come are never late, however loaded the machine; the tests of replies
        // that never come set a short time-out of their own.
        client.setTimeout(testwait::patienceMs);
    }

    OnlineLibraryTestServer server;
    VXLOnlineLibraryClient client;
};

// Both modes must give the same result. The body is 100020 bytes (11 for the start marker, 100000
// letters, 9 for the end marker), and comparing all of it shows that no piece was lost, doubled or
// reordered.
TEST_F(OnlineLibraryClientTest, WholeAndSplitRepliesArriveWhole)
{
    const std::string body = "_VXL_START_" + std::string(100000, 'a') + "_VXL_END_";
    using Mode = OnlineLibraryTestServer::Mode;
    for (Mode mode : {Mode::whole, Mode::split}) {
        server.set("directorycomp.php", {200, body, mode});
        const auto outcome = get(client, "directorycomp.php");
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->ok);
        EXPECT_EQ(outcome->body.toStdString(), body);
    }
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "directorycomp.php");
}

// Each body but the trickled one is text that would pass for a good reply, so a client that handed
// on the body of a failed request would be caught by the isEmpty() check.
TEST_F(OnlineLibraryClientTest, FailuresEndTheRequestWithoutABody)
{
    using Mode = OnlineLibraryTestServer::Mode;
    // The hanging and trickling replies can end only through the client's time-out, so it is cut
    // to 400 ms here. The trickled one has to fail even though its status is 200 and bytes do
    // arrive.
    client.setTimeout(400);
    const struct {
        const char* why;
        OnlineLibraryTestServer::Reply reply;
    } cases[] = {
        {"not found", {404, "VXLRESULT_OK"}},
        {"server error", {500, "_VXL_START__VXL_END_"}},
        {"closed without a reply", {200, "VXLRESULT_OK", Mode::close}},
        {"no reply at all", {200, "VXLRESULT_OK", Mode::hang}},
        {"a reply that trickles", {200, "VXLRESULT_OK" + std::string(200, ' '), Mode::trickle}},
    };
    for (const auto& c : cases) {
        server.set("x.php", c.reply);
        const auto outcome = get(client, "x.php?name=00000000");
        ASSERT_TRUE(outcome) << c.why;
        EXPECT_FALSE(outcome->ok) << c.why;
        EXPECT_TRUE(outcome->body.isEmpty()) << c.why;
    }
}

// The limit is inclusive: with 1000 set, a reply of 1001 bytes fails and one of exactly 1000
// passes. The second GET uses the same client, so a dropped reply must not spoil the next request.
TEST_F(OnlineLibraryClientTest, TooLargeAReplyIsDropped)
{
    client.setMaxReplyBytes(1000);
    server.set("big.php", std::string(1001, 'b'));
    auto outcome = get(client, "big.php");
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);
    server.set("big.php", std::string(1000, 'b'));
    outcome = get(client, "big.php");
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->body.size(), 1000);
}

TEST_F(OnlineLibraryClientTest, RefusedConnectionAndNoServer)
{
    int port = 0;
    {
        // Lives only long enough to learn a port; once its scope ends nothing listens there, and
        // the connection is refused.
        OnlineLibraryTestServer gone;
        port = gone.port();
    }
    client.setBaseAddress(QString("http://127.0.0.1:%1/").arg(port));
    auto outcome = get(client, "directorycomp.php");
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ok);

    // Unusable addresses: empty, another scheme, no host, no scheme, and one with a query. A GET
    // must still call back with ok false for each, since a caller waiting for the callback would
    // otherwise wait for good.
    for (const char* address : {"", "ftp://127.0.0.1/", "http:///", "127.0.0.1", "http://host/?a=b"}) {
        client.setBaseAddress(address);
        EXPECT_FALSE(client.hasServer()) << address;
        outcome = get(client, "directorycomp.php");
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->ok);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OnlineLibraryClientTest, AClientGoneWithARequestRunningCallsNothing)
{
    server.set("x.php", {200, "", OnlineLibraryTestServer::Mode::hang});
    bool called = false;
    {
        VXLOnlineLibraryClient gone;
        gone.setBaseAddress(QString::fromStdString(server.base()));
        gone.get("x.php", [&](bool, const QByteArray&) { called = true; });
        // The request must have reached the server before the client is destroyed; otherwise the
        // test could pass without any request having been under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("x.php") == 1; }, testwait::patienceMs));
    }
    // Gives events still queued from the destroyed client their chance to run the callback before
    // the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(OnlineLibraryClientTest, PostCarriesPathHeadersAndBody)
{
    // A base address with a folder of its own keeps it.
    client.setBaseAddress(QString::fromStdString(server.base()) + "library");
    // The server records paths without a leading slash. The base address ends in "library" with no
    // slash after it, so the client has to put one in to arrive at "library/ky3postcomp.php".
    server.set("library/ky3postcomp.php", "VXLRESULT_OK");
    const QByteArray body = "00000002616d|VXL|NO|VXL|" + QByteArray(5000, '7');
    Outcome outcome;
    bool ended = false;
    client.post("ky3postcomp.php", body, [&](bool ok, const QByteArray& reply) {
        outcome = {ok, reply};
        ended = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, testwait::patienceMs));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.body, "VXLRESULT_OK");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "library/ky3postcomp.php");
    EXPECT_EQ(requests[0].headers.at("host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(requests[0].headers.at("content-type"), "text/xml; charset=UTF-8");
    // The body is 24 bytes of fields and separators plus 5000 digits, so the header must read
    // "5024".
    EXPECT_EQ(requests[0].headers.at("content-length"), std::to_string(body.size()));
    EXPECT_EQ(requests[0].body, body.toStdString());
}

}  // namespace
