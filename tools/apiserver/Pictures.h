#pragma once
// The pictures the fixtures name, generated on request: avatars ("/avatar/<id>/<W>x<H>.jpg", of the
// size the address names), thumbnails ("/upload/thumb/<name>.jpg"), full-size pictures
// ("/upload/orig/<name>.jpg") and banners ("/upload/banner/<name>.jpg"). Every kind has its own
// fixed sizes, chosen by the name, so each address always gives the same picture and pictures of
// different addresses can be told apart by their size and colour. A name that contains "broken"
// answers bytes that are no picture.
//
// Each picture is made once and kept, the most recently asked for first, within kKeptPictureBytes
// (avatar sizes and names come from the address, so there is no end to the pictures that can be
// asked for); one picture is made at a time, on a thread of its own, so that many new ones asked
// for at once cost one picture's pixels, and in the order they are asked for, so that a request
// waits for no more than the new pictures asked for before it.
#include <cstddef>
#include <memory>
#include <string>

namespace apiserver {

struct ServedPicture {
    std::string body;
    std::string contentType;
    int width = 0, height = 0;  // 0 for a broken picture
};

constexpr size_t kKeptPictureBytes = 4u << 20;

// The picture of a request path, or none when the path names no picture.
std::shared_ptr<const ServedPicture> pictureForPath(const std::string& path);

}  // namespace apiserver
