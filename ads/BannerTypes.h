#pragma once
// The vocabulary of the banner rotation: the kinds of banner a list can name, one entry of the
// list, a banner on screen and the factory that makes it, the event arguments the rotation
// reports through, and the banner exceptions.
#include "platform/data/XmlDocument.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Event.h"
#include "platform/xaml/Types.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace platform::xaml {
class FrameworkElement;
}

namespace ads {

enum class BannerType { PubCenter = 0, AdDuplex = 1, StaticPicture = 2, Smaato = 3, Vungle = 4, Undefined = 5 };

// The kind's name ("PubCenter", ...); a value without a name reads as its number.
QString BannerTypeName(BannerType type);
// The kind a list's "type" text names: a kind name (exact letter case) or a decimal number,
// which is taken as it stands (a number without a name stays a kind the factory builds nothing
// for); none for anything else.
std::optional<BannerType> ParseBannerType(const QString& text);

// One entry of a banner list.
struct BannerInfo {
    int Id = 0; // 1-based among the accepted entries; 0 names no entry
    BannerType Type = BannerType::Undefined;
    int Quota = 0; // weight in the random choice
    int MaxRefreshCount = 0;
    platform::data::xml::XmlElement AdditionalInfo; // null when the entry has none
};

// The arguments of the rotation's two reports.
class ErrorEventArgs {
public:
    explicit ErrorEventArgs(std::exception_ptr ex) : _ex(std::move(ex)) {}
    const std::exception_ptr& Ex() const { return _ex; }

private:
    std::exception_ptr _ex;
};

class AnalyticsEventArgs {
public:
    AnalyticsEventArgs(QString title, QString info) : _title(std::move(title)), _info(std::move(info)) {}
    const QString& Title() const { return _title; }
    const QString& Info() const { return _info; }

private:
    QString _title;
    QString _info;
};

using ErrorHandler = std::function<void(const ErrorEventArgs&)>;
using AnalyticsHandler = std::function<void(const AnalyticsEventArgs&)>;

// A banner on screen: one element, three events the rotation follows.
class IBanner {
public:
    virtual ~IBanner() = default;
    platform::Event<> Failed;
    platform::Event<> Clicked;
    platform::Event<> Refreshed;

    virtual int RefreshCount() const = 0;
    virtual void RefreshCount(int value) = 0;
    virtual const BannerInfo& Info() const = 0;
    virtual void Info(BannerInfo value) = 0;
    virtual std::shared_ptr<platform::xaml::FrameworkElement> Control() const = 0;
    virtual void UpdateSize(platform::xaml::Size availableSize) = 0;
    virtual void Unload() = 0;
};
using IBannerPtr = std::shared_ptr<IBanner>;

class IBannerFactory {
public:
    virtual ~IBannerFactory() = default;
    // The banner of the entry's kind at that size; none for a kind this factory does not build.
    virtual IBannerPtr CreateBanner(const BannerInfo& info, platform::xaml::Size size) = 0;
};
using IBannerFactoryPtr = std::shared_ptr<IBannerFactory>;

class BaseBannerException : public platform::PlatformError {
public:
    explicit BaseBannerException(QString message) : PlatformError(platform::hresult::E_Fail, std::move(message)) {}
};

// The banner cannot fit the room it is offered; the rotation skips it without a report.
class InvalidBannerSizeException : public BaseBannerException {
public:
    InvalidBannerSizeException() : BaseBannerException(QStringLiteral("not enough room for banner")) {}
};

class FailedToLoadBannerException : public BaseBannerException {
public:
    FailedToLoadBannerException() : BaseBannerException(QString()) {}
};

} // namespace ads
