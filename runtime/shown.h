// What the user may read of a URL. The status line takes only a ShownText,
// and a URL gets into one only as a ShownUrl: the form without the password
// of its user part (URL_ShownForm). Words of the program's own come in
// through ShownText::Words, which still takes the password out of any
// address among them, so that a raw URL handed in as words shows none
// either.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/url.h"

// A URL as it is shown: "ftp://bob:pw@h/" reads "ftp://bob@h/".
class ShownUrl {
  public:
    // The shown form of a raw URL; empty without one (or without memory).
    explicit ShownUrl(const char *url);
    explicit ShownUrl(const Url &url) : ShownUrl(url.Text()) {}
    const std::string &Text() const { return text_; }

  private:
    std::string text_;
};

// A text for the user's eyes.
class ShownText {
  public:
    // The empty text (clears the status line).
    ShownText() = default;
    // A literal of the program's own, such as "Done".
    template <size_t N>
    ShownText(const char (&literal)[N]) : text_(Scrubbed(literal)) {}  // NOLINT: implicit
    // A buffer the program filled is no literal: its text comes in through
    // Words, in sight of the reader.
    template <size_t N>
    ShownText(char (&buffer)[N]) = delete;
    // An address alone.
    ShownText(const ShownUrl &url) : text_(url.Text()) {}  // NOLINT: implicit
    // Words, ": " and an address ("Receiving data: http://u@h/").
    ShownText(const char *words, const ShownUrl &url);
    // Words of the program's own (a message, a file's path; NULL: empty).
    // Any address within them loses the password of its user part.
    static ShownText Words(const char *words);

    const char *c_str() const { return text_.c_str(); }
    const std::string &Text() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    static std::string Scrubbed(const char *words);
    std::string text_;
};
