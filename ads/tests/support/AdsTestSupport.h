#pragma once
// Shared pieces of the banner tests: a private application-data folder per test, a raw HTTP
// server for replies the scripted server cannot give (cut short), and scripted banners.
#include "ads/BannerTypes.h"
#include "platform/appdata/ApplicationData.h"
#include "platform/xaml/controls/Panel.h"
#include "tests/support/TestSupport.h"
#include "ui_kit/tests/support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace adstest {

// Every test gets an empty data root of its own.
class DataRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        platform::storage::ApplicationData::SetRootForTesting(_root.path());
    }
    void TearDown() override { platform::storage::ApplicationData::ResetForTesting(); }
    QString LocalPath(const QString& name) const
    {
        return platform::storage::ApplicationData::Current()->LocalFolder()->Path() + QLatin1Char('/') + name;
    }

    QTemporaryDir _root;
};

// Where the screenshots of the ads library go: <build>/screenshots/ads/<name>.
inline QString ShotPath(const QString& name)
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots/ads"));
    QDir().mkpath(folder);
    return QDir(folder).absoluteFilePath(name);
}

// A scripted reply carrying an XML list.
inline testsupport::HttpReply XmlReply(QByteArray body, int status = 200)
{
    testsupport::HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = "text/xml; charset=utf-8";
    return r;
}

// Answers every connection with `raw` as it stands, then closes.
class RawHttpServer {
public:
    explicit RawHttpServer(QByteArray raw) : _raw(std::move(raw))
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(_raw);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl Url(const QString& path = QStringLiteral("/list.xml")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path));
    }

private:
    QByteArray _raw;
    QTcpServer _server;
};

// A banner whose events the test raises; it records its size updates and its unload.
class ScriptedBanner : public ads::IBanner {
public:
    ScriptedBanner(ads::BannerInfo info, platform::xaml::Size size, int refreshCount = 0)
        : _info(std::move(info)), _size(size), _refreshCount(refreshCount), _control(std::make_shared<platform::xaml::controls::Grid>())
    {
    }
    int RefreshCount() const override { return _refreshCount; }
    void RefreshCount(int value) override { _refreshCount = value; }
    const ads::BannerInfo& Info() const override { return _info; }
    void Info(ads::BannerInfo value) override { _info = std::move(value); }
    std::shared_ptr<platform::xaml::FrameworkElement> Control() const override { return _control; }
    void UpdateSize(platform::xaml::Size size) override { updates.push_back(size); }
    void Unload() override { unloaded = true; }

    platform::xaml::Size CreatedSize() const { return _size; }
    std::vector<platform::xaml::Size> updates;
    bool unloaded = false;

private:
    ads::BannerInfo _info;
    platform::xaml::Size _size;
    int _refreshCount;
    std::shared_ptr<platform::xaml::controls::Grid> _control;
};

// Builds scripted banners; `refuse` decides per entry whether to throw instead.
class ScriptedFactory : public ads::IBannerFactory {
public:
    std::function<void(const ads::BannerInfo&, platform::xaml::Size)> refuse;
    std::vector<std::shared_ptr<ScriptedBanner>> made;

    ads::IBannerPtr CreateBanner(const ads::BannerInfo& info, platform::xaml::Size size) override
    {
        if (refuse)
            refuse(info, size);
        auto banner = std::make_shared<ScriptedBanner>(info, size);
        made.push_back(banner);
        return banner;
    }
    std::shared_ptr<ScriptedBanner> Last() const { return made.empty() ? nullptr : made.back(); }
};

inline ads::BannerInfo Entry(int id, ads::BannerType type, int quota, int maxRefresh = 0)
{
    ads::BannerInfo info;
    info.Id = id;
    info.Type = type;
    info.Quota = quota;
    info.MaxRefreshCount = maxRefresh;
    return info;
}

} // namespace adstest
