#include "platform/errors.h"
#include "platform/http.h"
#include "support/httpserver.h"

#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Builds a canned answer; headers default to none.
HttpServer::Response answer(int status, const QByteArray &body,
                            QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    HttpServer::Response response;
    response.status = status;
    response.body = body;
    response.headers = headers;
    return response;
}

QUrl at(const HttpServer &server, const QString &relative)
{
    // Resolves against the server's base, so "page?a=1" becomes /page with its query kept.
    return server.base().resolved(QUrl(relative));
}

// The call ends with the time-out's error, in the words a person reads.
void expectTimedOut(const HttpRequest &request)
{
    // A time-out counts as a connection failure, unlike a cancel.
    try {
        HttpClient::get(request);
        ADD_FAILURE() << "no error";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.code(), HttpClient::TimedOut);
        EXPECT_EQ(error.message(),
                  u"Serwer 127.0.0.1 nie odpowiedział na czas. Sprawdź połączenie z internetem."_s);
        EXPECT_TRUE(error.isConnectionFailure());
    }
}

} // namespace

TEST(Http, ReturnsStatusBodyAndHeaders)
{
    HttpServer server;
    server.setResponse("/page", answer(200, "żółw\0end", {{"X-Test", "1"}}));
    HttpRequest request;
    request.url = at(server, u"page?a=1"_s);
    const HttpResponse response = HttpClient::get(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, QByteArray("żółw\0end"));
    // Header lookup ignores case: "x-test" finds the "X-Test" the server sent.
    EXPECT_EQ(response.header("x-test"), "1");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The request target keeps the query string exactly as given.
    EXPECT_EQ(server.requests()[0].target, "/page?a=1");
}

TEST(Http, ErrorStatusesAreAnswersNotFailures)
{
    HttpServer server;
    // 4xx and 5xx come back as ordinary responses with their bodies; nothing is thrown.
    for (const int status : {404, 429, 500, 503}) {
        server.setResponse("/x", answer(status, "busy " + QByteArray::number(status)));
        HttpRequest request;
        request.url = at(server, u"x"_s);
        const HttpResponse response = HttpClient::get(request);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "busy " + QByteArray::number(status));
    }
}

TEST(Http, BodyPastTheLimitIsCutOffNotHeldWhole)
{
    HttpServer server;
    const QByteArray big(3 * 1024 * 1024, 'x');
    server.setResponse("/big", answer(200, big));
    server.setResponse("/small", answer(200, "fits"));
    HttpRequest request;
    // The limit is 1000 bytes against a 3 MiB body.
    request.maxBodyBytes = 1000;
    request.url = at(server, u"big"_s);
    const HttpResponse cut = HttpClient::get(request);
    EXPECT_EQ(cut.status, 200);
    EXPECT_EQ(cut.body.size(), 1001); // one byte past the limit: the caller sees "too large"
    request.url = at(server, u"small"_s);
    // The same limit leaves a smaller body whole.
    EXPECT_EQ(HttpClient::get(request).body, "fits");
}

TEST(Http, SendsTheNamedUserAgentOrOurDefault)
{
    HttpServer server;
    server.setFallback(answer(200, "ok"));
    HttpRequest plain;
    plain.url = at(server, u"a"_s);
    HttpClient::get(plain);
    HttpRequest named = plain;
    // An explicit User-Agent replaces the default one; reloadIgnoringCache rides along to check it
    // does not disturb this.
    named.headers = {{"User-Agent", HttpClient::userAgent}};
    named.reloadIgnoringCache = true;
    HttpClient::get(named);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // A request without its own User-Agent gets the short default.
    EXPECT_EQ(requests[0].header("user-agent"), "Vontaro/0.6");
    EXPECT_EQ(requests[1].header("User-Agent"), "Vontaro/0.6 (personal Rockbox library manager for Linux)");
}

TEST(Http, RefusedConnectionThrowsNetworkError)
{
    HttpRequest request;
    // An address where nothing listens, so the connection is refused at once.
    request.url = HttpServer::refusingBase().resolved(QUrl(u"index.php"_s));
    try {
        HttpClient::get(request);
        FAIL() << "no error";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.code(), 1); // QNetworkReply::ConnectionRefusedError
        // The user reads our words, naming the server asked.
        EXPECT_EQ(error.message(), u"Serwer 127.0.0.1 odmówił połączenia. Spróbuj ponownie później."_s);
        EXPECT_EQ(describe(error), error.message());
        // host() is the URL's host, the same one the message names.
        EXPECT_EQ(error.host(), u"127.0.0.1"_s);
        EXPECT_TRUE(error.isConnectionFailure());
        EXPECT_TRUE(isConnectionFailure(std::make_exception_ptr(error)));
    }
}

TEST(Http, ConnectionClosedWithoutAnswerThrowsNetworkError)
{
    HttpServer server;
    HttpServer::Response drop;
    // The server closes the connection without sending any answer.
    drop.drop = true;
    server.setResponse("/gone", drop);
    HttpRequest request;
    request.url = at(server, u"gone"_s);
    try {
        HttpClient::get(request);
        FAIL() << "no error";
    } catch (const NetworkError &error) {
        EXPECT_EQ(error.code(), 2); // QNetworkReply::RemoteHostClosedError
        EXPECT_EQ(error.message(), u"Serwer 127.0.0.1 zerwał połączenie. Spróbuj ponownie później."_s);
        EXPECT_TRUE(error.isConnectionFailure());
    }
}

TEST(Http, SilentServerTimesOut)
{
    HttpServer server;
    HttpServer::Response hang;
    hang.hang = true;
    server.setResponse("/slow", hang);
    HttpRequest request;
    request.url = at(server, u"slow"_s);
    // A 300 ms whole-call deadline against a server that never answers.
    request.timeoutMs = 300;
    expectTimedOut(request);
}

TEST(Http, TrickledBodyTimesOutAtTheWholeCallsDeadline)
{
    // A byte every 200 ms never leaves the line silent for a second, and the
    // whole body would take more than 13 minutes.
    HttpServer server;
    HttpServer::Response trickle;
    // 4000 bytes at one byte per 200 ms would take 800 s; the 1000 ms deadline must cut it off
    // even though bytes keep arriving.
    trickle.body = QByteArray(4000, 'x');
    trickle.trickleMs = 200;
    server.setResponse("/trickle", trickle);
    HttpRequest request;
    request.url = at(server, u"trickle"_s);
    request.timeoutMs = 1000;
    expectTimedOut(request);
}

TEST(Http, SilenceLimitEndsACallWithoutADeadline)
{
    // A long download may be given minutes, yet a line gone silent is given up
    // on at its own, shorter limit.
    HttpServer server;
    HttpServer::Response hang;
    hang.hang = true;
    server.setResponse("/slow", hang);
    HttpRequest request;
    request.url = at(server, u"slow"_s);
    // A timeout of 0 sets no whole-call deadline, so only the 300 ms silence limit can end the
    // call.
    request.timeoutMs = 0;
    request.silenceTimeoutMs = 300;
    expectTimedOut(request);
}

TEST(Http, CancelFlagAbandonsTheRequest)
{
    HttpServer server;
    HttpServer::Response hang;
    hang.hang = true;
    server.setResponse("/slow", hang);
    std::atomic_bool cancel = false;
    HttpRequest request;
    request.url = at(server, u"slow"_s);
    request.timeoutMs = 0;
    request.cancel = &cancel;
    // The canceller waits until the server has recorded the request, so the cancel lands
    // mid-request and not before it starts.
    std::thread canceller([&] {
        while (server.requests().isEmpty())
            std::this_thread::yield();
        cancel = true;
    });
    try {
        HttpClient::get(request);
        ADD_FAILURE() << "no error";
    } catch (const NetworkError &error) {
        // Cancelled is HttpClient's own code, not a QNetworkReply one.
        EXPECT_EQ(error.code(), HttpClient::Cancelled);
        // Giving up is the user's choice, not a missing connection.
        EXPECT_FALSE(error.isConnectionFailure());
    }
    canceller.join();
}

TEST(Http, WorksFromAWorkerThread)
{
    HttpServer server;
    server.setResponse("/w", answer(200, "from worker"));
    QByteArray body;
    // The call runs on a thread of its own, and wait() returns before body is read.
    QThread *worker = QThread::create([&] {
        HttpRequest request;
        request.url = at(server, u"w"_s);
        body = HttpClient::get(request).body;
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(body, "from worker");
}

TEST(Http, QueryValueEscapesEverythingButUnreserved)
{
    // A space becomes %20, not '+'; '+', '&', '=' and '/' are escaped; é is escaped as its UTF-8
    // bytes %C3%A9; only letters, digits and -._~ stay as they are.
    EXPECT_EQ(HttpClient::queryValue(u"ipod video"_s), u"ipod%20video"_s);
    EXPECT_EQ(HttpClient::queryValue(u"a+b&c=d/é"_s), u"a%2Bb%26c%3Dd%2F%C3%A9"_s);
    EXPECT_EQ(HttpClient::queryValue(u"Az09-._~"_s), u"Az09-._~"_s);
}

TEST(Http, ServiceBasesAreInjectable)
{
    // setThemeGallery overrides the address and reset() restores the https defaults.
    ServiceBase::setThemeGallery(QUrl(u"http://127.0.0.1:1/"_s));
    EXPECT_EQ(ServiceBase::themeGallery(), QUrl(u"http://127.0.0.1:1/"_s));
    ServiceBase::reset();
    EXPECT_EQ(ServiceBase::themeGallery().scheme(), u"https"_s);
    // A trailing slash makes relative paths resolve under the base instead of replacing its last
    // segment.
    EXPECT_TRUE(ServiceBase::themeGallery().path().endsWith(u'/'));
    EXPECT_TRUE(ServiceBase::musicBrainz().path().endsWith(u'/'));
    EXPECT_TRUE(ServiceBase::coverArtArchive().path().endsWith(u'/'));
}

TEST(Http, RedirectsGoOnlyToWebAddressesAndALoopEnds)
{
    HttpServer server;
    HttpServer other;
    other.setResponse("/there", answer(200, "arrived"));
    // An absolute Location on another server, on another port, is followed.
    server.setResponse("/away", answer(302, "", {{"Location", other.base().resolved(QUrl(u"there"_s)).toEncoded()}}));
    // A redirect to itself loops until the client gives up, with the same invalid-answer text as
    // the refused schemes.
    server.setResponse("/loop", answer(302, "", {{"Location", "/loop"}}));
    server.setResponse("/file", answer(302, "", {{"Location", "file:///etc/passwd"}}));
    server.setResponse("/ftp", answer(302, "", {{"Location", "ftp://127.0.0.1/x"}}));

    HttpRequest request;
    // The 10 s deadline leaves room for the redirect chains, so each case ends with the
    // invalid-answer text the loop checks for, not a time-out.
    request.timeoutMs = 10000;
    request.url = at(server, u"away"_s);
    EXPECT_EQ(HttpClient::get(request).body, "arrived") << "another server is followed";
    // A loop, a file: target and an ftp: target all end in a NetworkError that is not a connection
    // failure.
    for (const char *path : {"loop", "file", "ftp"}) {
        request.url = at(server, QString::fromLatin1(path));
        try {
            HttpClient::get(request);
            ADD_FAILURE() << path << ": no error";
        } catch (const NetworkError &error) {
            EXPECT_EQ(error.message(), u"Serwer 127.0.0.1 wysłał niepoprawną odpowiedź."_s) << path;
            EXPECT_FALSE(error.isConnectionFailure()) << path;
        }
    }
}
