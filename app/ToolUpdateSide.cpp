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

#include <fcntl.h>
#include <unistd.h>

namespace lumenkite {

namespace {

constexpr std::chrono::milliseconds kStopPoll{50};

// Writes everything or says why not.
int writeAll(int fd, const char* data, std::size_t size) {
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
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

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
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        return {error == ENOSPC ? Failure::noSpace : Failure::writeFailed, std::strerror(error)};
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Lumenkite"));
    QNetworkReply* reply = manager.get(request);

    Result result;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    QEventLoop loop;
    const auto fail = [&](Failure failure, std::string detail) {
        if (result.failure == Failure::none) {
            result = {failure, std::move(detail)};
        }
        reply->abort();
        loop.quit();
    };
    const auto take = [&] {
        const QByteArray data = reply->readAll();
        if (data.isEmpty() || result.failure != Failure::none) {
            return;
        }
        received += static_cast<std::uint64_t>(data.size());
        if (received > limit) {
            fail(Failure::tooLarge, "超过 " + std::to_string(limit) + " 字节");
            return;
        }
        if (const int error =
                writeAll(fd, data.constData(), static_cast<std::size_t>(data.size()))) {
            fail(error == ENOSPC ? Failure::noSpace : Failure::writeFailed, std::strerror(error));
            return;
        }
        if (progress) {
            progress(received, total);
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, [&](qint64, qint64 whole) {
        if (whole > 0) {
            total = static_cast<std::uint64_t>(whole);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(kStopPoll);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (stop.stop_requested()) {
            fail(Failure::cancelled, {});
        } else if (clock.elapsed() > std::chrono::milliseconds(timeLimit).count()) {
            fail(Failure::timedOut, "超过时限");
        }
    });
    poll.start();
    if (!reply->isFinished()) {
        loop.exec();
    }
    poll.stop();
    take();

    if (result.failure == Failure::none && reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result = {status >= 400 ? Failure::server : Failure::network,
                  (status >= 400 ? "HTTP " + std::to_string(status) + "：" : std::string()) +
                      reply->errorString().toStdString()};
    }
    if (result.failure == Failure::none && total && received != *total) {
        result = {Failure::network, "连接中断，只收到 " + std::to_string(received) + " / " +
                                        std::to_string(*total) + " 字节"};
    }
    if (result.failure == Failure::none && ::fsync(fd) != 0) {
        const int error = errno;
        result = {error == ENOSPC ? Failure::noSpace : Failure::writeFailed, std::strerror(error)};
    }
    if (::close(fd) != 0 && result.failure == Failure::none) {
        const int error = errno;
        result = {error == ENOSPC ? Failure::noSpace : Failure::writeFailed, std::strerror(error)};
    }
    delete reply;
    return result;
}

std::optional<std::string> QtFileDigest::sha256(const std::filesystem::path& file) {
    QFile input(QString::fromStdString(file.string()));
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
    if (base.isEmpty()) {
        return {};
    }
    return std::filesystem::path(base.toStdString()) / "lumenkite";
}

void addToolUpdate(ModelDependencies& dependencies) {
    dependencies.dataFolder = userDataFolder();
    dependencies.releaseChannel = ytDlpReleaseChannel();
    dependencies.releaseFetcher = std::make_shared<QtReleaseFetcher>();
    dependencies.fileDigest = std::make_shared<QtFileDigest>();
}

} // namespace lumenkite
