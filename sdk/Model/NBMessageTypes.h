#pragma once
// The enumerations shared by messages, bodies, the two JSON forms and the store. Their numbers
// are stored and travel between components: never renumber them.
#include <cstdint>

// Where a message sent from this device stands.
enum NBMessageDeliveryState : int64_t {
    NBMessageDeliveryStatePending = 0,
    NBMessageDeliveryStateDelivering = 1,
    NBMessageDeliveryStateDelivered = 2,
    NBMessageDeliveryStateFailed = 3,
};

// What a body carries; the wire names are "txt", "img", "video", "loc", "audio", "file", "cmd".
enum NBMessageBodyType : int64_t {
    NBMessageBodyTypeNone = 0,
    NBMessageBodyTypeText = 1,
    NBMessageBodyTypeImage = 2,
    NBMessageBodyTypeVideo = 3,
    NBMessageBodyTypeLocation = 4,
    NBMessageBodyTypeVoice = 5,
    NBMessageBodyTypeFile = 6,
    NBMessageBodyTypeCommand = 7,
};

// How far the download of an attachment (or of a thumbnail) got.
enum NBAttachmentDownloadStatus : uint64_t {
    NBAttachmentDownloadStatusDownloading = 0,  // also the value of a body made locally
    NBAttachmentDownloadStatusSucceeded = 1,    // the file is here (downloaded, or our own)
    NBAttachmentDownloadStatusFailed = 2,
    NBAttachmentDownloadStatusNotStarted = 3,  // received, not downloaded yet
};
