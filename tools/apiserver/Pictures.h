#pragma once
// The pictures the fixtures name, generated on request: avatars ("/avatar/<id>/<W>x<H>.jpg", of the
// size the address names), thumbnails ("/upload/thumb/<name>.jpg"), full-size pictures
// ("/upload/orig/<name>.jpg") and banners ("/upload/banner/<name>.jpg"). Every kind has its own
// fixed sizes, chosen by the name, so each address always gives the same picture and pictures of
// different addresses can be told apart by their size and colour. A name that contains "broken"
// answers bytes that are no picture.
#include <optional>
#include <string>

namespace apiserver {

struct ServedPicture {
    std::string body;
    std::string contentType;
    int width = 0, height = 0;  // 0 for a broken picture
};

// The picture of a request path, or none when the path names no picture.
std::optional<ServedPicture> pictureForPath(const std::string& path);

}  // namespace apiserver
