#include "tests/support/Loopback.h"

#include "commands/Commands.h"
#include "tests/support/RequireTools.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, which runTool copies into each spawned program's environment, minus the
// names it overrides.
extern char** environ;

namespace lumenkite::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// A minimal HTTP/1.1 client on a raw socket: one request per connection.

// `receiveBuffer` > 0 fixes the socket's receive buffer (and so the TCP
// window) instead of letting the kernel grow it.
int connectTo(std::uint16_t port, int receiveBuffer = 0) {
    // SOCK_CLOEXEC keeps this descriptor out of any program spawned by runTool while the socket is
    // open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connect, because the window offered during the handshake depends on the receive
    // buffer.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A stuck server fails the test instead of hanging it.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // On failure the socket is closed and -1 is returned; refusesConnections reads that -1 as the
    // port being shut.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Filled only from a complete raw reply; when no blank line ends the head, status stays 0 and
// headers and body stay empty.
struct Response {
    int status = 0;
    // A header name that appears twice keeps only its last value.
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    // Returns nullopt for an absent header, so tests can compare against an optional, for example
    // no content-range on a 200.
    std::optional<std::string> header(const std::string& name) const {
        const auto it = headers.find(name);
        if (it == headers.end())
            return std::nullopt;
        return it->second;
    }
};

// "Connection: close" makes the server close after its reply, which is the only way readToEnd
// knows the body has ended. Each entry in extraHeaders must end in "\r\n", and the last "\r\n"
// ends the head. ASSERT_EQ here returns from this helper only, not from the calling test.
void sendRequest(int fd, const std::string& method, const std::string& path,
                 const std::string& extraHeaders) {
    const std::string request = method + " " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                extraHeaders + "\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
}

// Reads until the server closes or an error occurs. A 30 s receive timeout from connectTo ends in
// the same way, with whatever has arrived by then. An EINTR is retried.
std::string readToEnd(int fd) {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// The body is everything after the first blank line, byte for byte, so a HEAD reply has an empty
// body.
Response parseResponse(const std::string& raw) {
    Response response;
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return response;
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    // The status line, for example "HTTP/1.1 206 Partial Content", yields version "HTTP/1.1" and
    // status 206; operator>> stops at the space, so a trailing '\r' does no harm.
    std::getline(head, line);
    std::istringstream statusLine(line);
    std::string version;
    statusLine >> version >> response.status;
    while (std::getline(head, line)) {
        // getline splits on '\n' alone, so each header line still ends in '\r', which is removed
        // here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The name is lower-cased and the spaces after the colon are skipped, so "Content-Length:
        // 1000" is stored as "content-length" with the value "1000".
        response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    response.body = raw.substr(headEnd + 4);
    return response;
}

// When the connection fails, this records a non-fatal failure and returns a default Response with
// status 0, so the caller's status check fails as well.
Response request(std::uint16_t port, const std::string& method, const std::string& path,
                 const std::string& extraHeaders = "") {
    const int fd = connectTo(port);
    EXPECT_GE(fd, 0) << "cannot connect to 127.0.0.1:" << port;
    if (fd < 0)
        return {};
    sendRequest(fd, method, path, extraHeaders);
    Response response = parseResponse(readToEnd(fd));
    ::close(fd);
    return response;
}

// Gives a fixed byte pattern whose 26-byte blocks differ from one another: index 0 is 'a' and
// index 1 is 'h' (7), but index 26 is (182+1)%26 = 1, 'b', not 'a'. A body read from the wrong
// offset therefore shows up in the comparison.
std::string pattern(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return data;
}

// True when a connection cannot be made at all, which is the case once a server has stopped
// listening.
bool refusesConnections(std::uint16_t port) {
    const int fd = connectTo(port);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}

// ---------------------------------------------------------------------------
// The server

class LoopbackServerTest : public ::testing::Test {
protected:
    // 1000 bytes, which matches the "/1000" expected in every Content-Range below.
    static constexpr std::size_t kSize = 1000;
    // Runs before each test body, after dir and content have been built, so every test finds
    // data.bin in place.
    void SetUp() override { writeFile(dir.path(), "data.bin", content); }

    TempDir dir;
    std::string content = pattern(kSize);
};

// Gives the expected reply to one Range header; first and last are inclusive offsets, and both are
// ignored for a 416.
struct RangeCase {
    const char* range; // empty: no Range header
    int status;
    std::size_t first; // expected body: content[first, last]
    std::size_t last;
    const char* contentRange; // nullptr: no Content-Range header
};

TEST_F(LoopbackServerTest, AnswersByteRangesLikeHttpSays) {
    // A worked case: "-10" is a suffix and gives the last 10 bytes, 990-999. "-5000" is longer
    // than the file, so it gives the whole file but still as a 206. In "500-99999" the end is
    // clipped to 999. "9-3" ends before it starts, so it counts as unreadable and gets a 200.
    const RangeCase cases[] = {
        {"", 200, 0, 999, nullptr},
        {"bytes=0-9", 206, 0, 9, "bytes 0-9/1000"},
        {"bytes=990-", 206, 990, 999, "bytes 990-999/1000"},
        {"bytes=-10", 206, 990, 999, "bytes 990-999/1000"},
        {"bytes=-5000", 206, 0, 999, "bytes 0-999/1000"},
        {"bytes=500-99999", 206, 500, 999, "bytes 500-999/1000"},
        {"bytes=999-999", 206, 999, 999, "bytes 999-999/1000"},
        {"bytes=1000-", 416, 0, 0, "bytes */1000"},
        {"bytes=5000-6000", 416, 0, 0, "bytes */1000"},
        // Headers that cannot be read are ignored, as HTTP allows.
        {"bytes=abc", 200, 0, 999, nullptr},
        {"bytes=9-3", 200, 0, 999, nullptr},
        {"items=0-9", 200, 0, 999, nullptr},
    };
    LoopbackServer server(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        // An empty range string, whose first char is '\0', sends no Range header at all.
        const std::string extra = *c.range ? std::string("Range: ") + c.range + "\r\n" : "";
        const Response response = request(server.port(), "GET", "/data.bin", extra);
        EXPECT_EQ(response.status, c.status);
        // Holds for every case, including the small body of a 416.
        EXPECT_EQ(response.header("content-length"), std::to_string(response.body.size()));
        EXPECT_EQ(response.header("content-range"),
                  c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt);
        if (c.status != 416) {
            EXPECT_EQ(response.body, content.substr(c.first, c.last - c.first + 1));
        }
    }
}

TEST_F(LoopbackServerTest, WithACookieServesOnlyRequestsThatCarryIt) {
    // Shows that the pair must match exactly, both as one item of a ';'-separated list and across
    // two Cookie headers. "s3cret2", "xlk_session" and a bare name are refused, so prefix and
    // suffix matches do not pass.
    const std::pair<const char*, int> cases[] = {
        {"", 403},
        {"Cookie: lk_session=s3cret\r\n", 200},
        {"Cookie: theme=dark; lk_session=s3cret; lang=zh\r\n", 200},
        {"Cookie: theme=dark\r\nCookie: lk_session=s3cret\r\n", 200},
        {"Cookie: lk_session=wrong\r\n", 403},
        {"Cookie: lk_session=s3cret2\r\n", 403},
        {"Cookie: xlk_session=s3cret\r\n", 403},
        {"Cookie: lk_session\r\n", 403},
    };
    // A designated initializer; every Options field not named keeps its default.
    LoopbackServer server(dir.path(), {.cookie = "lk_session=s3cret"});
    for (const auto& [headers, status] : cases) {
        SCOPED_TRACE(headers);
        // HEAD must be given the same status as GET for each cookie case.
        for (const char* method : {"GET", "HEAD"}) {
            SCOPED_TRACE(method);
            const Response response = request(server.port(), method, "/data.bin", headers);
            EXPECT_EQ(response.status, status);
            if (status == 200 && std::string_view(method) == "GET") {
                EXPECT_EQ(response.body, content);
            }
            // The sign-in page must not carry any of the file's bytes.
            if (status == 403) {
                EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
                EXPECT_EQ(response.body.find(content), std::string::npos);
            }
        }
    }
    // Even a missing file is not told apart from a present one.
    EXPECT_EQ(request(server.port(), "GET", "/missing.mp4").status, 403);
}

// Uses the raw client, so an empty body shows that the server sent headers alone before closing.
TEST_F(LoopbackServerTest, HeadGivesTheHeadersOfGetWithoutABody) {
    LoopbackServer server(dir.path());
    const Response head = request(server.port(), "HEAD", "/data.bin");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), "1000");
    EXPECT_EQ(head.header("accept-ranges"), "bytes");
    EXPECT_EQ(head.body, "");
}

// The root is the subfolder served/, and secret.txt sits one level above it. The paths try to
// climb out plainly, percent-encoded and through a subfolder. "/" also gets a 404, because served/
// has no index.html.
TEST_F(LoopbackServerTest, AnswersMissingFilesAndPathsOutsideTheFolderWith404) {
    writeFile(dir.path(), "secret.txt", "outside");
    fs::create_directories(dir.path() / "served");
    LoopbackServer server(dir.path() / "served");
    for (const char* path :
         {"/missing.mp4", "/../secret.txt", "/%2e%2e/secret.txt", "/sub/../../secret.txt", "/"}) {
        SCOPED_TRACE(path);
        const Response response = request(server.port(), "GET", path);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body.find("outside"), std::string::npos);
    }
}

// Each file holds the single byte "x"; only headers are checked, so HEAD is enough. "A.MP4" shows
// that the extension match ignores case.
TEST_F(LoopbackServerTest, NamesTheMediaTypeOfEachKindOfFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.mp4", "video/mp4"},
        {"a.m4a", "audio/mp4"},
        {"a.m4s", "video/iso.segment"},
        {"a.m3u8", "application/vnd.apple.mpegurl"},
        {"a.ts", "video/mp2t"},
        {"a.mpd", "application/dash+xml"},
        {"page.html", "text/html; charset=utf-8"},
        {"A.MP4", "video/mp4"},
        {"a.unknown", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases)
        writeFile(dir.path(), name, "x");
    writeFile(dir.path(), "folder/index.html", "<p>index</p>");
    LoopbackServer server(dir.path());
    for (const auto& [name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(request(server.port(), "HEAD", std::string("/") + name).header("content-type"),
                  type);
    }
    // A folder path ending in '/' is served its index.html.
    EXPECT_EQ(request(server.port(), "GET", "/folder/").body, "<p>index</p>");
}

TEST_F(LoopbackServerTest, ServesAnotherClientWhileOneTransferIsStillOpen) {
    // Far larger than the socket buffers (the receive side fixed at 256 KiB,
    // the send side grows to 4 MiB at most): the first transfer cannot finish
    // until we read it, so a server that handles one client at a time would
    // never answer the second request.
    const std::string large = pattern(16 << 20);
    writeFile(dir.path(), "large.bin", large);
    LoopbackServer server(dir.path());

    // Fixes the receive buffer at 262144 bytes, far below the 16 MiB body.
    const int first = connectTo(server.port(), 256 << 10);
    ASSERT_GE(first, 0);
    sendRequest(first, "GET", "/large.bin", "");
    char some[1024];
    // Reading one piece proves the first reply is underway before the second request is made.
    const ssize_t got = ::recv(first, some, sizeof some, 0);
    ASSERT_GT(got, 0);

    // The first connection is still open and unread while this second request goes out.
    const Response second = request(server.port(), "GET", "/data.bin");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, content);

    // Drains the first transfer only now, after the second reply has arrived.
    const std::string rest = readToEnd(first);
    ::close(first);
    // Puts the first piece back in front of the rest so the whole reply can be parsed.
    const Response whole = parseResponse(std::string(some, static_cast<std::size_t>(got)) + rest);
    EXPECT_EQ(whole.body.size(), large.size());
    // EXPECT_TRUE instead of EXPECT_EQ, so a failure does not print two 16 MiB strings.
    EXPECT_TRUE(whole.body == large);
}

// 200 KiB is 204800 bytes. The range 1000-150000 is 149001 bytes, which is more than two of the 64
// KiB slow pieces, so the pausing path is crossed several times.
TEST_F(LoopbackServerTest, SlowServerStillSendsEveryByteOfARange) {
    const std::string data = pattern(200 * 1024);
    writeFile(dir.path(), "slow.bin", data);
    LoopbackServer server(dir.path(), LoopbackServer::Options{.slow = true});
    const Response response =
        request(server.port(), "GET", "/slow.bin", "Range: bytes=1000-150000\r\n");
    EXPECT_EQ(response.status, 206);
    EXPECT_TRUE(response.body == data.substr(1000, 149001));
}

TEST_F(LoopbackServerTest, FailsTheChosenFilesAsOftenAsAsked) {
    writeFile(dir.path(), "sub/gone.bin", "never served");
    // data.bin is named without a leading '/', and sub/gone.bin with one: both forms must match.
    // gone.bin keeps the default count, kAlways.
    LoopbackServer server(dir.path(), {.failures = {{"data.bin", 2}, {"/sub/gone.bin"}}});
    // A HEAD request is answered as ever and uses up no failure.
    EXPECT_EQ(request(server.port(), "HEAD", "/data.bin").status, 200);
    // count 2: the first two GETs fail and the later ones are served.
    const int dataStatuses[] = {500, 500, 200, 200};
    for (const int status : dataStatuses) {
        const Response response = request(server.port(), "GET", "/data.bin");
        EXPECT_EQ(response.status, status);
        // The body equals the file exactly when the status is 200.
        EXPECT_EQ(response.body == content, status == 200);
    }
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(request(server.port(), "GET", "/sub/gone.bin").status, 500);
    }
    // A file written after the server started, and not listed in failures, is served normally.
    writeFile(dir.path(), "other.bin", "fine");
    EXPECT_EQ(request(server.port(), "GET", "/other.bin").body, "fine");
}

// Noise only ever adds time, so the lower bound holds on any machine.
TEST_F(LoopbackServerTest, ALimitedConnectionSendsNoFasterThanItsLimitAndLogsEveryPiece) {
    // 2 << 20 is 2097152 bytes a second, so sending 1 MiB takes about 0.5 s.
    constexpr double kBytesPerSecond = 2 << 20;
    const std::string data = pattern(1 << 20);
    writeFile(dir.path(), "mebibyte.bin", data);
    const fs::path log = dir.path() / "served.log";
    LoopbackServer server(dir.path(), {.bytesPerSecond = kBytesPerSecond, .servedLog = log});
    // Turns a steady_clock time into seconds since its epoch, the same scale as the
    // CLOCK_MONOTONIC times in the log, so the two can be compared.
    const auto since = [](std::chrono::steady_clock::time_point at) {
        return std::chrono::duration<double>(at.time_since_epoch()).count();
    };
    const double before = since(std::chrono::steady_clock::now());
    const Response response = request(server.port(), "GET", "/mebibyte.bin");
    const double after = since(std::chrono::steady_clock::now());
    ASSERT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == data);
    // One piece of 32 KiB may leave at once; the rest waits its turn.
    const double least = (static_cast<double>(data.size()) - 32768) / kBytesPerSecond;
    EXPECT_GE(after - before, least);

    const std::vector<ServedPiece> pieces = readServedLog(log);
    ASSERT_FALSE(pieces.empty());
    double last = 0;
    std::size_t bytes = 0;
    for (const ServedPiece& piece : pieces) {
        // Each logged piece must fall between the moment the request started and the moment the
        // reply was read.
        EXPECT_GE(piece.seconds, before);
        EXPECT_LE(piece.seconds, after);
        EXPECT_GE(piece.seconds, last) << "in the order sent";
        EXPECT_EQ(piece.connection, pieces.front().connection);
        last = piece.seconds;
        bytes += piece.bytes;
    }
    EXPECT_EQ(bytes, data.size());
    // The first piece is logged as it leaves, so one more piece is allowed as slack: (1048576 -
    // 65536) / 2097152, about 0.469 s from the first piece to the last.
    EXPECT_GE(last - pieces.front().seconds, least - 32768 / kBytesPerSecond)
        << pieces.size() << " pieces";
    EXPECT_EQ(mostConnectionsAtOnce(pieces), 1);
}

// The limit holds per connection, so two at once each send at the full rate.
TEST_F(LoopbackServerTest, TheLogTellsConnectionsThatSentAtOnceFromOnesInTurn) {
    // 256 KiB at 1 MiB a second is about 0.25 s for each transfer.
    const std::string data = pattern(256 << 10);
    writeFile(dir.path(), "quarter.bin", data);
    const fs::path log = dir.path() / "served.log";
    LoopbackServer server(dir.path(), {.bytesPerSecond = 1 << 20, .servedLog = log});
    // Two requests one after the other, which must never overlap in the log.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(request(server.port(), "GET", "/quarter.bin").body == data);
    // Counts the pieces of the two transfers in turn, so they can be cut from the log before the
    // concurrent part is measured.
    const std::size_t inTurn = readServedLog(log).size();
    EXPECT_EQ(mostConnectionsAtOnce(readServedLog(log)), 1) << "one after the other";

    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back(
            [&] { EXPECT_TRUE(request(server.port(), "GET", "/quarter.bin").body == data); });
    for (auto& client : clients)
        client.join();
    std::vector<ServedPiece> pieces = readServedLog(log);
    pieces.erase(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(inTurn));
    // Connections are told apart by client port, so the three threads must show up as three at
    // once.
    EXPECT_EQ(mostConnectionsAtOnce(pieces), 3);
    std::size_t bytes = 0;
    for (const ServedPiece& piece : pieces)
        bytes += piece.bytes;
    // All three transfers must be logged in full: 3 × 262144 bytes.
    EXPECT_EQ(bytes, 3 * data.size());
}

TEST_F(LoopbackServerTest, UrlNamesThePortOnLoopback) {
    LoopbackServer server(dir.path());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    EXPECT_EQ(server.url("hls/index.m3u8"), base + "hls/index.m3u8");
    // One leading '/' is dropped, so the URL does not get a double slash.
    EXPECT_EQ(server.url("/clip.mp4"), base + "clip.mp4");
    // root() is stored as an absolute path.
    EXPECT_EQ(server.root(), fs::absolute(dir.path()));
}

TEST_F(LoopbackServerTest, StopsWhenTheObjectGoes) {
    std::uint16_t port = 0;
    {
        LoopbackServer server(dir.path());
        port = server.port();
        ASSERT_EQ(request(port, "GET", "/data.bin").status, 200);
    }
    // The destructor has run at the end of the block above, so the port must now be shut.
    EXPECT_TRUE(refusesConnections(port));
}

TEST_F(LoopbackServerTest, StopsWhenTheProcessThatStartedItDies) {
    int ports[2];
    // ports[0] is the read end of the pipe and ports[1] the write end; O_CLOEXEC keeps both out of
    // the server process.
    ASSERT_EQ(::pipe2(ports, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child starts a server, reports its port through the pipe, then waits in pause() until it
    // is killed.
    if (child == 0) {
        ::close(ports[0]);
        try {
            LoopbackServer server(dir.path());
            const std::uint16_t port = server.port();
            // _exit skips the exit handlers and destructors copied from the test process,
            // including GoogleTest's, in the forked child.
            if (::write(ports[1], &port, sizeof port) != sizeof port)
                ::_exit(1);
            ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ports[1]);
    std::uint16_t port = 0;
    // Blocks until the child has a listening server and has sent its two-byte port.
    ASSERT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(ports[0]);
    EXPECT_EQ(request(port, "GET", "/data.bin").status, 200);

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // The orphaned server notices on its own; give it a generous while.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!refusesConnections(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(refusesConnections(port));
}

// ---------------------------------------------------------------------------
// Running tools

struct ToolRun {
    // Stays -1 when the program was killed, for example at the runTool deadline.
    int status = -1; // exit status, or -1 when the tool did not exit normally
    std::vector<std::string> lines;

    std::string text() const {
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }
    // The last output line that begins with "{", as the application reads it.
    std::optional<std::string> jsonLine() const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (!it->empty() && it->front() == '{')
                return *it;
        return std::nullopt;
    }
};

// Runs a tool with standard input from /dev/null and standard output and
// error on one pipe, as the application does, and kills it after `limit`.
ToolRun runTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                std::chrono::seconds limit = 120s) {
    ToolRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return run;
    }
    // Standard input from /dev/null, so a tool that reads input sees end of file at once instead
    // of waiting.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, null, STDIN_FILENO);
    // Output and errors share one write end, so their lines arrive in the order the tool wrote
    // them.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);

    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool overridden = false;
        for (const auto& extra : extraEnv)
            overridden = overridden || extra.rfind(name, 0) == 0;
        if (!overridden)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    // envp points into the strings of env, so env must outlive the posix_spawn call.
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv.front() must be a full path.
    const int rc =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(null);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        ADD_FAILURE() << "cannot start " << argv.front() << ": " << std::strerror(rc);
        return run;
    }

    // One deadline for the whole run; each poll waits only for the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string pending;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{out[0], POLLIN, 0};
        // poll returns 0 on timeout. The tool is then killed and the loop ends, and waitpid below
        // still reaps it.
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) == 0) {
            ADD_FAILURE() << argv.front() << " ran longer than " << limit.count() << " s";
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file comes only when every holder of the write end, the tool and any children
        // that kept it, has closed it.
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        // Each complete line is moved out, and a partial line waits in pending for the next read.
        for (auto newline = pending.find('\n'); newline != std::string::npos;
             newline = pending.find('\n')) {
            run.lines.push_back(pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
    }
    if (!pending.empty())
        run.lines.push_back(pending);
    ::close(out[0]);
    int status = 0;
    // Retries on EINTR, so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Stream {
    std::string codec;
    int width = 0;
    int height = 0;
};

struct Probe {
    std::vector<Stream> streams;
    double duration = 0;
};

// The default writer prints each stream as a [STREAM] section of key=value lines, and
// noprint_wrappers=0 keeps those markers; each marker starts a new Stream. The offsets 11, 6, 7
// and 9 are the lengths of "codec_name=", "width=", "height=" and "duration=". duration comes from
// the format section and is read wherever it appears.
Probe probe(const fs::path& file) {
    const ToolRun run = runTool({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_name,width,height:format=duration", "-of",
                                 "default=noprint_wrappers=0:nokey=0", file.string()});
    EXPECT_EQ(run.status, 0) << run.text();
    Probe result;
    Stream* current = nullptr;
    for (const auto& line : run.lines) {
        if (line == "[STREAM]")
            current = &result.streams.emplace_back();
        else if (line.rfind("codec_name=", 0) == 0 && current)
            current->codec = line.substr(11);
        else if (line.rfind("width=", 0) == 0 && current)
            current->width = std::atoi(line.c_str() + 6);
        else if (line.rfind("height=", 0) == 0 && current)
            current->height = std::atoi(line.c_str() + 7);
        else if (line.rfind("duration=", 0) == 0)
            result.duration = std::atof(line.c_str() + 9);
    }
    return result;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// The media

TEST(MediaTest, IsMadeOnceWithTheShapesTestsRelyOn) {
    using Maker = std::string (*)();
    // The makers checked here for single creation and shape.
    const Maker makers[] = {Media::mp4,   Media::hls,     Media::liveHls, Media::dash,
                            Media::large, Media::longHls, Media::longDash};
    // Asked for from several threads at once, every item is made exactly once.
    std::vector<std::thread> threads;
    // Three threads each ask for every item at the same moment.
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            for (const Maker make : makers)
                make();
        });
    for (auto& thread : threads)
        thread.join();

    const fs::path root = Media::root();
    EXPECT_EQ(root.parent_path(), fs::temp_directory_path());
    std::map<std::string, fs::file_time_type> made;
    for (const Maker make : makers) {
        const fs::path file = root / make();
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // Records each file's modification time, to check that later calls do not make it again.
        made[file.string()] = fs::last_write_time(file);
    }
    for (const Maker make : makers)
        EXPECT_EQ(fs::last_write_time(root / make()), made[(root / make()).string()]);

    const Probe clip = probe(root / Media::mp4());
    ASSERT_EQ(clip.streams.size(), 2u);
    EXPECT_EQ(clip.streams[0].codec, "h264");
    EXPECT_EQ(clip.streams[0].height, 240);
    EXPECT_EQ(clip.streams[1].codec, "aac");
    // Allows 0.2 s either way, since the encoded length need not come out at exactly 4 s.
    EXPECT_NEAR(clip.duration, 4.0, 0.2);

    const std::string vod = readAll(root / Media::hls());
    const std::string live = readAll(root / Media::liveHls());
    EXPECT_NE(vod.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_NE(vod.find("seg003.ts"), std::string::npos);
    // The live playlist lists the same segments but has no end marker.
    EXPECT_EQ(live.find("#EXT-X-ENDLIST"), std::string::npos);
    EXPECT_NE(live.find("seg003.ts"), std::string::npos);

    // 10 << 20 is 10 MiB.
    EXPECT_GT(fs::file_size(root / Media::large()), 10u << 20);

    // The long streams: 20 fragments of about 2 MB, 40 MB in all.
    const fs::path longHls = (root / Media::longHls()).parent_path();
    const fs::path longDash = (root / Media::longDash()).parent_path();
    const std::string playlist = readAll(longHls / "index.m3u8");
    EXPECT_NE(playlist.find("seg019.ts"), std::string::npos);
    EXPECT_EQ(playlist.find("seg020.ts"), std::string::npos);
    EXPECT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos);
    const std::string manifest = readAll(longDash / "manifest.mpd");
    EXPECT_NE(manifest.find("contentType=\"video\""), std::string::npos);
    EXPECT_NE(manifest.find("contentType=\"audio\""), std::string::npos);
    // Exactly 20 DASH picture chunks exist, numbered from 1.
    EXPECT_FALSE(fs::exists(longDash / "chunk-stream0-00021.m4s"));
    struct Fragments {
        fs::path folder;
        const char* name; // printf pattern of the fragment's number
        int first;
    };
    // HLS segments are numbered from 0 and DASH chunks from 1.
    const Fragments fragmentSets[] = {{longHls, "seg%03d.ts", 0},
                                      {longDash, "chunk-stream0-%05d.m4s", 1}};
    for (const auto& set : fragmentSets) {
        SCOPED_TRACE(set.name);
        std::uintmax_t total = 0;
        for (int number = set.first; number < set.first + 20; ++number) {
            char name[64];
            // The printf pattern gives names such as "seg007.ts" for 7, or
            // "chunk-stream0-00007.m4s".
            std::snprintf(name, sizeof name, set.name, number);
            const fs::path fragment = set.folder / name;
            ASSERT_TRUE(fs::is_regular_file(fragment)) << fragment;
            EXPECT_GT(fs::file_size(fragment), 1'500'000u) << fragment;
            total += fs::file_size(fragment);
        }
        EXPECT_GT(total, 35'000'000u);
        EXPECT_LT(total, 50'000'000u);
    }
    // A transport stream lists its streams once more under its program.
    const Probe segment = probe(longHls / "seg000.ts");
    // At least two, because the program section repeats the streams.
    ASSERT_GE(segment.streams.size(), 2u);
    EXPECT_EQ(segment.streams[0].codec, "h264");
    EXPECT_EQ(segment.streams[1].codec, "aac");
}

// ---------------------------------------------------------------------------
// The real yt-dlp against the served media

class YtDlpTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools = builtToolDirectory();
        // Requires yt-dlp to be executable in the built Tools folder; the message names the folder
        // and the setup script.
        LUMENKITE_REQUIRE_TOOLS(::access((tools / "yt-dlp").c_str(), X_OK) == 0,
                                "no yt-dlp in " << tools << " (run scripts/setup)");
    }

    // Through the launcher, as the application runs it.
    ToolRun ytDlp(const std::vector<std::string>& arguments) const {
        // task-host comes first and gets the yt-dlp path as its first argument.
        std::vector<std::string> argv{(tools / "task-host").string(), (tools / "yt-dlp").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const char* path = std::getenv("PATH");
        // The Tools folder goes first in PATH, so programs that yt-dlp looks up by name are found
        // there first. PYTHONUNBUFFERED=1 makes Python write its output at once instead of
        // buffering it.
        return runTool(argv, {"PATH=" + tools.string() + (path ? std::string(":") + path : ""),
                              "PYTHONUNBUFFERED=1"});
    }

    ToolRun info(const std::string& url) const {
        // Uses the application's own info arguments, with no browser session.
        return ytDlp(lumenkite::Commands::info(url, tools, lumenkite::BrowserSession::none));
    }

    fs::path tools;
};

// duration nullopt means the JSON must have no "duration" key at all.
struct InfoCase {
    const char* name;
    std::string (*media)();
    std::optional<double> duration;
    bool live;
};

TEST_F(YtDlpTest, ReadsTheMetadataOfEveryServedKindOfLink) {
    const InfoCase cases[] = {
        {"mp4", Media::mp4, std::nullopt, false},
        {"hls", Media::hls, 4.0, false},
        {"live", Media::liveHls, std::nullopt, true},
        {"dash", Media::dash, std::nullopt, false},
    };
    // Serves Media::root(), so the relative paths from the makers work in url().
    LoopbackServer server(Media::root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = info(server.url(c.media()));
        ASSERT_EQ(run.status, 0) << run.text();
        const std::optional<std::string> line = run.jsonLine();
        ASSERT_TRUE(line.has_value()) << run.text();

        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        ASSERT_EQ(parser.parse(*line).get(doc), simdjson::SUCCESS) << *line;
        std::string_view extractor;
        ASSERT_EQ(doc["extractor"].get(extractor), simdjson::SUCCESS);
        EXPECT_EQ(extractor, "generic");
        std::string_view type;
        EXPECT_EQ(doc["_type"].get(type), simdjson::SUCCESS);
        EXPECT_EQ(type, "video");

        double duration = 0;
        // The key must be present exactly when a duration is expected; its value is compared only
        // then.
        const bool hasDuration = doc["duration"].get(duration) == simdjson::SUCCESS;
        EXPECT_EQ(hasDuration, c.duration.has_value());
        if (c.duration && hasDuration) {
            EXPECT_DOUBLE_EQ(duration, *c.duration);
        }

        bool live = false;
        // is_live must be present and true for the live case only.
        EXPECT_EQ(doc["is_live"].get(live) == simdjson::SUCCESS && live, c.live);
    }
}

TEST_F(YtDlpTest, SeesTheDashPairAsSeparateVideoAndAudioInTwoHeights) {
    LoopbackServer server(Media::root());
    const ToolRun run = info(server.url(Media::dashTwoHeights()));
    ASSERT_EQ(run.status, 0) << run.text();
    ASSERT_TRUE(run.jsonLine().has_value()) << run.text();

    simdjson::dom::parser parser;
    simdjson::dom::array formats;
    ASSERT_EQ(parser.parse(*run.jsonLine())["formats"].get(formats), simdjson::SUCCESS);
    std::vector<std::int64_t> videoHeights;
    int audioOnly = 0;
    for (simdjson::dom::element format : formats) {
        std::string_view vcodec;
        std::string_view acodec;
        std::string_view ext;
        ASSERT_EQ(format["vcodec"].get(vcodec), simdjson::SUCCESS);
        ASSERT_EQ(format["acodec"].get(acodec), simdjson::SUCCESS);
        ASSERT_EQ(format["ext"].get(ext), simdjson::SUCCESS);
        // Counts only video-only H.264 MP4 formats; rfind(..., 0) == 0 is a prefix test for
        // "avc1".
        if (acodec == "none" && vcodec.rfind("avc1", 0) == 0 && ext == "mp4") {
            std::int64_t height = 0;
            EXPECT_EQ(format["height"].get(height), simdjson::SUCCESS);
            videoHeights.push_back(height);
        }
        if (vcodec == "none" && acodec != "none" && ext == "m4a")
            ++audioOnly;
    }
    // Sorted, so the order in which yt-dlp lists the formats does not matter.
    std::sort(videoHeights.begin(), videoHeights.end());
    EXPECT_EQ(videoHeights, (std::vector<std::int64_t>{720, 1080}));
    EXPECT_EQ(audioOnly, 1);
}

TEST_F(YtDlpTest, MergesTheDashPairIntoOneFileAtTheCappedHeight) {
    LoopbackServer server(Media::root());
    TempDir out;
    // The application's download arguments at Quality::standard, whose merged result is expected
    // at 720 lines.
    const std::vector<std::string> arguments = lumenkite::Commands::download(
        server.url(Media::dash()), tools, lumenkite::BrowserSession::none,
        lumenkite::Quality::standard, out.path());
    const ToolRun run = ytDlp(arguments);
    ASSERT_EQ(run.status, 0) << run.text();

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(out.path()))
        files.push_back(entry.path());
    // A single file in the output folder: the merged one, with no separate video or audio part
    // left behind.
    ASSERT_EQ(files.size(), 1u) << run.text();
    EXPECT_EQ(files[0].filename(), "manifest [manifest].mp4");
    // The output must carry an LK_FILE line holding the merged file's full path in quotes.
    EXPECT_NE(run.text().find("LK_FILE:\"" + files[0].string() + "\""), std::string::npos)
        << run.text();

    const Probe merged = probe(files[0]);
    ASSERT_EQ(merged.streams.size(), 2u);
    EXPECT_EQ(merged.streams[0].codec, "h264");
    // 720 lines, so the 1080-line rendition was passed over.
    EXPECT_EQ(merged.streams[0].height, 720);
    EXPECT_EQ(merged.streams[1].codec, "aac");
}

} // namespace
} // namespace lumenkite::testing
