// The message's own writes to the message store (declared in NBMessage.h).
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"

// Passes "" as the id when the message has none; the answer is the store manager's, unchanged.
bool NBMessage::updateMessageDeliveryStateToDB() {
    return DXDBManager::sharedInstance().updateMessageForIDToState(messageId().value_or(""), deliveryState());
}

bool NBMessage::updateMessageExtToDB() {
    return DXDBManager::sharedInstance().updateMessageForIDToExt(messageId().value_or(""), ext());
}

bool NBMessage::updateMessageBodiesToDB() {
    return DXDBManager::sharedInstance().updateMessageForIDToBodies(messageId().value_or(""), messageBodies());
}

// Turns an operation left in progress into a failure. For a message sent by the logged-in account,
// only a Delivering state becomes Failed and is written. For any other message, downloading
// attachments and thumbnails become failed and the bodies are written. It answers false, with
// nothing written, when nothing was in progress.
bool NBMessage::updateMessageStatusFailedToDB() {
    auto account = NBConfigManager::shareManager()->loginAccount();
    if (account && from() == account) {
        if (deliveryState() != NBMessageDeliveryStateDelivering) return false;
        setDeliveryState(NBMessageDeliveryStateFailed);
        return updateMessageDeliveryStateToDB();
    }
    if (!changeBodiesDownloadStatusFrom(NBAttachmentDownloadStatusDownloading, NBAttachmentDownloadStatusFailed))
        return false;
    return updateMessageBodiesToDB();
}

// The file check is not an else branch, so a body that is also a file body has both its thumbnail
// and its attachment status changed, for example both Downloading becoming both Failed; it answers
// true if any one changed.
bool NBMessage::changeBodiesDownloadStatusFrom(NBAttachmentDownloadStatus from, NBAttachmentDownloadStatus to) {
    bool changed = false;
    auto change = [&](NBAttachmentDownloadStatus current, auto set) {
        if (current != from) return;
        set(to);
        changed = true;
    };
    for (const auto& body : messageBodies()) {
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
            change(image->thumbnailDownloadStatus(), [&](auto status) { image->setThumbnailDownloadStatus(status); });
        else if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body))
            change(video->thumbnailDownloadStatus(), [&](auto status) { video->setThumbnailDownloadStatus(status); });
        if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body))
            change(file->attachmentDownloadStatus(), [&](auto status) { file->setAttachmentDownloadStatus(status); });
    }
    return changed;
}
