/*
 * Downloads a release file over HTTPS into a new file and hashes files, for the tool update model.
 * fetch() checks the address and creates the destination exclusively. It then hands the reply and
 * descriptor to a Transfer, which runs a private event loop and appends each readable chunk to the
 * file while a timer watches the stop token and the time limit. closeFile() then syncs and closes
 * the descriptor, keeping the first failure. addToolUpdate() puts the data folder, release
 * channel, fetcher and digest into the model's dependencies.
 */
#include "app/ToolUpdateSide.h"

#include "tools/ReleaseKey.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace lumenkite {

namespace {

// How often run() checks the stop token and the clock, so a cancel or the time limit takes effect
// up to about 50 ms late.
constexpr std::chrono::milliseconds kStopPoll{50};

// Writes everything or says why not.
int writeAll(int fd, const char* data, std::size_t size) {
    // Returns 0 once every byte is written, else the errno of the failing write; a short write
    // advances and retries with the rest, and a write cut by a signal is repeated.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

QtReleaseFetcher::QtReleaseFetcher(bool loopbackHTTP) : loopbackHTTP_(loopbackHTTP) {
    // A process-wide Qt setting: every QNetworkAccessManager made afterwards takes the system's
    // proxy configuration.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

namespace {

// A full disk gets its own failure so the caller can tell it apart; every other errno becomes
// writeFailed.
ReleaseFetcher::Failure writeFailure(int error) {
    return error == ENOSPC ? ReleaseFetcher::Failure::noSpace
                           : ReleaseFetcher::Failure::writeFailed;
}

// One reply's body on its way into a file, until it is whole or has failed.
class Transfer {
public:
    Transfer(QNetworkReply& reply, int fd, std::uint64_t limit,
             const ReleaseFetcher::Progress& progress)
        : reply_(reply), fd_(fd), limit_(limit), progress_(progress) {}

    // Runs the event loop until the reply has finished, or `stop` or the
    // time limit has ended it.
    void run(const std::stop_token& stop, std::chrono::seconds timeLimit) {
        // A whole of 0 or -1 (unknown size) leaves total_ empty, and result() then skips the
        // short-body check.
        QObject::connect(&reply_, &QNetworkReply::downloadProgress, [this](qint64, qint64 whole) {
            if (whole > 0) {
                total_ = static_cast<std::uint64_t>(whole);
            }
        });
        QObject::connect(&reply_, &QNetworkReply::readyRead, [this] { take(); });
        QObject::connect(&reply_, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(kStopPoll);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (stop.stop_requested()) {
                fail(ReleaseFetcher::Failure::cancelled, {});
            } else if (clock.elapsed() > std::chrono::milliseconds(timeLimit).count()) {
                fail(ReleaseFetcher::Failure::timedOut, "超过时限");
            }
        });
        poll.start();
        // A reply that finished before the finished signal was connected would never quit the
        // loop, so exec() is skipped then.
        if (!reply_.isFinished()) {
            loop_.exec();
        }
        poll.stop();
        // Drains what arrived after the last readyRead; take() ignores it once a failure is
        // recorded.
        take();
    }

    // What came of it, once run() has returned.
    ReleaseFetcher::Result result() {
        // Our own failure comes first: fail() aborts the reply, which then also carries an error
        // that must not replace cancelled, timedOut, tooLarge or a write failure.
        if (result_.failure != ReleaseFetcher::Failure::none) {
            return result_;
        }
        if (reply_.error() != QNetworkReply::NoError) {
            const int status = reply_.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A status of 400 or more, e.g. 404, gives Failure::server with the status in the
            // detail; any other error, including one without a status, is a network failure.
            if (status >= kFirstErrorStatus) {
                return {ReleaseFetcher::Failure::server, "HTTP " + std::to_string(status) + "：" +
                                                             reply_.errorString().toStdString()};
            }
            return {ReleaseFetcher::Failure::network, reply_.errorString().toStdString()};
        }
        // A body that ended short of the announced length, e.g. 600 of 1000 bytes, counts as a
        // broken connection even when Qt reported no error.
        if (total_ && received_ != *total_) {
            return {ReleaseFetcher::Failure::network, "连接中断，只收到 " +
                                                          std::to_string(received_) + " / " +
                                                          std::to_string(*total_) + " 字节"};
        }
        return result_;
    }

private:
    static constexpr int kFirstErrorStatus = 400;

    // Only the first failure is kept, so a later timeout cannot overwrite a write failure; the
    // abort and quit still run each time.
    void fail(ReleaseFetcher::Failure failure, std::string detail) {
        if (result_.failure == ReleaseFetcher::Failure::none) {
            result_ = {failure, std::move(detail)};
        }
        reply_.abort();
        loop_.quit();
    }

    void take() {
        const QByteArray data = reply_.readAll();
        if (data.isEmpty() || result_.failure != ReleaseFetcher::Failure::none) {
            return;
        }
        // Counted before the limit check, so the chunk that crosses the limit is never written:
        // with a limit of 1000 and 900 received, a 200-byte chunk makes 1100 and fails with
        // tooLarge.
        received_ += static_cast<std::uint64_t>(data.size());
        if (received_ > limit_) {
            fail(ReleaseFetcher::Failure::tooLarge, "超过 " + std::to_string(limit_) + " 字节");
            return;
        }
        if (const int error =
                writeAll(fd_, data.constData(), static_cast<std::size_t>(data.size()))) {
            fail(writeFailure(error), std::strerror(error));
            return;
        }
        if (progress_) {
            progress_(received_, total_);
        }
    }

    QNetworkReply& reply_;
    int fd_;
    std::uint64_t limit_;
    // A reference: the caller's callback must outlive the Transfer, as fetch()'s argument does.
    const ReleaseFetcher::Progress& progress_;
    QEventLoop loop_;
    ReleaseFetcher::Result result_;
    std::uint64_t received_ = 0;
    std::optional<std::uint64_t> total_;
};

// Makes the written file durable and closes it; the first failure counts.
ReleaseFetcher::Result closeFile(int fd, ReleaseFetcher::Result result) {
    // fsync runs only after a successful transfer, so the bytes are on disk before success is
    // reported; close runs in every case and its failure only replaces a success.
    if (result.failure == ReleaseFetcher::Failure::none && ::fsync(fd) != 0) {
        const int error = errno;
        result = {writeFailure(error), std::strerror(error)};
    }
    if (::close(fd) != 0 && result.failure == ReleaseFetcher::Failure::none) {
        const int error = errno;
        result = {writeFailure(error), std::strerror(error)};
    }
    return result;
}

} // namespace

ReleaseFetcher::Result QtReleaseFetcher::fetch(const std::string& url,
                                               const std::filesystem::path& destination,
                                               std::uint64_t limit, std::chrono::seconds timeLimit,
                                               std::stop_token stop, const Progress& progress) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    const bool secure = address.scheme() == QLatin1String("https");
    const bool loopback = loopbackHTTP_ && address.scheme() == QLatin1String("http") &&
                          address.host() == QLatin1String("127.0.0.1");
    if (!address.isValid() || (!secure && !loopback)) {
        return {Failure::network, "只从 HTTPS 地址下载：" + url};
    }
    // O_EXCL makes an existing destination fail with EEXIST, reported as writeFailed, so a file
    // already there is never overwritten; O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        return {writeFailure(error), std::strerror(error)};
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    // Never from https to http on the way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Lumenkite"));
    // Declared after the manager, so the reply is destroyed first, while its manager still exists.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    Transfer transfer(*reply, fd, limit, progress);
    transfer.run(stop, timeLimit);
    return closeFile(fd, transfer.result());
}

std::optional<std::string> QtFileDigest::sha256(const std::filesystem::path& file) {
    QFile input(QString::fromStdString(file.string()));
    // An unopenable or unreadable file gives nullopt rather than a partial digest; the result is
    // lowercase hex.
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&input)) {
        return std::nullopt;
    }
    return hash.result().toHex().toStdString();
}

ReleaseChannel ytDlpReleaseChannel() {
    return ReleaseChannel{
        .latestURL = "https://api.github.com/repos/yt-dlp/yt-dlp/releases/latest",
        .downloadBase = "https://github.com/yt-dlp/yt-dlp/releases/download/",
        .repository = "yt-dlp/yt-dlp",
        .keyring = std::string(ytDlpReleaseKeyring()),
    };
}

std::filesystem::path userDataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt gives an empty string when it knows no writable data location; an empty path passes that
    // on instead of a relative folder.
    if (base.isEmpty()) {
        return {};
    }
    return std::filesystem::path(base.toStdString()) / "lumenkite";
}

void addToolUpdate(ModelDependencies& dependencies) {
    dependencies.dataFolder = userDataFolder();
    dependencies.releaseChannel = ytDlpReleaseChannel();
    // Built without loopbackHTTP, so only https addresses are fetched.
    dependencies.releaseFetcher = std::make_shared<QtReleaseFetcher>();
    dependencies.fileDigest = std::make_shared<QtFileDigest>();
}

} // namespace lumenkite
