#pragma once
// The callback object of every update (add, delete, move, rename): progress and cancel through the
// base delegate, path conflicts through the collision dialog, a needed folder that is a file
// reported to the user, and the password new entries are encrypted with.
#include "archive_ops/BaseOperationDelegate.h"
#include "archive_ops/PasswordProvider.h"

#include <memory>
#include <mutex>

namespace archive_ops {

class PathCollisionResolver;

class UpdateDelegate final : public BaseOperationDelegate,
                             public vestrel::IUpdateArchiveDelegate,
                             public vestrel::IProvidePasswordDelegate {
public:
    // `provider` is given only when the archive's options encrypt; without one, new entries are
    // written unencrypted.
    UpdateDelegate(std::shared_ptr<IArchiveOperationProgress> progressHandler, PasswordProviderPtr provider);
    ~UpdateDelegate() override;

    // The base behaviour; the first call also makes the collision resolver, so an answer the user
    // applied to all holds for the rest of this update.
    void SetItemsCount(uint32_t count) override;
    // Asks through the collision dialog (overwrite allowed) and waits for the answer; an answer
    // without a meaning here, and any failure, skips the item.
    vestrel::PathConflictResolution ResolvePathConflict(const vestrel::IArchiveAddablePtr& newItem,
                                                        const vestrel::IArchiveItemPtr& existingItem) override;
    // Tells the user (a one-button error dialog) and waits; failures are ignored.
    void OnIntermediateFolderConflict(const vestrel::IArchiveItemPtr& existingItem) override;
    // The provider's encryption password; without a provider, or on any failure, an empty
    // password and Skip.
    vestrel::DelegateResult ProvidePassword(QString& password) override;

private:
    PasswordProviderPtr _passwordProvider;
    std::mutex _resolverLock;
    std::shared_ptr<PathCollisionResolver> _collisionResolver;
};

} // namespace archive_ops
