#pragma once
// What every opener of the picture browser shares: a post's picture records ("arrPic", each with
// its full-size "sOrigPic" address) become the browser's list of addresses, keeping only those
// whose data decode to a picture, and the browser is presented over the opener.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace ImgShowOpener {

// Fetches each record's "sOrigPic" once, in order, blocking the calling thread, and returns the
// addresses whose data decode to a picture. A list that is no list, or records without an
// address, give nothing.
std::vector<std::string> decodablePictureURLs(const platform::Value& arrPic);

// Where the browser starts when the picture at place `tapped` of the records was tapped: at that
// picture, else at the next one that decodes, else at the last that does. `decodablePlaces` are
// the places of the decodable pictures, ascending.
int64_t startIndex(const std::vector<int64_t>& decodablePlaces, int64_t tapped);

// Fetches the pictures away from the main thread, then, on the main queue, presents
// `ImgShowViewController` with the decodable addresses inside a new navigation controller, modally
// and animated, over `opener` (when it is still there), starting at the tapped picture `index`
// (see startIndex). When none decodes nothing is presented.
void showPictures(const std::shared_ptr<ui::ViewController>& opener, const platform::Value& arrPic, int64_t index = 0);

}  // namespace ImgShowOpener
