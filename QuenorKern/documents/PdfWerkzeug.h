#pragma once
// The PDF work around printing and scanning, on qpdf: count the pages of a document, build one
// PDF from scanned JPEG pages with an invisible, searchable text layer, and make the one-page test
// document. Stateless, in memory, never logs, never throws; any number of calls may run at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuenorKern/documents/OcrZeile.h"

namespace pontivo::PdfWerkzeug {

// The page count (at least 1) of a PDF that opens without a user password; no value for anything
// else: fewer than 9 bytes, no "%PDF-" at the very start, unreadable, password needed, no page.
std::optional<int> seiten(std::string_view pdf);

// What the caller knows of its images: `ungeprueft` has each one test-decoded before it goes into
// the document; `dekodierbar` says the caller has just decoded every one in full itself (text
// recognition, or its own encoder made them), so that second decode is left out.
enum class Bilder { ungeprueft, dekodierbar };

// One page per image, in order. A page is the image at its physical size: the resolution in the
// JPEG's own header when it has one, else `dpi`. The JPEG is embedded as it is, not copied on the
// way. When `ocr` is given, entry i becomes the invisible text layer of page i (later pages get
// none, surplus entries are ignored). No value for an empty list, dpi <= 0, or when any image is
// not a readable JPEG.
std::optional<std::string> pdf(const std::vector<std::string>& ausJPEG, double dpi,
                               const std::optional<std::vector<std::vector<OcrZeile>>>& ocr = std::nullopt,
                               Bilder bilder = Bilder::ungeprueft);

// One A4 page with `text` as one visible line in Helvetica 18 at (60, 760). Characters Helvetica's
// Windows encoding cannot show become "?". Empty only if the document cannot be written.
std::string testSeite(std::string_view text);

// Helvetica's advance width (1/1000 em) of one character; a digit's for anything beyond printable
// ASCII. The text layer places its invisible glyphs with it.
int helveticaBreite(char32_t zeichen);

}  // namespace pontivo::PdfWerkzeug
